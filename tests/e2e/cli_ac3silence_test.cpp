// SPDX-License-Identifier: GPL-3.0-or-later
// Silence in the stream's own layout, for AC3 and E-AC3 streams of every layout ffmpeg's encoders
// write, at 32, 44.1 and 48 kHz and at low and high bit rates, and for a 7.1 E-AC3 stream with a
// dependent substream. For each, a 250 ms delay and a damaged frame in SILENCED mode: the output
// decodes with CRC checking on, the inserted frames decode to digital silence, every decoded
// frame has the input's channels and layout, and the input's frames follow unchanged. Last, the
// builders' frames on their own, for every layout, rate and size, decode to silence.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <vector>

#include "formats/ac3header.h"
#include "formats/ac3silence.h"
#include "formats/eac3header.h"
#include "formats/eac3silence.h"
#include "oracle.h"
#include "streamfixture.h"
#include "values/bitreader.h"

namespace {

constexpr int samplesPerBlock = 256;

// ---- What the checks need ----

// The channels and layout of every frame ffmpeg decodes, as "channels,layout" lines (without the
// side data ffprobe adds to some).
QList<QByteArray> decodedLayouts(const QString& path)
{
    const Process probe = runProgram(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-show_frames", "-show_entries", "frame=channels,channel_layout", "-of", "csv=p=0", path});
    QList<QByteArray> layouts;
    for (const QByteArray& line : probe.out.split('\n')) {
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() >= 2) layouts << fields[0] + ',' + fields[1];
    }
    return layouts;
}

// acmod and lfeon of the stream's first syncframe, and its audio blocks.
struct Layout {
    quint32 acmod, lfeon;
    int blocks;
};
Layout layoutOf(const QByteArray& frame, bool eac3)
{
    std::vector<quint8> b(frame.begin(), frame.begin() + std::min<qsizetype>(frame.size(), 16));
    b.resize(24);
    quint32 p = 0;
    if (eac3) {
        p = 32;  // syncword, strmtyp, substreamid, frmsiz
        const quint32 fscod = readBitsAt(b.data(), p, 2);
        const quint32 numblkscod = readBitsAt(b.data(), p, 2);
        const quint32 acmod = readBitsAt(b.data(), p, 3);
        const int blocks = fscod == 3 ? 6 : std::array<int, 4>{1, 2, 3, 6}[numblkscod];
        return {acmod, readBitsAt(b.data(), p, 1), blocks};
    }
    p = 45;                      // syncword, crc1, fscod, frmsizecod, bsid
    readBitsAt(b.data(), p, 3);  // bsmod
    const quint32 acmod = readBitsAt(b.data(), p, 3);
    if ((acmod & 1) && acmod != 1) p += 2;  // cmixlev
    if (acmod & 4) p += 2;                  // surmixlev
    if (acmod == 2) p += 2;                 // dsurmod
    return {acmod, readBitsAt(b.data(), p, 1), 6};
}

// The peak of each channel over the sample frames [first, first + count).
std::vector<int> channelPeaks(const Decoded& d, int first, int count)
{
    std::vector<int> peaks(static_cast<size_t>(d.channels), 0);
    const size_t channels = peaks.size();
    const size_t end = std::min(d.samples.size(), static_cast<size_t>(first + count) * channels);
    for (size_t i = static_cast<size_t>(first) * channels; i < end; ++i)
        peaks[i % channels] = std::max(peaks[i % channels], std::abs(static_cast<int>(d.samples[i])));
    return peaks;
}

struct Outcome {
    int silentFrames = 0;
    int peakOfDelay = -1;     // the largest sample of the silence a delay inserts
    int peakOfSilenced = -1;  // the largest sample of a damaged frame's silence, past the overlap
};

// A 250 ms delay on a copy of `source` (split into `frames` by ffprobe) with one damaged frame, in SILENCED mode, with
// every check: the delay's silent frames, then the input's frames with a silent frame in place of the damaged one.
// `peaks` is the least peak of each channel that the input's audio must show.
Outcome checkSilence(QTemporaryDir& dir, const QString& source, const QList<QByteArray>& frames,
                     const QString& extension, int channels, int samplesPerFrame, const std::vector<int>& peaks)
{
    Outcome outcome;
    const int count = static_cast<int>(frames.size());
    const QByteArray input = joined(frames, 0, count);
    EXPECT_EQ(input, fileBytes(source));
    const int damagedFrame = 10;
    EXPECT_GT(count, 2 * damagedFrame);
    if (count <= 2 * damagedFrame) return outcome;

    // The oracle rejects the damaged copy, or it proves nothing about the outputs it accepts.
    QList<QByteArray> damagedFrames = frames;
    QByteArray& frame = damagedFrames[damagedFrame];
    frame[frame.size() - 6] = static_cast<char>(frame[frame.size() - 6] ^ 0x01);
    const QString damaged = dir.filePath("damaged." + extension);
    writeFile(damaged, joined(damagedFrames, 0, count));
    EXPECT_FALSE(decode(damaged, channels).clean) << "the oracle accepted a stream with a damaged frame";

    const QString output = dir.filePath("output." + extension);
    const QString logPath = dir.filePath("output.log");
    const Process run = runCli({"-q", "-s", "250", "--crc", "silence", "-o", output, "--log", logPath, damaged});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString log = QString::fromUtf8(fileBytes(logPath));
    EXPECT_FALSE(log.contains("Note: no silent frame")) << log;
    EXPECT_TRUE(log.contains(QStringLiteral("Frame#= %1.  ").arg(damagedFrame + 1)) && log.contains("error SILENCED"))
        << log;
    EXPECT_TRUE(log.contains("Number of Errors= 1\n")) << log;

    // Whole silent frames of the first frame's size, as many as 250 ms need; then the input's
    // frames, the damaged one replaced by the same silent frame.
    const QByteArray bytes = fileBytes(output);
    const QByteArray silentFrame = bytes.left(frames[0].size());
    EXPECT_NE(silentFrame, frames[0]);
    const qsizetype rest = input.size() - frames[damagedFrame].size();
    outcome.silentFrames = static_cast<int>((bytes.size() - rest) / silentFrame.size() - 1);
    const QByteArray expected = silentFrame.repeated(outcome.silentFrames) + joined(frames, 0, damagedFrame) +
                                silentFrame + joined(frames, damagedFrame + 1, count);
    EXPECT_EQ(bytes, expected);
    const QList<QByteArray> layouts = decodedLayouts(output);
    const int total = outcome.silentFrames + count;
    EXPECT_EQ(layouts.size(), total);
    if (bytes != expected || layouts.size() != total) return outcome;

    const Decoded d = decode(output, channels);
    EXPECT_TRUE(d.clean) << d.errors;
    EXPECT_EQ(d.samples.size(), static_cast<size_t>(total * samplesPerFrame * channels));
    outcome.peakOfDelay = peakOfSamples(d, 0, outcome.silentFrames * samplesPerFrame);
    EXPECT_LE(outcome.peakOfDelay, 1);
    // The first block of a frame overlaps the last one of the frame before it (so nothing of a
    // frame of one block is checked here).
    const int overlap = samplesPerBlock;
    const int silenced = outcome.silentFrames + damagedFrame;
    outcome.peakOfSilenced = peakOfSamples(d, silenced * samplesPerFrame + overlap, samplesPerFrame - overlap);
    EXPECT_LE(outcome.peakOfSilenced, 1);
    const int audio = (outcome.silentFrames + 2) * samplesPerFrame;
    EXPECT_GT(peakOfSamples(d, audio, 6 * samplesPerFrame), 1000);
    const std::vector<int> after = channelPeaks(d, audio, 6 * samplesPerFrame);
    for (size_t ch = 0; ch < peaks.size() && ch < after.size(); ++ch)
        EXPECT_GE(after[ch], peaks[ch]) << "channel " << ch;

    // Every frame decodes with the layout of the input's: the same as the last one's.
    EXPECT_EQ(layouts.count(layouts.last()), layouts.size()) << layouts.last().toStdString();
    EXPECT_TRUE(layouts.last().startsWith(QByteArray::number(channels) + ',')) << layouts.last().toStdString();
    return outcome;
}

// ---- The table of encoder streams ----

struct EncodedStream {
    const char* name;
    const char* codec;   // ffmpeg encoder
    const char* layout;  // ffmpeg channel layout
    int channels;
    quint32 acmod, lfeon;  // what the stream's frames must carry
    int sampleRate;
    const char* bitrate;
};

void PrintTo(const EncodedStream& s, std::ostream* os)
{
    *os << s.name;
}

// Every layout ffmpeg's AC3 and E-AC3 encoders write (2/2 with LFE and 1+1 they do not), each
// with both AC3 encoders, at the three rates and at low and high bit rates between them. Where a
// stream is 2/0 without LFE or 3/2 with LFE and long enough, its silence is a built-in image.
const EncodedStream encodedStreams[] = {
    {"ac3Mono32kHz32k", "ac3", "mono", 1, 1, 0, 32000, "32k"},
    {"ac3FixedMono48kHz640k", "ac3_fixed", "mono", 1, 1, 0, 48000, "640k"},
    {"ac3MonoLfe44kHz64k", "ac3", "FC+LFE", 2, 1, 1, 44100, "64k"},
    {"ac3FixedMonoLfe32kHz448k", "ac3_fixed", "FC+LFE", 2, 1, 1, 32000, "448k"},
    {"ac3Stereo48kHz32k", "ac3", "stereo", 2, 2, 0, 48000, "32k"},
    {"ac3FixedStereo44kHz640k", "ac3_fixed", "stereo", 2, 2, 0, 44100, "640k"},
    {"ac3StereoLfe48kHz448k", "ac3", "2.1", 3, 2, 1, 48000, "448k"},
    {"ac3FixedStereoLfe44kHz32k", "ac3_fixed", "2.1", 3, 2, 1, 44100, "32k"},
    {"ac3ThreeFront44kHz640k", "ac3", "3.0", 3, 3, 0, 44100, "640k"},
    {"ac3FixedThreeFront48kHz64k", "ac3_fixed", "3.0", 3, 3, 0, 48000, "64k"},
    {"ac3ThreeFrontLfe32kHz64k", "ac3", "3.1", 4, 3, 1, 32000, "64k"},
    {"ac3FixedThreeFrontLfe48kHz448k", "ac3_fixed", "3.1", 4, 3, 1, 48000, "448k"},
    {"ac3StereoSurround48kHz64k", "ac3", "3.0(back)", 3, 4, 0, 48000, "64k"},
    {"ac3FixedStereoSurround32kHz640k", "ac3_fixed", "3.0(back)", 3, 4, 0, 32000, "640k"},
    {"ac3StereoSurroundLfe32kHz448k", "ac3", "FL+FR+LFE+BC", 4, 4, 1, 32000, "448k"},
    {"ac3FixedStereoSurroundLfe44kHz64k", "ac3_fixed", "FL+FR+LFE+BC", 4, 4, 1, 44100, "64k"},
    {"ac3ThreeOne44kHz64k", "ac3", "4.0", 4, 5, 0, 44100, "64k"},
    {"ac3FixedThreeOne32kHz448k", "ac3_fixed", "4.0", 4, 5, 0, 32000, "448k"},
    {"ac3ThreeOneLfe48kHz640k", "ac3", "4.1", 5, 5, 1, 48000, "640k"},
    {"ac3FixedThreeOneLfe44kHz64k", "ac3_fixed", "4.1", 5, 5, 1, 44100, "64k"},
    {"ac3Quad32kHz640k", "ac3", "quad", 4, 6, 0, 32000, "640k"},
    {"ac3FixedQuad44kHz448k", "ac3_fixed", "quad(side)", 4, 6, 0, 44100, "448k"},
    {"ac3Five48kHz448k", "ac3", "5.0", 5, 7, 0, 48000, "448k"},
    {"ac3FixedFive32kHz64k", "ac3_fixed", "5.0(side)", 5, 7, 0, 32000, "64k"},
    {"ac3FiveOne44kHz448k", "ac3", "5.1", 6, 7, 1, 44100, "448k"},
    {"ac3FiveOne48kHz64k", "ac3", "5.1(side)", 6, 7, 1, 48000, "64k"},
    {"ac3FixedFiveOne32kHz640k", "ac3_fixed", "5.1", 6, 7, 1, 32000, "640k"},
    {"ac3FixedFiveOne48kHz640k", "ac3_fixed", "5.1(side)", 6, 7, 1, 48000, "640k"},
    {"eac3Mono48kHz32k", "eac3", "mono", 1, 1, 0, 48000, "32k"},
    {"eac3MonoLfe32kHz640k", "eac3", "FC+LFE", 2, 1, 1, 32000, "640k"},
    {"eac3Stereo44kHz64k", "eac3", "stereo", 2, 2, 0, 44100, "64k"},
    {"eac3StereoLfe48kHz640k", "eac3", "2.1", 3, 2, 1, 48000, "640k"},
    {"eac3ThreeFront32kHz64k", "eac3", "3.0", 3, 3, 0, 32000, "64k"},
    {"eac3ThreeFrontLfe44kHz640k", "eac3", "3.1", 4, 3, 1, 44100, "640k"},
    {"eac3StereoSurround48kHz64k", "eac3", "3.0(back)", 3, 4, 0, 48000, "64k"},
    {"eac3StereoSurroundLfe32kHz640k", "eac3", "FL+FR+LFE+BC", 4, 4, 1, 32000, "640k"},
    {"eac3ThreeOne44kHz64k", "eac3", "4.0", 4, 5, 0, 44100, "64k"},
    {"eac3ThreeOneLfe48kHz640k", "eac3", "4.1", 5, 5, 1, 48000, "640k"},
    {"eac3Quad32kHz640k", "eac3", "quad", 4, 6, 0, 32000, "640k"},
    {"eac3Five44kHz640k", "eac3", "5.0", 5, 7, 0, 44100, "640k"},
    {"eac3FiveOne48kHz64k", "eac3", "5.1", 6, 7, 1, 48000, "64k"},
    // Rates whose frames of 6 blocks would exceed 4096 bytes: ffmpeg writes frames of 3, 2 and 1.
    {"eac3FiveOne32kHz1024k", "eac3", "5.1", 6, 7, 1, 32000, "1024k"},
    {"eac3FiveOne48kHz2048k", "eac3", "5.1", 6, 7, 1, 48000, "2048k"},
    {"eac3Stereo48kHz3072k", "eac3", "stereo", 2, 2, 0, 48000, "3072k"},
    {"eac3MonoLfe48kHz6144k", "eac3", "FC+LFE", 2, 1, 1, 48000, "6144k"},
};

class EncodedSilence : public testing::TestWithParam<EncodedStream> {};

TEST_P(EncodedSilence, DelayAndSilencedFrameAreSilentInTheStreamsLayout)
{
    const EncodedStream& s = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool eac3 = QByteArray(s.codec) == "eac3";
    const QString extension = eac3 ? "eac3" : "ac3";
    const QString source = dir.filePath("source." + extension);
    const Process made = ffmpeg(
        {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=1000:sample_rate=%1:duration=1").arg(s.sampleRate), "-af",
         QStringLiteral("aformat=channel_layouts=%1").arg(s.layout), "-c:a", s.codec, "-b:a", s.bitrate, source});
    if (made.exitCode != 0)
        GTEST_SKIP() << "ffmpeg's " << s.codec << " does not write " << s.layout << " at " << s.sampleRate << " Hz and "
                     << s.bitrate << ": " << made.err.toStdString();
    // The fixture is the layout it is named after.
    const QList<QByteArray> frames = framesOf(source);
    ASSERT_FALSE(frames.isEmpty());
    const QByteArray first = frames[0];
    const Layout layout = layoutOf(first, eac3);
    ASSERT_EQ(layout.acmod, s.acmod);
    ASSERT_EQ(layout.lfeon, s.lfeon);

    const int samplesPerFrame = layout.blocks * samplesPerBlock;
    const Outcome o = checkSilence(dir, source, frames, extension, s.channels, samplesPerFrame, std::vector<int>{});
    EXPECT_EQ(o.silentFrames, static_cast<int>(250.0 * s.sampleRate / (samplesPerFrame * 1000.0) + 0.5));
    std::printf("[ silence ] %s: %d silent frames of %lld bytes, peak %d; silenced frame peak %d\n", s.name,
                o.silentFrames, static_cast<long long>(first.size()), o.peakOfDelay, o.peakOfSilenced);
}

const auto streamName = [](const testing::TestParamInfo<EncodedStream>& p) { return std::string(p.param.name); };
INSTANTIATE_TEST_SUITE_P(Streams, EncodedSilence, testing::ValuesIn(encodedStreams), streamName);

// ---- 7.1 E-AC3: a dependent substream with the back pair ----

// A dependent syncframe (2/0, chanmap Lrs/Rrs) whose blocks carry no mantissa bits but dither
// them at a high exponent: noise in both back channels.
QByteArray backNoiseFrame(int bytes)
{
    BitWriter w;
    const auto put = [&w](auto value, int n) { w.put(static_cast<quint32>(value), n); };
    put(0x0B77, 16);                              // syncword
    put(1, 2);                                    // strmtyp: dependent
    put(0, 3);                                    // substreamid
    put(bytes / 2 - 1, 11);                       // frmsiz
    put(0, 2);                                    // fscod: 48 kHz
    put(3, 2);                                    // numblkscod: 6 blocks
    put(2, 3);                                    // acmod: 2/0
    put(0, 1);                                    // lfeon
    put(16, 5);                                   // bsid
    put(27, 5);                                   // dialnorm
    put(0, 1);                                    // compre
    put(1, 1);                                    // chanmape
    put(0x0200, 16);                              // chanmap: Lrs/Rrs
    put(0, 1);                                    // mixmdate
    put(0, 1);                                    // infomdate
    put(0, 1);                                    // addbsie
    put(1, 1);                                    // expstre
    put(0, 1);                                    // ahte
    put(0, 2);                                    // snroffststr
    put(0, 1);                                    // transproce
    put(0, 1);                                    // blkswe
    put(0, 1);                                    // dithflage: every dithflag 1
    put(0, 1);                                    // bamode
    put(0, 1);                                    // frmfgaincode
    put(0, 1);                                    // dbaflde
    put(0, 1);                                    // skipflde
    put(0, 1);                                    // spxattene
    put(0, 1);                                    // cplinu[0]
    for (int blk = 1; blk < 6; ++blk) put(0, 1);  // cplstre[blk]
    for (int blk = 0; blk < 6; ++blk)
        for (int ch = 0; ch < 2; ++ch) put(blk == 0 ? 3 : 0, 2);  // chexpstr[blk][ch]: D45, then reuse
    put(0, 6);                                                    // frmcsnroffst: no mantissa bits
    put(0, 4);                                                    // frmfsnroffst
    put(0, 1);                                                    // blkstrtinfoe
    for (int blk = 0; blk < 6; ++blk) {
        put(0, 1);               // dynrnge
        put(0, 1);               // spxinu (block 0), spxstre (later blocks)
        if (blk > 0) put(0, 1);  // rematstr
        if (blk == 0) {
            for (int bnd = 0; bnd < 4; ++bnd) put(0, 1);  // rematflg[bnd]
            for (int ch = 0; ch < 2; ++ch) put(40, 6);    // chbwcod[ch]: 193 mantissas
            for (int ch = 0; ch < 2; ++ch) {
                put(4, 4);                                      // exps[ch][0]
                for (int grp = 0; grp < 16; ++grp) put(62, 7);  // exps[ch][grp]: all differentials 0
                put(0, 2);                                      // gainrng[ch]
            }
        }
    }
    QByteArray frame = w.bytes();
    frame += QByteArray(bytes - frame.size(), '\0');
    storeEac3Crc(reinterpret_cast<quint8*>(frame.data()), bytes);
    return frame;
}

TEST(SevenOneSilence, BothSubstreamsAreSilent)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString main = dir.filePath("main.eac3");
    const Process made = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-af",
                                 "aformat=channel_layouts=5.1", "-c:a", "eac3", "-b:a", "384k", main});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QByteArray units;
    for (const QByteArray& frame : framesOf(main)) units += frame + backNoiseFrame(512);
    const QString source = dir.filePath("source.eac3");
    writeFile(source, units);

    // The fixture: ffmpeg decodes it as 7.1, with noise in both back channels.
    const QList<QByteArray> layouts = decodedLayouts(source);
    ASSERT_FALSE(layouts.isEmpty());
    ASSERT_EQ(layouts[0], "8,7.1");
    const Decoded d = decode(source, 8);
    ASSERT_TRUE(d.clean) << d.errors;
    const std::vector<int> peaks = channelPeaks(d, 0, 8 * 6 * samplesPerBlock);
    ASSERT_GT(peaks[4], 100);
    ASSERT_GT(peaks[5], 100);

    const Outcome o =
        checkSilence(dir, source, framesOf(source), "eac3", 8, 6 * samplesPerBlock, {0, 0, 0, 0, 100, 100, 0, 0});
    std::printf("[ silence ] eac3SevenOne48kHz: %d silent units, peak %d; silenced unit peak %d\n", o.silentFrames,
                o.peakOfDelay, o.peakOfSilenced);
}

// ---- The builders' frames on their own ----

// The bsi of a stream's frame up to what the builders read.
QByteArray ac3Header(int fscod, int frmsizecod, int bsid, int acmod, int lfeon)
{
    BitWriter w;
    const auto put = [&w](auto value, int n) { w.put(static_cast<quint32>(value), n); };
    put(0x0B77, 16);                           // syncword
    put(0, 16);                                // crc1
    put(static_cast<quint32>(fscod), 2);       // fscod
    put(static_cast<quint32>(frmsizecod), 6);  // frmsizecod
    put(static_cast<quint32>(bsid), 5);        // bsid
    put(1, 3);                                 // bsmod
    put(static_cast<quint32>(acmod), 3);       // acmod
    if ((acmod & 1) && acmod != 1) put(1, 2);  // cmixlev
    if (acmod & 4) put(1, 2);                  // surmixlev
    if (acmod == 2) put(2, 2);                 // dsurmod
    put(static_cast<quint32>(lfeon), 1);       // lfeon
    for (int programme = 0; programme < (acmod == 0 ? 2 : 1); ++programme) {
        put(20, 5);  // dialnorm
        put(0, 3);   // compre, langcode, audprodie
    }
    put(0, 2);  // copyrightb, origbs
    const QByteArray header = w.bytes();
    return header + QByteArray(32 - header.size(), '\0');
}

QByteArray eac3Header(int fscod, int numblkscod, int acmod, int lfeon, int bytes)
{
    BitWriter w;
    const auto put = [&w](auto value, int n) { w.put(static_cast<quint32>(value), n); };
    put(0x0B77, 16);                               // syncword
    put(0, 5);                                     // strmtyp, substreamid
    put(static_cast<quint32>(bytes / 2 - 1), 11);  // frmsiz
    put(static_cast<quint32>(fscod), 2);           // fscod
    put(static_cast<quint32>(numblkscod), 2);      // numblkscod (fscod2)
    put(static_cast<quint32>(acmod), 3);           // acmod
    put(static_cast<quint32>(lfeon), 1);           // lfeon
    put(16, 5);                                    // bsid
    put(20, 5);                                    // dialnorm
    put(0, 1);                                     // compre
    if (acmod == 0) {
        put(20, 5);  // dialnorm2
        put(0, 1);   // compr2e
    }
    put(0, 2);                                     // mixmdate, infomdate
    if (fscod != 3 && numblkscod != 3) put(0, 1);  // convsync
    put(0, 1);                                     // addbsie
    const QByteArray header = w.bytes();
    return header + QByteArray(bytes - header.size(), '\0');
}

// The channels of a layout with its LFE.
int channelsOf(int acmod, int lfeon)
{
    return ac3FullBandwidthChannels[static_cast<size_t>(acmod)] + lfeon;
}

class BuiltSilence : public testing::TestWithParam<int> {};

// For one acmod and lfeon: AC3 frames of every frmsizecod at every rate (with bsid 8, 6 and 4, and
// at the reduced rates of bsid 9 and 10), and E-AC3 frames of every block count at 48, 44.1 and
// 32 kHz, 1+1 and 2/2 with LFE included. ffmpeg follows the sample rate changes by resampling to
// the first frame's rate.
TEST_P(BuiltSilence, DecodesToSilence)
{
    const int acmod = GetParam() / 2, lfeon = GetParam() % 2;
    const int channels = channelsOf(acmod, lfeon);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto expectSilence = [&](const QByteArray& stream, const QString& name, double samples) {
        const QString path = dir.filePath(name);
        writeFile(path, stream);
        const Decoded d = decode(path, channels);
        EXPECT_TRUE(d.clean) << name << ": " << d.errors;
        EXPECT_NEAR(static_cast<double>(d.samples.size()) / channels, samples, samples / 100) << name;
        EXPECT_EQ(peakOfSamples(d, 0, static_cast<int>(d.samples.size()) / channels), 0) << name;
    };
    const auto bytesOf = [](const std::vector<quint8>& v) {
        return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
    };

    // Each stream at one of the rates of bsid: full (bsid 8, 6 and 4), halved (9), quartered (10).
    for (const int reduction : {0, 1, 2}) {
        QByteArray ac3;
        double ac3Samples = 0;
        for (int fscod = 0; fscod < 3; ++fscod)
            for (int frmsizecod = 0; frmsizecod < 38; ++frmsizecod) {
                const int bsid = reduction == 0 ? 8 - 2 * fscod : 8 + reduction;
                const QByteArray header = ac3Header(fscod, frmsizecod, bsid, acmod, lfeon);
                const std::vector<quint8> frame = buildAc3SilentFrame(readAc3Header(
                    reinterpret_cast<const quint8*>(header.constData()), static_cast<int>(header.size())));
                ASSERT_FALSE(frame.empty()) << fscod << " " << frmsizecod << " " << bsid;
                ac3 += bytesOf(frame);
                ac3Samples += 6 * samplesPerBlock * 48000.0 /
                              std::array<double, 3>{48000, 44100, 32000}[static_cast<size_t>(fscod)];
            }
        expectSilence(ac3, QStringLiteral("built-%1.ac3").arg(reduction), ac3Samples);
    }

    // Every fscod with numblkscod 0 to 3. (ffmpeg does not decode the reduced rates of fscod 3.)
    const std::array<double, 3> rates = {48000, 44100, 32000};
    QByteArray eac3;
    double eac3Samples = 0;
    for (int fscod = 0; fscod < 3; ++fscod)
        for (int numblkscod = 0; numblkscod < 4; ++numblkscod)
            for (int bytes : {96, 400, 4096}) {
                const QByteArray header = eac3Header(fscod, numblkscod, acmod, lfeon, bytes);
                const std::vector<quint8> unit = buildEac3SilentUnit(readEac3UnitHeaders(
                    reinterpret_cast<const quint8*>(header.constData()), static_cast<int>(header.size())));
                ASSERT_FALSE(unit.empty()) << fscod << " " << numblkscod << " " << bytes;
                const int blocks = std::array<int, 4>{1, 2, 3, 6}[static_cast<size_t>(numblkscod)];
                for (int i = 0; i < 4; ++i) eac3 += bytesOf(unit);
                eac3Samples += 4 * 256 * blocks * 48000.0 / rates[static_cast<size_t>(fscod)];
            }
    expectSilence(eac3, "built.eac3", eac3Samples);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BuiltSilence, testing::Range(0, 16), [](const testing::TestParamInfo<int>& p) {
    return "acmod" + std::to_string(p.param / 2) + (p.param % 2 ? "Lfe" : "");
});

}  // namespace
