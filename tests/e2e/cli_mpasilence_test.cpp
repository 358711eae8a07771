// SPDX-License-Identifier: GPL-3.0-or-later
// Silence in the stream's own layout for MPEG audio: streams from ffmpeg's mp2 encoder, twolame
// and lame get 250 ms of delay (and, where the frames carry CRC words, one damaged frame
// silenced); ffmpeg and mpg123 then read the output without an error, the inserted frames decode
// to digital silence in the input's channel layout, and the input follows byte for byte. Then
// streams made only of silent frames, for headers no encoder here writes.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <iostream>

#include "formats/mpa.h"
#include "formats/mpasilence.h"
#include "oracle.h"

namespace {

enum class Encoder { Mp2, Twolame, Lame };

struct SilenceRow {
    const char* name;
    Encoder encoder;
    QStringList options;  // bit rate and mode options of the encoder
    int sampleRate;
    const char* layout;  // of the source, as ffmpeg names it
    int channels;
    int samplesPerFrame;
    bool twoNoises;    // two different noises, so that twolame writes joint-stereo frames
    int expectedMode;  // the mode bits most frames must carry (-1: any)
    bool checkedCrc;   // Layer II frames with CRC words, checked by the frame loop
};

void PrintTo(const SilenceRow& r, std::ostream* os)
{
    *os << r.name;
}

const SilenceRow streamRows[] = {
    {"mp2Stereo48k192", Encoder::Mp2, {"-b:a", "192k"}, 48000, "stereo", 2, 1152, false, 0, false},
    {"mp2Mono48k64", Encoder::Mp2, {"-b:a", "64k"}, 48000, "mono", 1, 1152, false, 3, false},
    {"mp2Stereo44k128", Encoder::Mp2, {"-b:a", "128k"}, 44100, "stereo", 2, 1152, false, 0, false},
    {"mp2Mono44k96", Encoder::Mp2, {"-b:a", "96k"}, 44100, "mono", 1, 1152, false, 3, false},
    {"mp2Stereo32k160", Encoder::Mp2, {"-b:a", "160k"}, 32000, "stereo", 2, 1152, false, 0, false},
    {"mp2Mono32k48", Encoder::Mp2, {"-b:a", "48k"}, 32000, "mono", 1, 1152, false, 3, false},

    {"twolameStereo48kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "s", "-b", "192"},
     48000,
     "stereo",
     2,
     1152,
     false,
     0,
     true},
    {"twolameJoint48kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "j", "-b", "128"},
     48000,
     "stereo",
     2,
     1152,
     true,
     1,
     true},
    {"twolameMono48kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "m", "-b", "64"},
     48000,
     "mono",
     1,
     1152,
     false,
     3,
     true},
    {"twolameStereo44kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "s", "-b", "192"},
     44100,
     "stereo",
     2,
     1152,
     false,
     0,
     true},
    {"twolameJoint44kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "j", "-b", "112"},
     44100,
     "stereo",
     2,
     1152,
     true,
     1,
     true},
    {"twolameMono44kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "m", "-b", "48"},
     44100,
     "mono",
     1,
     1152,
     false,
     3,
     true},
    {"twolameStereo32kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "s", "-b", "96"},
     32000,
     "stereo",
     2,
     1152,
     false,
     0,
     true},
    {"twolameJoint32kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "j", "-b", "128"},
     32000,
     "stereo",
     2,
     1152,
     true,
     1,
     true},
    {"twolameMono32kCrc",
     Encoder::Twolame,
     {"--protect", "-m", "m", "-b", "56"},
     32000,
     "mono",
     1,
     1152,
     false,
     3,
     true},
    {"twolameDual44k", Encoder::Twolame, {"-m", "d", "-b", "192"}, 44100, "stereo", 2, 1152, false, 2, false},
    {"twolameJoint48k", Encoder::Twolame, {"-m", "j", "-b", "96"}, 48000, "stereo", 2, 1152, true, 1, false},

    {"lameCbr44k128", Encoder::Lame, {"-b", "128"}, 44100, "stereo", 2, 1152, false, -1, false},
    {"lameCbr48k192", Encoder::Lame, {"-b", "192", "-m", "s"}, 48000, "stereo", 2, 1152, false, 0, false},
    {"lameCbr32k64", Encoder::Lame, {"-b", "64", "--resample", "32"}, 32000, "stereo", 2, 1152, false, -1, false},
    {"lameCbrMono44k64", Encoder::Lame, {"-b", "64", "-m", "m"}, 44100, "mono", 1, 1152, false, 3, false},
    {"lameCbrCrc48k128", Encoder::Lame, {"-b", "128", "-p"}, 48000, "stereo", 2, 1152, false, -1, false},
    {"lameVbr44k", Encoder::Lame, {"-V", "2"}, 44100, "stereo", 2, 1152, true, -1, false},
    {"lameVbr48k", Encoder::Lame, {"-V", "4"}, 48000, "stereo", 2, 1152, true, -1, false},
    {"lameVbr32k", Encoder::Lame, {"-V", "2", "--resample", "32"}, 32000, "stereo", 2, 1152, true, -1, false},
    {"lameVbrMono44k",
     Encoder::Lame,
     {"-V", "5", "-m", "m", "--resample", "44.1"},
     44100,
     "mono",
     1,
     1152,
     false,
     3,
     false},
};

std::vector<qint16> mpg123Samples(const QString& path)
{
    const Process p = runProgram("mpg123", {"-q", "--no-gapless", "-s", path});
    std::vector<qint16> samples(static_cast<size_t>(p.out.size() / 2));
    std::memcpy(samples.data(), p.out.constData(), samples.size() * 2);
    return samples;
}

// mpg123 decodes the whole stream without a word.
QString mpg123Complaints(const QString& path)
{
    const Process p = runProgram("mpg123", {"-q", "-s", path});
    return p.exitCode == 0 ? QString::fromUtf8(p.err) : QStringLiteral("exit %1: %2").arg(p.exitCode).arg(p.err);
}

class MpaSilence : public testing::TestWithParam<SilenceRow> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const SilenceRow& r = GetParam();
        const QString wav = dir.filePath("source.wav");
        const QString rate = QString::number(r.sampleRate);
        const Process source =
            r.twoNoises ? ffmpeg({"-f", "lavfi", "-i", "anoisesrc=seed=1:duration=1:amplitude=0.3:sample_rate=" + rate,
                                  "-f", "lavfi", "-i", "anoisesrc=seed=2:duration=1:amplitude=0.3:sample_rate=" + rate,
                                  "-filter_complex", "amerge=inputs=2", "-ac", QString::number(r.channels), wav})
                        : ffmpeg({"-f", "lavfi", "-i", "sine=frequency=700:duration=1:sample_rate=" + rate, "-af",
                                  QStringLiteral("aformat=channel_layouts=%1").arg(r.layout), wav});
        ASSERT_EQ(source.exitCode, 0) << source.err.toStdString();

        extension = r.encoder == Encoder::Lame ? "mp3" : "mp2";
        input = dir.filePath("in." + extension);
        Process made;
        if (r.encoder == Encoder::Mp2) {
            made = ffmpeg(QStringList{"-i", wav, "-c:a", "mp2"} + r.options + QStringList{input});
        } else {
            made = runProgram(r.encoder == Encoder::Lame ? "lame" : "twolame",
                              QStringList{"--quiet"} + r.options + QStringList{wav, input});
        }
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        bytes = fileBytes(input);
        ASSERT_GT(bytes.size(), 1000);
        assertFixtureHasItsProperties();
    }

    // The stream is of the kind the row names: the mode of most frames, CRC words, and for lame
    // the Info/Xing frame first.
    void assertFixtureHasItsProperties()
    {
        const SilenceRow& r = GetParam();
        // MPEG-1 (ID 1) at the source's rate: lame would resample to a low rate unless told not to.
        ASSERT_EQ(quint8(bytes[1]) & 0x08, 0x08) << "not MPEG-1";
        ASSERT_EQ((QList<int>{44100, 48000, 32000}).indexOf(r.sampleRate), (quint8(bytes[2]) >> 2) & 3);
        if (r.encoder == Encoder::Lame) {
            ASSERT_TRUE(bytes.left(64).contains("Info") || bytes.left(64).contains("Xing"))
                << "lame's first frame holds its Info/Xing tag";
            if (r.options.contains("-p")) {
                ASSERT_EQ(bytes[1] & 1, 0) << "lame -p writes CRC words";
            }
            return;
        }
        for (int at = 0; at + 4 <= bytes.size();) {
            const int length = mpaFrameLength(bytesAt(bytes, at));
            ASSERT_GT(length, 4);
            frames << bytes.mid(at, length);
            at += length;
        }
        ASSERT_EQ(joined(frames, 0, static_cast<int>(frames.size())), bytes);
        const int withMode = static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const QByteArray& f) {
            return (quint8(f[3]) >> 6) == r.expectedMode && (quint8(f[1]) & 1) == (r.checkedCrc ? 0 : 1);
        }));
        ASSERT_GT(withMode, frames.size() / 2) << "the fixture lacks frames of its mode and protection";
    }

    QJsonObject target(const QStringList& arguments)
    {
        return infoObject(runCli(QStringList{"--info", "--json"} + arguments).out);
    }

    // The input's frames decoded on their own, frame for frame: mpg123 without gapless trimming
    // (ffmpeg passes over a first frame whose mode differs from the next ones'), without lame's
    // Info/Xing frame.
    std::vector<qint16> reference()
    {
        const QString path = dir.filePath("reference." + extension);
        writeFile(path, bytes.mid(headerFrameBytes()));
        return mpg123Samples(path);
    }

    // lame's Info/Xing frame: the stream's header, which stays first in the output (rewritten for
    // it, as its own tests check); 0 for streams without one.
    int headerFrameBytes() const { return GetParam().encoder == Encoder::Lame ? mpaFrameLength(bytesAt(bytes)) : 0; }

    QTemporaryDir dir;
    QString extension;
    QString input;
    QByteArray bytes;
    QList<QByteArray> frames;  // Layer II streams
};

TEST_P(MpaSilence, DelayInsertsSilenceOfTheStreamsLayout)
{
    const SilenceRow& r = GetParam();
    const int inserted = -target({"-s", "250", input})["startFrame"].toInt();
    ASSERT_GE(inserted, 5);
    const QString out = dir.filePath("out." + extension);
    const Process run = runCli({"-q", "-s", "250", "-o", out, input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(withoutSummary(run.out), "Finished OK!\n");
    const QString log = QString::fromUtf8(fileBytes(dir.filePath("in_log.txt")));
    EXPECT_FALSE(log.contains("no silent frame could be built")) << log;
    // Variable bit rates log each change; nothing else may happen to the frames.
    for (const char* event : {"Unsynchronized", "Uncomplete", "Crc error"}) EXPECT_FALSE(log.contains(event)) << log;

    // After lame's header frame, N copies of one silent frame, then the input byte for byte. The
    // decoders below read the output without the header frame, as the reference is read.
    const int head = headerFrameBytes();
    const QByteArray whole = fileBytes(out);
    EXPECT_EQ(whole.left(4), bytes.left(4));
    const QByteArray output = whole.mid(head);
    const QByteArray audio = bytes.mid(head);
    if (head > 0) writeFile(out, output);
    ASSERT_EQ((output.size() - audio.size()) % inserted, 0);
    const auto silentBytes = static_cast<int>((output.size() - audio.size()) / inserted);
    const QByteArray silent = output.left(silentBytes);
    EXPECT_EQ(output.left(inserted * silentBytes), silent.repeated(inserted));
    EXPECT_EQ(output.mid(inserted * silentBytes), audio);
    QByteArray header = audio.left(4);
    header[2] = static_cast<char>(header[2] & ~0x02);  // padding_bit: the nominal length
    // A variable-rate stream (a Xing tag) is silenced at its lowest bit rate: bitrate_index 1.
    if (bytes.left(64).contains("Xing")) header[2] = static_cast<char>((header[2] & 0x0F) | 0x10);
    EXPECT_EQ(silent.left(4), header);

    // ffmpeg with CRC checking on: no error, silence within 1 LSB, then the input's audio.
    const Decoded d = decode(out, r.channels);
    ASSERT_TRUE(d.clean) << d.errors.toStdString();
    const int silentSamples = inserted * r.samplesPerFrame;
    const int peak = peakOfSamples(d, 0, silentSamples);
    EXPECT_LE(peak, 1);
    std::cout << "[silence] " << r.name << ": " << inserted << " frames of " << silentBytes << " bytes, peak " << peak
              << "\n";
    expectInputAfterSilence(reference(), mpg123Samples(out), d, silentSamples, r.channels);
    // Every decoded frame has the input's channel count and layout.
    expectInputsLayout(input, out, r.channels);

    // The second decoder.
    EXPECT_EQ(mpg123Complaints(out), "");
}

// A damaged frame in SILENCED mode gives way to the silent frame: the stream still decodes with
// CRC checking on, and the frame's samples past the synthesis filter's memory of the one before
// are silent.
using MpaSilenceWithCrc = MpaSilence;

TEST_P(MpaSilenceWithCrc, DamagedFrameIsSilenced)
{
    const SilenceRow& r = GetParam();
    constexpr int at = 20;
    QList<QByteArray> damagedFrames = frames;
    damagedFrames[at][7] = static_cast<char>(damagedFrames[at][7] ^ 0x10);  // an allocation field
    const QString damaged = dir.filePath("damaged.mp2");
    writeFile(damaged, joined(damagedFrames, 0, static_cast<int>(damagedFrames.size())));
    ASSERT_FALSE(decode(damaged, r.channels).clean) << "the oracle accepted a damaged frame";

    const int inserted = -target({"-s", "250", damaged})["startFrame"].toInt();
    const QString out = dir.filePath("out.mp2");
    const Process run = runCli({"-q", "-s", "250", "--crc", "silence", "-o", out, damaged});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString log = QString::fromUtf8(fileBytes(dir.filePath("damaged_log.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Frame#= %1.  Crc error SILENCED").arg(at + 1))) << log;

    const QByteArray output = fileBytes(out);
    QByteArray header = frames[0].left(4);
    header[2] = static_cast<char>(header[2] & ~0x02);
    ASSERT_TRUE(output.startsWith(header));
    const auto silentBytes = static_cast<int>((output.size() - bytes.size() + frames[at].size()) / (inserted + 1));
    const QByteArray silent = output.left(silentBytes);
    EXPECT_EQ(output, silent.repeated(inserted) + joined(frames, 0, at) + silent +
                          joined(frames, at + 1, static_cast<int>(frames.size()) - at - 1));

    const Decoded d = decode(out, r.channels);
    ASSERT_TRUE(d.clean) << d.errors.toStdString();
    EXPECT_EQ(mpg123Complaints(out), "");
    const int frameStart = (inserted + at) * r.samplesPerFrame;
    const int peak = peakOfSamples(d, frameStart + 512, r.samplesPerFrame - 512);
    EXPECT_LE(peak, 1);
    std::cout << "[silence] " << r.name << " silenced frame: peak " << peak << " past its first 512 samples\n";
}

std::string rowName(const testing::TestParamInfo<SilenceRow>& info)
{
    return info.param.name;
}

std::vector<SilenceRow> rowsWithCheckedCrc()
{
    std::vector<SilenceRow> crcRows;
    std::copy_if(std::begin(streamRows), std::end(streamRows), std::back_inserter(crcRows),
                 [](const SilenceRow& r) { return r.checkedCrc; });
    return crcRows;
}

INSTANTIATE_TEST_SUITE_P(Streams, MpaSilence, testing::ValuesIn(streamRows), rowName);
INSTANTIATE_TEST_SUITE_P(Streams, MpaSilenceWithCrc, testing::ValuesIn(rowsWithCheckedCrc()), rowName);

// Streams made of nothing but silent frames, for the headers the encoders here do not write (the
// low sampling frequencies, Layer I, CRC words in Layers I and III): both decoders read every
// frame in the header's layout, and every sample is zero.
TEST(SilentFramesAlone, MpegHeaders)
{
    const struct {
        const char* name;
        quint8 header[4];
        int channels, samplesPerFrame;
    } rows[] = {
        {"mpeg1Layer1StereoCrc48k", {0xFF, 0xFE, 0xC4, 0x04}, 2, 384},
        {"mpeg1Layer1JointPadded44k", {0xFF, 0xFF, 0x82, 0x54}, 2, 384},
        {"mpeg1Layer1Mono32k", {0xFF, 0xFE, 0x48, 0xC0}, 1, 384},
        {"mpeg1Layer3StereoCrc44k", {0xFF, 0xFA, 0x92, 0x04}, 2, 1152},
        {"mpeg1Layer3MonoCrc32k", {0xFF, 0xFA, 0x58, 0xC4}, 1, 1152},
        {"mpeg2Layer3StereoCrc24k", {0xFF, 0xF2, 0x84, 0x04}, 2, 576},
        {"mpeg2Layer3JointPadded22k", {0xFF, 0xF3, 0x82, 0x64}, 2, 576},
        {"mpeg2Layer3MonoCrc16k", {0xFF, 0xF2, 0x18, 0xC4}, 1, 576},
        {"mpeg2Layer2StereoCrc24k", {0xFF, 0xF4, 0x84, 0x04}, 2, 1152},
        {"mpeg2Layer2JointCrc22k", {0xFF, 0xF4, 0x62, 0x44}, 2, 1152},
        {"mpeg2Layer2MonoCrc16k", {0xFF, 0xF4, 0x48, 0xC4}, 1, 1152},
        {"mpeg2Layer1StereoCrc24k", {0xFF, 0xF6, 0xA4, 0x04}, 2, 384},
        {"mpeg25Layer3MonoCrc8k", {0xFF, 0xE2, 0x18, 0xC4}, 1, 576},
        {"mpeg25Layer3StereoCrc11k", {0xFF, 0xE2, 0x80, 0x04}, 2, 576},
        {"mpeg25Layer3JointPadded12k", {0xFF, 0xE3, 0x46, 0x74}, 2, 576},
    };
    QTemporaryDir dir;
    for (const auto& r : rows) {
        const std::vector<quint8> frame = buildMpaSilentFrame(r.header, 4);
        ASSERT_FALSE(frame.empty()) << r.name;
        const QString path = writeFrames(dir, QStringLiteral("%1.mp3").arg(r.name), frame, 30);
        const Decoded d = decode(path, r.channels);
        EXPECT_TRUE(d.clean) << r.name << ": " << d.errors.toStdString();
        // ffmpeg's parser holds back the first frame of a stream whose frames all look alike.
        EXPECT_GE(d.samples.size(), size_t(29 * r.samplesPerFrame * r.channels)) << r.name;
        EXPECT_EQ(peakOfSamples(d, 0, 30 * r.samplesPerFrame), 0) << r.name;
        const QStringList layouts = frameLayouts(path);
        ASSERT_FALSE(layouts.isEmpty()) << r.name;
        EXPECT_EQ(layouts.count(layouts[0]), layouts.size()) << r.name;
        EXPECT_EQ(layouts[0].section(',', 0, 0).toInt(), r.channels) << r.name;
        EXPECT_EQ(mpg123Complaints(path), "") << r.name;
    }
}

}  // namespace
