// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "bytes/byteio.h"
#include "bytes/streams.h"
#include "containerfile.h"
#include "formats/formats.h"
#include "mediatools.h"
#include "trackextract.h"

namespace {

// Only builds the path and creates nothing. The folder is shared by the whole test process, so a
// name used again, such as "ours.wav" for each PCM row, overwrites the earlier file.
QString scratch(const QString& name)
{
    return media::scratchFolder() + QLatin1Char('/') + name;
}

// What one extraction gave: the extractor's own report beside the bytes it wrote, so that a test
// can check the one against the other.
struct Extraction {
    ExtractedTrack result;
    QByteArray bytes;
};

// Opens the container afresh, looks up the track by its index and extracts it into memory. If the
// file does not open or has no such track, only the error text is filled in and the bytes stay
// empty, so callers check `result.ok()` before they compare bytes.
Extraction extract(const QString& file, int index)
{
    const ContainerOpening opened = openContainer(file);
    if (!opened.info || !opened.info->track(index)) {
        Extraction e;
        e.result.error = opened.error;
        return e;
    }
    MemorySink sink;
    std::atomic<bool> abort{false};
    std::vector<qint32> heard;
    Extraction e{extractTrack(file, *opened.info->track(index), sink, abort, [&](qint32 p) { heard.push_back(p); }),
                 {}};
    // Taken only now because the sink fills during the extractTrack call above. After a failure it
    // holds whatever was written up to that point.
    e.bytes = sink.bytes;
    // Progress rises to 100 once the track is out.
    if (e.result.ok()) {
        // Equal neighbours pass, so a percentage may be reported twice but may not fall.
        EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
        // The -1 makes a run that never reported progress fail here, as back() on an empty vector
        // is undefined.
        EXPECT_EQ(heard.empty() ? -1 : heard.back(), 100);
    }
    return e;
}

// The track as `ffmpeg -c copy` writes it.
QByteArray ffmpegCopy(const QString& file, const QString& map, const QStringList& muxer, const QString& ext)
{
    // The muxer arguments decide the format and `ext` only names the file, which the next call
    // with the same extension overwrites. A failed ffmpeg run gives an empty array.
    const QString out = scratch(QStringLiteral("copy.%1").arg(ext));
    if (!media::ffmpeg(QStringList{"-i", file, "-map", map, "-c", "copy"} + muxer + QStringList{out})) return {};
    return media::readFile(out);
}

TEST(TrackExtract, EachCodecComesOutAsFfmpegCopiesIt)
{
    struct Row {
        // Serves three times: as the name given to media::source, as part of the container's file
        // name and as the extension of the elementary streams written for comparison.
        const char* source;
        const char* container;
        QStringList muxer;
    };
    // The mp3 row turns off the Xing frame and the ID3v2 tag because ffmpeg's muxer would write
    // them itself. They are no packets of the track, so the extraction could not match them.
    const std::vector<Row> rows = {
        {"ac3", "mkv", {"-f", "ac3"}},
        {"ac3", "mp4", {"-f", "ac3"}},
        {"ac3", "ts", {"-f", "ac3"}},
        {"eac3", "mkv", {"-f", "eac3"}},
        {"eac3", "mp4", {"-f", "eac3"}},
        {"dts", "mkv", {"-f", "dts"}},
        {"dts", "ts", {"-f", "dts"}},
        {"mp2", "mkv", {"-f", "mp2"}},
        {"mp2", "vob", {"-f", "mp2"}},
        {"mp3", "mp4", {"-f", "mp3", "-write_xing", "0", "-id3v2_version", "0"}},
        // AAC: raw packets given ADTS headers from the configuration, or ADTS frames as they are.
        {"aac", "mkv", {"-f", "adts"}},
        {"aac", "mp4", {"-f", "adts"}},
        {"aac", "ts", {"-f", "adts"}},
        {"aac51", "mp4", {"-f", "adts"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 in %2").arg(row.source, row.container).toStdString());
        const QString file = scratch(QStringLiteral("extract_%1.%2").arg(row.source, row.container));
        // The order of the -map options makes the video stream 0 and the audio stream 1, so
        // `extract(file, 1)` and ffmpeg's "0:a:0" below mean the same track.
        ASSERT_TRUE(media::ffmpeg({"-i", media::source("video.mkv"), "-i", media::source(row.source), "-map", "0",
                                   "-map", "1", "-c", "copy", file}));
        const Extraction e = extract(file, 1);
        ASSERT_TRUE(e.result.ok()) << e.result.error.toStdString();
        EXPECT_TRUE(e.result.gaps.empty());
        EXPECT_EQ(e.result.bytes, e.bytes.size());
        const QByteArray expected = ffmpegCopy(file, "0:a:0", row.muxer, row.source);
        // Without this, a failed ffmpeg copy and an empty extraction would compare as equal.
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_TRUE(e.bytes == expected) << e.bytes.size() << " bytes against ffmpeg's " << expected.size();
        const QString ours = scratch(QStringLiteral("ours.%1").arg(row.source));
        ASSERT_TRUE(media::writeFile(ours, e.bytes));
        EXPECT_TRUE(media::decodeClean(ours));
    }
}

// PCM as WAV: the same samples as ffmpeg decodes from the container, and a file the engine reads.
TEST(TrackExtract, PcmComesOutAsWavOfTheSameSamples)
{
    struct Row {
        const char* codec;
        const char* container;
        const char* layout;
        int bitsPerSample;
    };
    // WAV stores 8-bit samples unsigned and wider ones little-endian, so the pcm_s8 and big-endian
    // rows match only if the samples are converted and not just copied.
    const std::vector<Row> rows = {
        {"pcm_s16le", "mkv", "stereo", 16}, {"pcm_s24be", "mov", "stereo", 24}, {"pcm_s24le", "mkv", "5.1", 24},
        {"pcm_u8", "mov", "mono", 8},       {"pcm_s8", "mov", "stereo", 8},     {"pcm_f32be", "mov", "stereo", 32},
        {"pcm_s32le", "mkv", "stereo", 32}, {"pcm_s16be", "mov", "mono", 16},   {"pcm_f64le", "mkv", "stereo", 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1 in %2").arg(row.codec, row.container).toStdString());
        const QString file = scratch(QStringLiteral("pcm_%1.%2").arg(row.codec, row.container));
        ASSERT_TRUE(
            media::ffmpeg({"-i", media::source("video.mkv"), "-f", "lavfi", "-i",
                           QStringLiteral("anoisesrc=r=48000:d=1:a=0.5,aformat=channel_layouts=%1").arg(row.layout),
                           "-map", "0", "-map", "1", "-c:v", "copy", "-c:a", row.codec, file}));
        const Extraction e = extract(file, 1);
        ASSERT_TRUE(e.result.ok()) << e.result.error.toStdString();
        EXPECT_EQ(e.result.format, FormatId::Wav);
        const QString wav = scratch("ours.wav");
        ASSERT_TRUE(media::writeFile(wav, e.bytes));
        // A double holds every value of these integer and float formats exactly, so comparing as
        // f64le hides no difference by rounding, whichever row is decoded.
        const auto ours = media::decodeClean(wav, "f64le");
        const auto theirs = media::decodeClean(file, "f64le");
        ASSERT_TRUE(ours && theirs);
        EXPECT_GT(theirs->size(), 0);
        EXPECT_TRUE(*ours == *theirs) << ours->size() << " bytes of samples against " << theirs->size();

        MemorySource source(e.bytes);
        InputStream in(source);
        const Analysis a = formatById(FormatId::Wav)->analyse(in, {});
        ASSERT_TRUE(a.recognised()) << a.refusal.toStdString();
        // The WAV has to keep the track's own width: both sample comparisons above would also pass
        // if, say, 16-bit samples had been widened to 24 bits.
        EXPECT_EQ(a.info.bitsPerSample, row.bitsPerSample);
        EXPECT_EQ(a.info.sampleRate, 48000);
    }
}

// A transport stream's audio PES packets, each one frame: `count` of them from the `first` on
// removed, or repeated once after the last of them.
QByteArray editPes(const QByteArray& ts, int pid, int first, int count, bool repeat)
{
    // The loop steps by this size without looking for sync bytes, so the input must begin on a
    // packet boundary. An incomplete packet at the end is dropped.
    constexpr int packetBytes = 188;
    QByteArray out;
    QByteArray repeated;  // the TS packets of the chosen PES packets
    // PES packets count from 0. Packets of the PID that come before the first PES start keep -1
    // and are never chosen.
    int pesNumber = -1;
    for (qsizetype at = 0; at + packetBytes <= ts.size(); at += packetBytes) {
        const QByteArray packet = ts.mid(at, packetBytes);
        const auto b1 = static_cast<quint8>(packet[1]);
        // The 13-bit PID is the low five bits of byte 1 followed by byte 2. With bytes 0x41 and
        // 0x01, 0x41 & 0x1F is 1, which gives 0x101, and the 0x40 bit tested below marks a PES
        // start.
        const int packetPid = ((b1 & 0x1F) << 8) | static_cast<quint8>(packet[2]);
        if (packetPid != pid) {
            out += packet;
            continue;
        }
        if (b1 & 0x40) {  // payload_unit_start_indicator: a PES begins
            ++pesNumber;
            // The copy goes out just before the next PES begins. With first 30 and count 3 the
            // order is 30, 31, 32, 30, 31, 32, 33, so a repeat needs at least one PES after the
            // chosen ones.
            if (repeat && pesNumber == first + count) out += repeated;
        }
        const bool chosen = pesNumber >= first && pesNumber < first + count;
        if (chosen) repeated += packet;
        // Packets are copied or left out whole, with their time stamps and continuity counters as
        // they were. The extractor therefore sees the jump in time that the tests are about.
        if (!chosen || repeat) out += packet;
    }
    return out;
}

int audioPid(const QString& ts)
{
    const media::Run r = media::run(
        "ffprobe", {"-v", "error", "-select_streams", "1", "-show_entries", "stream=id", "-of", "csv=p=0", ts});
    // ffprobe prints a transport stream's id in hexadecimal, such as 0x101, and base 0 lets toInt
    // accept the prefix. If ffprobe gave nothing, the result is 0.
    return QString::fromUtf8(r.out).trimmed().split(QLatin1Char('\n')).value(0).trimmed().toInt(nullptr, 0);
}

std::vector<qsizetype> packetSizes(const QString& file, int stream)
{
    const media::Run r = media::run("ffprobe", {"-v", "error", "-select_streams", QString::number(stream),
                                                "-show_entries", "packet=size", "-of", "csv=p=0", file});
    std::vector<qsizetype> sizes;
    // Skipping empty parts keeps the newline at the end of the output from counting as a packet of
    // size 0.
    for (const QString& line : QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        sizes.push_back(line.trimmed().remove(QLatin1Char(',')).toLongLong());
    return sizes;
}

// Reads one little-endian sample, where `i` counts the samples of all channels and not bytes. The
// casts to quint8 prevent sign extension of the low byte: FE FF becomes 65534 and then -2.
qint16 sampleAt(const QByteArray& s16, qsizetype i)
{
    return static_cast<qint16>(static_cast<quint8>(s16[2 * i]) | (static_cast<quint8>(s16[2 * i + 1]) << 8));
}

// A transport stream that lost about 200 ms of audio packets: silent frames fill the gap, the
// frames around it are the intact stream's own, and the audio after it stays in its place.
TEST(TrackExtract, LostPacketsAreFilledWithSilentFrames)
{
    struct Row {
        const char* source;
        int frameSamples;
        int lost;  // frames, 192 ms
    };
    // Each row loses the same time: 6 × 1536, 9 × 1024 and 8 × 1152 are all 9216 samples, which is
    // 192 ms at 48 kHz.
    const std::vector<Row> rows = {{"ac3", 1536, 6}, {"aac", 1024, 9}, {"mp2", 1152, 8}};
    constexpr int firstLost = 20;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        const QString whole = scratch(QStringLiteral("whole_%1.ts").arg(row.source));
        // A PES payload size of 0 makes the muxer give each audio frame a PES packet of its own.
        // editPes relies on this, as it counts PES packets where the test means frames.
        ASSERT_TRUE(media::ffmpeg({"-i", media::source("video.mkv"), "-i", media::source(row.source), "-map", "0",
                                   "-map", "1", "-c", "copy", "-pes_payload_size", "0", whole}));
        const int pid = audioPid(whole);
        ASSERT_GT(pid, 0);
        const QString lossy = scratch(QStringLiteral("lossy_%1.ts").arg(row.source));
        ASSERT_TRUE(media::writeFile(lossy, editPes(media::readFile(whole), pid, firstLost, row.lost, false)));

        const Extraction intact = extract(whole, 1);
        const Extraction e = extract(lossy, 1);
        ASSERT_TRUE(intact.result.ok() && e.result.ok()) << e.result.error.toStdString();
        ASSERT_EQ(e.result.gaps.size(), 1u);
        const TrackGap& gap = e.result.gaps[0];
        EXPECT_FALSE(gap.overlap);
        EXPECT_EQ(gap.frames, row.lost);
        EXPECT_NEAR(gap.ms, 192, 1.0);
        // Counted from 1 in the filled stream. For AC3, frames 1 to 20 are intact and 21 to 26 are
        // silent, so the gap ends before frame 27.
        EXPECT_EQ(gap.beforeFrame, firstLost + row.lost + 1);
        EXPECT_EQ(e.result.packets, intact.result.packets - row.lost);

        // The intact stream's frames before and after, the lost ones' places filled with one frame.
        const std::vector<qsizetype> sizes = packetSizes(whole, 1);
        // The sums below use packet numbers as indexes into `sizes`, so both tools must agree on
        // how many packets there are.
        ASSERT_EQ(static_cast<qint64>(sizes.size()), intact.result.packets);
        qsizetype before = 0, lostBytes = 0;
        for (int i = 0; i < firstLost; ++i) before += sizes[static_cast<size_t>(i)];
        for (int i = firstLost; i < firstLost + row.lost; ++i) lostBytes += sizes[static_cast<size_t>(i)];
        const qsizetype after = intact.bytes.size() - before - lostBytes;
        // A silent frame need not be as large as the frames it replaces, so its size comes from
        // what is left between the two intact parts, shared among the filled frames.
        const qsizetype silent = (e.bytes.size() - before - after) / row.lost;
        ASSERT_GT(silent, 0);
        EXPECT_TRUE(e.bytes.left(before) == intact.bytes.left(before));
        EXPECT_TRUE(e.bytes.right(after) == intact.bytes.right(after));
        const QByteArray silentFrame = e.bytes.mid(before, silent);
        EXPECT_EQ(QByteArray(e.bytes.mid(before, silent * row.lost)), silentFrame.repeated(row.lost));

        const QString ours = scratch(QStringLiteral("filled.%1").arg(row.source));
        ASSERT_TRUE(media::writeFile(ours, e.bytes));
        const auto decoded = media::decodeClean(ours);
        const auto intactDecoded = media::decodeClean(whole);
        ASSERT_TRUE(decoded && intactDecoded);
        // As long as the intact stream, and silent from the second filled frame on (the first
        // still holds the decoder's overlap with the frame before): at most one step of the 16-bit
        // scale, from the decoder's rounding.
        EXPECT_EQ(decoded->size(), intactDecoded->size());
        int loudest = 0;
        const qsizetype channels = 2;
        // The bounds count samples of both channels. For AC3 they run from 21 × 1536 × 2 = 64512
        // up to 26 × 1536 × 2 = 79872, which leaves out frame 20, the first filled one when
        // counting from 0.
        for (qsizetype i = (firstLost + 1) * row.frameSamples * channels;
             i < (firstLost + row.lost) * row.frameSamples * channels; ++i)
            loudest = std::max(loudest, std::abs(int(sampleAt(*decoded, i))));
        EXPECT_LE(loudest, 1);
    }
}

// Time stamps of a transport stream that pass the top of their 33 bits: the delay and the
// stream as if they did not.
TEST(TrackExtract, TimeStampsThatWrapAreNoGap)
{
    const QString ts = scratch("wrap.ts");
    // The 33-bit clock at 90 kHz wraps after 95443.7 s: a second into the file.
    ASSERT_TRUE(media::ffmpeg({"-i", media::source("video.mkv"), "-itsoffset", "0.12", "-i", media::source("ac3"),
                               "-map", "0", "-map", "1", "-c", "copy", "-output_ts_offset", "95441.3", ts}));
    const ContainerOpening opened = openContainer(ts);
    ASSERT_TRUE(opened.info);
    // -itsoffset applies to the input named after it, here the audio, hence 120 ms behind the
    // video.
    EXPECT_NEAR(opened.info->track(1)->delayMs, 120, 1.0);
    const Extraction e = extract(ts, 1);
    ASSERT_TRUE(e.result.ok()) << e.result.error.toStdString();
    // Taken at face value, the wrap would be a jump back of about 26.5 hours.
    EXPECT_TRUE(e.result.gaps.empty());
    EXPECT_TRUE(e.bytes == ffmpegCopy(ts, "0:a:0", {"-f", "ac3"}, "ac3"));
}

// Repeated packets: whole frames dropped until the time stamps catch up, which gives back the
// stream as it was.
TEST(TrackExtract, RepeatedPacketsAreDropped)
{
    const QString whole = scratch("whole.ts");
    ASSERT_TRUE(media::ffmpeg({"-i", media::source("video.mkv"), "-i", media::source("mp2"), "-map", "0", "-map", "1",
                               "-c", "copy", "-pes_payload_size", "0", whole}));
    const QString repeated = scratch("repeated.ts");
    // PES packets 30 to 32 appear twice, the second time with time stamps that have already
    // passed.
    ASSERT_TRUE(media::writeFile(repeated, editPes(media::readFile(whole), audioPid(whole), 30, 3, true)));
    const Extraction intact = extract(whole, 1);
    const Extraction e = extract(repeated, 1);
    ASSERT_TRUE(intact.result.ok() && e.result.ok()) << e.result.error.toStdString();
    ASSERT_EQ(e.result.gaps.size(), 1u);
    EXPECT_TRUE(e.result.gaps[0].overlap);
    EXPECT_EQ(e.result.gaps[0].frames, 3);
    // An MP2 frame lasts 1152 / 48000 s = 24 ms, so three make 72 ms.
    EXPECT_NEAR(e.result.gaps[0].ms, 72, 1.0);
    // Frames 1 to 33 are out before the repeats arrive, and the next one kept is number 34.
    EXPECT_EQ(e.result.gaps[0].beforeFrame, 34);
    EXPECT_TRUE(e.bytes == intact.bytes);
}

TEST(TrackExtract, DamagedInputFailsWithTheDemuxersReason)
{
    const QString mkv = scratch("tobecut.mkv");
    ASSERT_TRUE(media::ffmpeg(
        {"-i", media::source("video.mkv"), "-i", media::source("ac3"), "-map", "0", "-map", "1", "-c", "copy", mkv}));
    const ContainerOpening opened = openContainer(mkv);
    ASSERT_TRUE(opened.info);
    // The track is described from the intact file and used again for the damaged ones, so it is
    // extractTrack that meets the damage and not openContainer.
    const ContainerTrack track = *opened.info->track(1);
    const QByteArray bytes = media::readFile(mkv);
    std::atomic<bool> abort{false};

    const QString cut = scratch("cut.mkv");
    // The first two thirds keep the file's beginning, so the damage is a sudden end. What reached
    // the sink before it is not checked, unlike with the garbage file, which must yield no bytes.
    ASSERT_TRUE(media::writeFile(cut, bytes.left(bytes.size() * 2 / 3)));
    MemorySink fromCut;
    const ExtractedTrack c = extractTrack(cut, track, fromCut, abort);
    EXPECT_EQ(c.outcome, ExtractedTrack::Outcome::Failed);
    EXPECT_FALSE(c.error.isEmpty());

    const QString garbage = scratch("garbage.mkv");
    ASSERT_TRUE(media::writeFile(garbage, QByteArray(50000, '\x33')));
    MemorySink fromGarbage;
    const ExtractedTrack g = extractTrack(garbage, track, fromGarbage, abort);
    EXPECT_EQ(g.outcome, ExtractedTrack::Outcome::Failed);
    EXPECT_FALSE(g.error.isEmpty());
    EXPECT_TRUE(fromGarbage.bytes.isEmpty());

    // Stopped before it starts, and once it is under way.
    abort = true;
    MemorySink aborted;
    EXPECT_EQ(extractTrack(mkv, track, aborted, abort).outcome, ExtractedTrack::Outcome::Aborted);
    // Without this reset the next run would stop before it starts, just as the last one did.
    abort = false;
    // The first progress report raises the flag, so this passes only if the extraction looks at it
    // again while it is running.
    const ExtractedTrack stopped = extractTrack(mkv, track, aborted, abort, [&](qint32) { abort = true; });
    EXPECT_EQ(stopped.outcome, ExtractedTrack::Outcome::Aborted);
}

}  // namespace
