// SPDX-License-Identifier: GPL-3.0-or-later
// Silence in the stream's own layout for DTS: streams from ffmpeg's dca encoder get 250 ms of
// delay; ffmpeg and libdca's dcadec then read the output without an error, the inserted frames
// decode to digital silence in the input's channel layout, and the input follows byte for byte.
// Then streams made only of silent frames, for headers no encoder here writes.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iostream>

#include "formats/dtssilence.h"
#include "oracle.h"
#include "values/bitreader.h"
#include "values/bitwriter.h"

namespace {

struct SilenceRow {
    const char* name;
    QStringList options;  // bit rate options of the encoder
    int sampleRate;
    const char* layout;  // of the source, as ffmpeg names it
    int channels;
    int samplesPerFrame;
    int expectedAmode;
    int expectedLff;
};

void PrintTo(const SilenceRow& r, std::ostream* os)
{
    *os << r.name;
}

const QStringList dca(const char* rate)
{
    return {"-c:a", "dca", "-strict", "-2", "-b:a", rate};
}

const SilenceRow streamRows[] = {
    {"dtsMono48k768", dca("768k"), 48000, "mono", 1, 512, 0, 0},
    {"dtsMono48k192", dca("192k"), 48000, "mono", 1, 512, 0, 0},
    {"dtsStereo48k768", dca("768k"), 48000, "stereo", 2, 512, 2, 0},
    {"dtsStereo48k1536", dca("1536k"), 48000, "stereo", 2, 512, 2, 0},
    {"dtsStereo44k768", dca("768k"), 44100, "stereo", 2, 512, 2, 0},
    {"dtsStereo32k256", dca("256k"), 32000, "stereo", 2, 512, 2, 0},
    {"dtsQuad48k768", dca("768k"), 48000, "quad(side)", 4, 512, 8, 0},
    {"dtsQuad44k1536", dca("1536k"), 44100, "quad(side)", 4, 512, 8, 0},
    {"dts50at48k768", dca("768k"), 48000, "5.0(side)", 5, 512, 9, 0},
    {"dts50at48k1536", dca("1536k"), 48000, "5.0(side)", 5, 512, 9, 0},
    {"dts51at48k768", dca("768k"), 48000, "5.1(side)", 6, 512, 9, 2},
    {"dts51at48k1536", dca("1536k"), 48000, "5.1(side)", 6, 512, 9, 2},
    {"dts51at44k1536", dca("1536k"), 44100, "5.1(side)", 6, 512, 9, 2},
    {"dts50at48k1024", dca("1024k"), 48000, "5.0(side)", 5, 512, 9, 0},
};

// NBLKS, FSIZE, AMODE, SFREQ, RATE and LFF of a DTS core frame, in that order.
std::vector<quint32> dtsTimingAndLayout(const QByteArray& frame)
{
    BitReader bits(bytesAt(frame), static_cast<size_t>(frame.size()));
    bits.skip(39);  // SYNC, FTYPE, SHORT, CPF
    const quint32 nblks = bits.read(7);
    const quint32 fsize = bits.read(14);
    const quint32 amode = bits.read(6);
    const quint32 sfreq = bits.read(4);
    const quint32 rate = bits.read(5);
    bits.skip(10);  // MIX .. ASPF
    const quint32 lff = bits.read(2);
    return {nblks, fsize, amode, sfreq, rate, lff};
}

// libdca's dcadec decodes every frame without a word beyond its banner and its frame count.
struct DcaDecoded {
    QString complaints;
    int channels = 0;
    std::vector<float> samples;  // every channel, interleaved, full scale 1
    // The largest absolute value among the sample frames [0, count), in 16-bit steps.
    int peak(int count) const
    {
        float p = 0;
        for (size_t i = 0; i < size_t(channels) * size_t(count) && i < samples.size(); ++i)
            p = std::max(p, std::abs(samples[i]));
        return static_cast<int>(std::lround(p * 32768.0f));
    }
};
DcaDecoded dcadec(const QString& path, int frames, int channels)
{
    // wavall writes every channel, as 32-bit floating point; for two channels it writes full-scale
    // noise here, so those come from wav, 16-bit stereo.
    const Process p = runProgram("dcadec", {"-o", channels == 2 ? "wav" : "wavall", path});
    DcaDecoded d;
    if (p.exitCode != 0) d.complaints = QStringLiteral("exit %1. ").arg(p.exitCode);
    for (const QByteArray& line : p.err.split('\n')) {
        const QByteArray l = line.trimmed();
        if (l.isEmpty() || l.startsWith("libdca-") || l.startsWith("based on the a52dec")) continue;
        if (l.startsWith(QByteArray::number(frames) + " frames decoded")) continue;
        if (l == "Stream with high frequencies VQ coding") continue;  // a notice (the built-in frames use VQ)
        d.complaints += QString::fromUtf8(l) + "; ";
    }
    const auto data = static_cast<int>(p.out.indexOf("data", 12));
    const int bits = p.out.size() > 36 ? quint8(p.out[34]) : 0;
    if (p.out.startsWith("RIFF") && data > 0 && (bits == 16 || bits == 32)) {
        d.channels = quint8(p.out[22]);
        const char* at = p.out.constData() + data + 8;
        const auto count = static_cast<int>((p.out.size() - data - 8) / (bits / 8));
        for (int i = 0; i < count; ++i) {
            if (bits == 16) {
                qint16 v;
                std::memcpy(&v, at + 2 * i, 2);
                d.samples.push_back(v / 32768.0f);
            } else {
                float v;
                std::memcpy(&v, at + 4 * i, 4);
                d.samples.push_back(v);
            }
        }
    } else {
        d.complaints += QStringLiteral("no WAV output; ");
    }
    return d;
}

class DtsSilence : public testing::TestWithParam<SilenceRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const SilenceRow& r = GetParam();
        const QString wav = dir.filePath("source.wav");
        const QString rate = QString::number(r.sampleRate);
        const Process source = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=700:duration=1:sample_rate=" + rate, "-af",
                                       QStringLiteral("aformat=channel_layouts=%1").arg(r.layout), wav});
        ASSERT_EQ(source.exitCode, 0) << source.err.toStdString();

        input = dir.filePath("in.dts");
        const Process made = ffmpeg(QStringList{"-i", wav} + r.options + QStringList{input});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        bytes = fileBytes(input);
        ASSERT_GT(bytes.size(), 1000);
        assertFixtureHasItsProperties();
    }

    // The stream is of the kind the row names: its AMODE and LFF.
    void assertFixtureHasItsProperties()
    {
        const SilenceRow& r = GetParam();
        const std::vector<quint32> h = dtsTimingAndLayout(bytes);
        ASSERT_EQ(int(h[2]), r.expectedAmode) << "AMODE";
        ASSERT_EQ(int(h[5]), r.expectedLff) << "LFF";
    }

    QJsonObject target(const QStringList& arguments)
    {
        return infoObject(runCli(QStringList{"--info", "--json"} + arguments).out);
    }

    QTemporaryDir dir;
    QString input;
    QByteArray bytes;
};

TEST_P(DtsSilence, DelayInsertsSilenceOfTheStreamsLayout)
{
    const SilenceRow& r = GetParam();
    const int inserted = -target({"-s", "250", input})["startFrame"].toInt();
    ASSERT_GE(inserted, 5);
    const QString out = dir.filePath("out.dts");
    const Process run = runCli({"-q", "-s", "250", "-o", out, input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(withoutSummary(run.out), "Finished OK!\n");
    const QString log = QString::fromUtf8(fileBytes(dir.filePath("in_log.txt")));
    EXPECT_FALSE(log.contains("no silent frame could be built")) << log;
    // Nothing may happen to the frames.
    for (const char* event : {"Unsynchronized", "Uncomplete", "Crc error"}) EXPECT_FALSE(log.contains(event)) << log;

    // N copies of one silent frame, then the input byte for byte.
    const QByteArray output = fileBytes(out);
    EXPECT_EQ(output.left(4), bytes.left(4));
    ASSERT_EQ((output.size() - bytes.size()) % inserted, 0);
    const auto silentBytes = static_cast<int>((output.size() - bytes.size()) / inserted);
    const QByteArray silent = output.left(silentBytes);
    EXPECT_EQ(output.left(inserted * silentBytes), silent.repeated(inserted));
    EXPECT_EQ(output.mid(inserted * silentBytes), bytes);
    EXPECT_EQ(dtsTimingAndLayout(silent), dtsTimingAndLayout(bytes));
    EXPECT_EQ(int(dtsTimingAndLayout(bytes)[1]) + 1, silentBytes);  // the stream's core frame size

    // ffmpeg with CRC checking on: no error, silence within 1 LSB, then the input's audio.
    const Decoded d = decode(out, r.channels);
    ASSERT_TRUE(d.clean) << d.errors.toStdString();
    const int silentSamples = inserted * r.samplesPerFrame;
    const int peak = peakOfSamples(d, 0, silentSamples);
    EXPECT_LE(peak, 1);
    std::cout << "[silence] " << r.name << ": " << inserted << " frames of " << silentBytes << " bytes, peak " << peak
              << "\n";
    expectInputAfterSilence(decode(input, r.channels).samples, d.samples, d, silentSamples, r.channels);
    // Every decoded frame has the input's channel count and layout.
    expectInputsLayout(input, out, r.channels);

    // The second decoder.
    const DcaDecoded dd =
        dcadec(out, inserted + static_cast<int>(bytes.size()) / int(dtsTimingAndLayout(bytes)[1] + 1), r.channels);
    EXPECT_TRUE(dd.complaints.isEmpty()) << dd.complaints.toStdString();
    EXPECT_EQ(dd.channels, r.channels);
    EXPECT_LE(dd.peak(silentSamples), 1);
    EXPECT_GE(dd.samples.size(), size_t(dd.channels * silentSamples));
}

std::string rowName(const testing::TestParamInfo<SilenceRow>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Streams, DtsSilence, testing::ValuesIn(streamRows), rowName);

// Streams made of nothing but silent frames, for the headers the encoder here does not write (DTS
// frames of other block counts, ASPF, LFF 1, the other AMODEs up to 5 channels, the low sampling
// frequencies, the built-in frames' sizes): both decoders read every frame in the header's layout,
// and every sample is zero. (Neither decodes the AMODEs of 6 to 8 channels.)
TEST(SilentFramesAlone, DtsHeaders)
{
    const struct {
        const char* name;
        int bytes, nblks, amode, sfreq, rate, lff, aspf, cpf;
        int channels;  // as ffmpeg decodes it
    } rows[] = {
        {"blocks256Aspf", 512, 7, 2, 13, 15, 0, 1, 0, 2},
        {"blocks1024Lfe128", 2048, 31, 9, 13, 15, 1, 0, 0, 6},
        {"blocks2048", 4096, 63, 9, 13, 15, 2, 0, 0, 6},
        {"blocks4096Aspf", 8192, 127, 9, 13, 15, 2, 1, 0, 6},
        {"dualMono", 1024, 15, 1, 13, 15, 0, 0, 0, 2},
        {"sumDifference", 1024, 15, 3, 13, 15, 0, 0, 0, 2},
        {"ltRtWithLfe", 1024, 15, 4, 13, 15, 2, 0, 0, 3},
        {"threeFront", 1024, 15, 5, 13, 15, 0, 0, 0, 3},
        {"stereoSurround", 1024, 15, 6, 13, 15, 0, 0, 0, 3},
        {"threeFrontSurround", 1024, 15, 7, 13, 15, 1, 1, 0, 5},
        {"streamWithCrc", 1024, 15, 2, 13, 15, 0, 0, 1, 2},
        {"at24k", 512, 15, 2, 12, 8, 0, 0, 0, 2},
        {"at16k", 512, 15, 0, 2, 5, 0, 0, 0, 1},
        {"at22k", 512, 15, 9, 7, 8, 2, 0, 0, 6},
        {"at11k", 256, 15, 2, 6, 3, 0, 1, 0, 2},
        {"at8k", 256, 15, 2, 1, 2, 0, 0, 0, 2},
        {"at12k", 256, 15, 2, 11, 3, 0, 0, 0, 2},
        {"at32k", 1024, 15, 8, 3, 15, 0, 0, 0, 4},
        {"smallest", 96, 7, 2, 13, 0, 0, 0, 0, 2},
        // The sizes and rates of the built-in 5.1 frames, in other layouts, and in theirs.
        {"stereoAt768", 1006, 15, 2, 13, 15, 0, 1, 0, 2},
        {"quadAt768", 1006, 15, 8, 13, 15, 0, 1, 0, 4},
        {"fivePointZeroAt1536", 2013, 15, 9, 13, 24, 0, 1, 0, 5},
        {"builtIn768", 1006, 15, 9, 13, 15, 2, 1, 0, 6},
        {"builtIn1536", 2013, 15, 9, 13, 24, 2, 1, 0, 6},
    };
    QTemporaryDir dir;
    for (const auto& r : rows) {
        BitStreamWriter w;
        const auto put = [&w](int value, int bits) { w.put(static_cast<quint32>(value), bits); };
        put(0x7FFE8001, 32);         // SYNC
        put(1, 1);                   // FTYPE
        put(31, 5);                  // SHORT
        put(r.cpf, 1);               // CPF
        put(r.nblks, 7);             // NBLKS
        put(r.bytes - 1, 14);        // FSIZE
        put(r.amode, 6);             // AMODE
        put(r.sfreq, 4);             // SFREQ
        put(r.rate, 5);              // RATE
        put(0, 9);                   // MIX .. EXT_AUDIO
        put(r.aspf, 1);              // ASPF
        put(r.lff, 2);               // LFF
        put(1, 1);                   // HFLAG
        if (r.cpf) put(0xABCD, 16);  // HCRC
        put(0, 1);                   // FILTS
        put(7, 4);                   // VERNUM
        put(0, 2);                   // CHIST
        put(0, 3);                   // PCMR
        put(0, 2);                   // SUMF, SUMS
        put(0, 4);                   // DIALNORM
        const std::vector<quint8> frame = dtsSilentFrameFor(readDtsHeader(w.bytes().data(), w.bytes().size()));
        ASSERT_EQ(frame.size(), size_t(r.bytes)) << r.name;
        const QString path = writeFrames(dir, QStringLiteral("%1.dts").arg(r.name), frame, 30);
        const int samples = (r.nblks + 1) * 32;
        const Decoded d = decode(path, r.channels);
        EXPECT_TRUE(d.clean) << r.name << ": " << d.errors.toStdString();
        EXPECT_GE(d.samples.size(), size_t(29 * samples * r.channels)) << r.name;
        EXPECT_EQ(peakOfSamples(d, 0, 30 * samples), 0) << r.name;
        const QStringList layouts = frameLayouts(path);
        ASSERT_FALSE(layouts.isEmpty()) << r.name;
        EXPECT_EQ(layouts.count(layouts[0]), layouts.size()) << r.name;
        EXPECT_EQ(layouts[0].section(',', 0, 0).toInt(), r.channels) << r.name;
        const DcaDecoded dd = dcadec(path, 30, r.channels);
        EXPECT_TRUE(dd.complaints.isEmpty()) << r.name << ": " << dd.complaints.toStdString();
        EXPECT_EQ(dd.samples.size(), size_t(30 * samples * r.channels)) << r.name;
        EXPECT_EQ(dd.peak(30 * samples), 0) << r.name;
    }
}

}  // namespace
