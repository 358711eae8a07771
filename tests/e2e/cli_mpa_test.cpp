// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG audio from twolame (Layer II with CRC words) and lame (Layer III with ID3 tags), MPEG-1 and
// the low sampling frequencies of MPEG-2 and MPEG-2.5, and free format, run through halvora-cli
// and checked by ffmpeg's decoder with CRC checking on and by mpg123; and the 28 built-in silent
// Layer II frames, each decoded on its own.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "formats/mpa.h"
#include "formats/mpasilence.h"
#include "oracle.h"

namespace {

class Mpa : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Three seconds of two different noises, or of one tone, as a WAV (48 kHz unless asked).
    QString wav(const QString& name, bool twoNoises, int channels = 2, int rate = 48000)
    {
        const QString path = dir.filePath(name);
        const QString r = QString::number(rate);
        const Process made =
            twoNoises ? ffmpeg({"-f", "lavfi", "-i", "anoisesrc=seed=1:duration=3:amplitude=0.3:sample_rate=" + r, "-f",
                                "lavfi", "-i", "anoisesrc=seed=2:duration=3:amplitude=0.3:sample_rate=" + r,
                                "-filter_complex", "amerge=inputs=2", path})
                      : ffmpeg({"-f", "lavfi", "-i", "sine=frequency=800:duration=3:sample_rate=" + r, "-ac",
                                QString::number(channels), path});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        return path;
    }

    QJsonObject info(const QString& path) { return infoObject(runCli({"--info", "--json", path}).out); }

    QTemporaryDir dir;
};

int modeOf(const QByteArray& frame)
{
    return static_cast<quint8>(frame[3]) >> 6;
}

TEST_F(Mpa, ProtectedLayer2InEveryMode)
{
    const struct {
        const char* name;
        const char* mode;
        const char* bitrate;
        bool twoNoises;
        int channels, modeBits;
    } rows[] = {
        {"single", "m", "96", false, 1, 3}, {"stereo", "s", "192", false, 2, 0}, {"joint", "j", "128", true, 2, 1}};
    for (const auto& r : rows) {
        const QString source = wav(QStringLiteral("%1.wav").arg(r.name), r.twoNoises, r.channels);
        const QString input = dir.filePath(QStringLiteral("%1.mp2").arg(r.name));
        const Process made =
            runProgram("twolame", {"--quiet", "--protect", "--mode", r.mode, "-b", r.bitrate, source, input});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QList<QByteArray> frames = framesOf(input);
        ASSERT_GT(frames.size(), 100);
        const int withMode = static_cast<int>(std::count_if(frames.begin(), frames.end(), [&](const QByteArray& f) {
            return modeOf(f) == r.modeBits && (static_cast<quint8>(f[1]) & 1) == 0;
        }));
        ASSERT_GT(withMode, frames.size() / 2) << r.name << ": the fixture lacks protected frames of its mode";
        ASSERT_TRUE(decode(input, r.channels).clean);

        // Every CRC word verifies: the default mode (silence) changes nothing.
        EXPECT_EQ(info(input)["crcPresent"].toBool(), true);
        Process run = runCli({"-q", "-s", "0", "-o", dir.filePath("same.mp2"), input});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(fileBytes(dir.filePath("same.mp2")), fileBytes(input)) << r.name;
        const QString logPath = dir.filePath(QStringLiteral("%1_log.txt").arg(r.name));
        EXPECT_TRUE(fileBytes(logPath).contains("Number of Errors= 0\n")) << r.name;

        // A damaged allocation field in frame 30 of the mode asked for.
        int at = 30;
        while (modeOf(frames[at]) != r.modeBits) ++at;
        QList<QByteArray> damagedFrames = frames;
        damagedFrames[at][7] = static_cast<char>(damagedFrames[at][7] ^ 0x10);
        const QString damaged = dir.filePath(QStringLiteral("%1 damaged.mp2").arg(r.name));
        writeFile(damaged, joined(damagedFrames, 0, frames.size()));
        ASSERT_FALSE(decode(damaged, r.channels).clean) << "the oracle accepted a damaged Layer II frame";
        for (const char* mode : {"ignore", "fix", "silence", "skip"}) {
            const QString out = dir.filePath(QStringLiteral("out_%1.mp2").arg(mode));
            run = runCli({"-q", "-s", "0", "--crc", mode, "-o", out, damaged});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(decode(out, r.channels).clean, QByteArray(mode) != "ignore") << r.name << " " << mode;
            const QByteArray bytes = fileBytes(out);
            EXPECT_TRUE(bytes.startsWith(joined(frames, 0, at))) << r.name << " " << mode;
            EXPECT_TRUE(bytes.endsWith(joined(frames, at + 1, frames.size()))) << r.name << " " << mode;
            EXPECT_EQ(bytes.size(), fileBytes(input).size() - (QByteArray(mode) == "skip" ? frames[at].size() : 0))
                << r.name << " " << mode;
            const QString log =
                QString::fromUtf8(fileBytes(dir.filePath(QStringLiteral("%1 damaged_log.txt").arg(r.name))));
            EXPECT_TRUE(log.contains(QStringLiteral("Frame#= %1.  Crc error ").arg(at + 1))) << log;
        }
    }
}

TEST_F(Mpa, Layer3WithTagsAndCoverArt)
{
    // A cover whose compressed bytes hold pairs that look like a sync word.
    const QString cover = dir.filePath("cover.png");
    ASSERT_EQ(
        ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=160x160,geq=random(1)*255:random(2)*255:128", "-frames:v", "1", cover})
            .exitCode,
        0);
    const QByteArray art = fileBytes(cover);
    int falseSyncs = 0;
    for (int i = 0; i + 1 < art.size(); ++i)
        if (static_cast<quint8>(art[i]) == 0xFF && (static_cast<quint8>(art[i + 1]) & 0xF0) == 0xF0) ++falseSyncs;
    ASSERT_GT(falseSyncs, 0) << "the fixture's cover holds no false sync word";

    const QString input = dir.filePath("song delay 100ms.mp3");
    const Process made = runProgram(
        "lame", {"--quiet", "-b", "128", "--ti", cover, "--tt", "Title", "--add-id3v2", wav("tone.wav", false), input});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    const QByteArray bytes = fileBytes(input);
    ASSERT_TRUE(bytes.startsWith("ID3"));
    ASSERT_TRUE(bytes.right(128).startsWith("TAG"));
    const qint64 tagSize =
        10 + ((qint64(bytes[6]) << 21) | (qint64(bytes[7]) << 14) | (qint64(bytes[8]) << 7) | bytes[9]);
    const QByteArray frames = bytes.mid(tagSize, bytes.size() - tagSize - 128);
    // lame's first frame holds its Info tag: the stream's header, not audio.
    ASSERT_EQ(frames.mid(36, 4), "Info");
    const QByteArray header = frames.left(384), audio = frames.mid(384);

    const QJsonObject o = info(input);
    EXPECT_EQ(o["format"].toString(), "mpeg 1 layer 3");
    EXPECT_EQ(o["bitRate"].toInt(), 128000);
    EXPECT_EQ(o["fileSizeBytes"].toInt(), bytes.size());
    EXPECT_EQ(o["frames"].toInt(), audio.size() / 384);

    const Process run = runCli({"-q", input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray out = fileBytes(dir.filePath("song delay 100ms_fixed.mp3"));
    // 100 ms: 4 silent frames of 24 ms with the first audio frame's header (side information and
    // main data all zero), between the header frame and the audio.
    EXPECT_EQ(out.left(tagSize), bytes.left(tagSize));
    EXPECT_EQ(out.mid(tagSize, 40), header.left(40));
    const QByteArray silent = out.mid(static_cast<int>(tagSize) + 384, 384);
    EXPECT_EQ(silent.left(4), audio.left(4));
    EXPECT_EQ(silent.mid(4), QByteArray(380, '\0'));
    EXPECT_EQ(out.mid(tagSize + 384), silent.repeated(4) + audio + bytes.right(128));
    const QString log = QString::fromUtf8(fileBytes(dir.filePath("song delay 100ms_log.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("ID3v2 tag of %1 bytes copied.\n").arg(tagSize))) << log;
    EXPECT_TRUE(log.contains("ID3v1 tag of 128 bytes copied.\n")) << log;
    EXPECT_TRUE(log.contains("Number of Errors= 0\n")) << log;
    EXPECT_TRUE(decode(dir.filePath("song delay 100ms_fixed.mp3")).clean);
}

// A stream whose Xing frame announces a variable bit rate changes it without an event; the same
// frames without that frame log each change.
TEST_F(Mpa, VariableBitRateLogsEachChangeUnlessAnnounced)
{
    const QString input = dir.filePath("vbr.mp3");
    ASSERT_EQ(runProgram("lame", {"--quiet", "-V", "2", wav("noise.wav", true), input}).exitCode, 0);
    const QByteArray bytes = fileBytes(input);
    ASSERT_EQ(bytes.mid(36, 4), "Xing");
    const QList<QByteArray> frames = framesOf(input);
    const QString bare = dir.filePath("bare.mp3");
    writeFile(bare, joined(frames, 0, frames.size()));

    for (const QString& path : {input, bare}) {
        const Process run = runCli({"-q", "-s", "0", "-o", dir.filePath("out.mp3"), path});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(fileBytes(dir.filePath("out.mp3")), fileBytes(path));
        const QString log =
            QString::fromUtf8(fileBytes(path == input ? dir.filePath("vbr_log.txt") : dir.filePath("bare_log.txt")));
        const int changes = static_cast<int>(log.count("Some basic parameters changed between Frame #"));
        if (path == input) {
            EXPECT_EQ(changes, 0) << log;
            EXPECT_TRUE(log.contains("Number of Errors= 0\n")) << log;
        } else {
            EXPECT_GT(changes, 5) << log;
        }
        EXPECT_TRUE(decode(dir.filePath("out.mp3")).clean);
    }
}

// Each built-in silent frame passes ffmpeg's Layer II CRC check and decodes to digital silence.
TEST_F(Mpa, TheSilentFramesDecodeToSilence)
{
    for (int rate : {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}) {
        for (const bool single : {true, false}) {
            const QByteArray frame(reinterpret_cast<const char*>(mpaSilentFrame(rate, single)), 3 * rate);
            const QString path = dir.filePath(QStringLiteral("silence%1%2.mp2").arg(rate).arg(single ? "m" : "s"));
            writeFile(path, frame.repeated(20));
            const Decoded d = decode(path, single ? 1 : 2);
            EXPECT_TRUE(d.clean) << rate << " " << single << ": " << d.errors;
            EXPECT_EQ(d.samples.size(), size_t(20 * 1152 * (single ? 1 : 2))) << rate << " " << single;
            EXPECT_EQ(peakOfSamples(d, 0, 20 * 1152), 0) << rate << " " << single;
        }
    }
}

// mpg123 decodes what ffmpeg cannot (free format); a stream passes when it says nothing.
struct Mpg123 {
    bool clean = false;
    QString errors;
    qint64 samples = 0;  // per channel
};
Mpg123 mpg123(const QString& path, int channels)
{
    const Process p = runProgram("mpg123", {"-q", "-s", path});
    return {p.exitCode == 0 && p.err.isEmpty(), QString::fromUtf8(p.err), p.out.size() / 2 / channels};
}

// The version bits of a frame header: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5.
int versionOf(const QByteArray& frame)
{
    return (static_cast<quint8>(frame[1]) >> 3) & 3;
}

// The low sampling frequencies, for each layer and mode, with and without CRC words: the figures
// from the version's tables, a delay of whole frames of the stream's own length that decodes
// cleanly, the input's frames after the inserted ones, and a negative delay.
TEST_F(Mpa, LowSamplingFrequencies)
{
    const struct {
        const char* name;
        const char* program;
        QStringList arguments;
        int rate;  // of the WAV fed to the encoder, and of the stream it makes
        int channels;
        bool twoNoises;
        int version, modeBits, samplesPerFrame;
        bool crc;
    } rows[] = {
        {"layer2Mono16k", "twolame", {"-m", "m", "-b", "32", "--protect"}, 16000, 1, false, 2, 3, 1152, true},
        {"layer2Stereo24k", "twolame", {"-m", "s", "-b", "64", "--protect"}, 24000, 2, false, 2, 0, 1152, true},
        {"layer2Joint22k", "twolame", {"-m", "j", "-b", "64", "--protect"}, 22050, 2, true, 2, 1, 1152, true},
        {"layer2Stereo22kNoCrc", "twolame", {"-m", "s", "-b", "64"}, 22050, 2, false, 2, 0, 1152, false},
        {"layer3Mono22k", "lame", {"-m", "m", "-b", "32"}, 22050, 1, false, 2, 3, 576, false},
        {"layer3Joint24kCrc", "lame", {"-m", "j", "-b", "64", "-p"}, 24000, 2, true, 2, 1, 576, true},
        {"layer3Stereo16k", "lame", {"-m", "s", "-b", "48"}, 16000, 2, false, 2, 0, 576, false},
        {"layer3Mono8k", "lame", {"-m", "m", "-b", "16"}, 8000, 1, false, 0, 3, 576, false},
        {"layer3Joint11k", "lame", {"-m", "j", "-b", "32"}, 11025, 2, true, 0, 1, 576, false},
        {"layer3Stereo12kCrc", "lame", {"-m", "s", "-b", "32", "-p"}, 12000, 2, false, 0, 0, 576, true},
    };
    for (const auto& r : rows) {
        const QString source = wav(QStringLiteral("%1.wav").arg(r.name), r.twoNoises, r.channels, r.rate);
        const QString extension = QLatin1String(r.program) == "lame" ? "mp3" : "mp2";
        const QString input = dir.filePath(QStringLiteral("%1.%2").arg(r.name, extension));
        const Process made = runProgram(r.program, QStringList{"--quiet"} + r.arguments + QStringList{source, input});
        ASSERT_EQ(made.exitCode, 0) << r.name << made.err.toStdString();
        // The fixture: frames of the version, mode and protection asked for (lame's Info frame is
        // not among ffprobe's packets).
        const QList<QByteArray> frames = framesOf(input);
        ASSERT_GT(frames.size(), 30) << r.name;
        ASSERT_EQ(versionOf(frames[0]), r.version) << r.name;
        ASSERT_EQ((static_cast<quint8>(frames[0][1]) & 1) == 0, r.crc) << r.name;
        ASSERT_TRUE(
            std::any_of(frames.begin(), frames.end(), [&](const QByteArray& f) { return modeOf(f) == r.modeBits; }))
            << r.name << ": no frame of the mode";
        ASSERT_TRUE(decode(input, r.channels).clean) << r.name;
        const qint64 inputSamples = static_cast<qint64>(decode(input, r.channels).samples.size()) / r.channels;

        const QJsonObject o = info(input);
        EXPECT_EQ(o["sampleRate"].toInt(), r.rate) << r.name;
        EXPECT_DOUBLE_EQ(o["frameDurationMs"].toDouble(), r.samplesPerFrame * 1000.0 / r.rate) << r.name;
        EXPECT_EQ(o["format"].toString(), QStringLiteral("mpeg %1 layer %2")
                                              .arg(r.version == 2 ? "2" : "2.5")
                                              .arg(QLatin1String(r.program) == "lame" ? 3 : 2))
            << r.name;
        EXPECT_EQ(o["crcPresent"].toBool(), r.crc) << r.name;
        EXPECT_EQ(o["frames"].toInt(), frames.size()) << r.name;

        const QString out = dir.filePath(QStringLiteral("out.%1").arg(extension));
        const QString logPath = dir.filePath(QStringLiteral("%1_log.txt").arg(r.name));
        Process run = runCli({"-q", "-s", "0", "-o", out, input});
        ASSERT_EQ(run.exitCode, 0) << r.name << run.err.toStdString();
        EXPECT_EQ(fileBytes(out), fileBytes(input)) << r.name;
        EXPECT_TRUE(fileBytes(logPath).contains("Number of Errors= 0\n")) << r.name;

        // 250 ms of delay: whole frames of this stream's duration, then the input's frames.
        const int inserted = qRound(250.0 * r.rate / r.samplesPerFrame / 1000.0);
        run = runCli({"-q", "-s", "250", "-o", out, input});
        ASSERT_EQ(run.exitCode, 0) << r.name << run.err.toStdString();
        Decoded d = decode(out, r.channels);
        EXPECT_TRUE(d.clean) << r.name << ": " << d.errors;
        EXPECT_EQ(qint64(d.samples.size()) / r.channels, inputSamples + inserted * r.samplesPerFrame) << r.name;
        const Mpg123 m = mpg123(out, r.channels);
        EXPECT_TRUE(m.clean) << r.name << ": " << m.errors;
        EXPECT_TRUE(fileBytes(out).endsWith(joined(frames, 0, frames.size()))) << r.name;
        EXPECT_EQ(framesOf(out).size(), frames.size() + inserted) << r.name;
        const QString log = QString::fromUtf8(fileBytes(logPath));
        EXPECT_TRUE(log.contains("Number of Errors= 0\n")) << r.name << log;

        // A second off the start.
        run = runCli({"-q", "-s", "-1000", "-o", out, input});
        ASSERT_EQ(run.exitCode, 0) << r.name << run.err.toStdString();
        d = decode(out, r.channels);
        EXPECT_TRUE(d.clean) << r.name << ": " << d.errors;
        EXPECT_TRUE(mpg123(out, r.channels).clean) << r.name;
        const int removed = qRound(1000.0 * r.rate / r.samplesPerFrame / 1000.0);
        EXPECT_NEAR(static_cast<double>(framesOf(out).size()), static_cast<double>(frames.size() - removed), 1)
            << r.name;  // a seek inside a frame costs one
    }
}

// Free format: twolame and lame write it here; ffmpeg decodes neither, mpg123 both.
TEST_F(Mpa, FreeFormat)
{
    const struct {
        const char* name;
        const char* program;
        QStringList arguments;
        int samplesPerFrame;
    } rows[] = {
        {"layer2", "twolame", {"--freeformat", "-b", "400"}, 1152},
        {"layer3", "lame", {"--freeformat", "-b", "400"}, 1152},
    };
    const QString source = wav("tone44.wav", false, 2, 44100);
    for (const auto& r : rows) {
        const QString input = dir.filePath(QStringLiteral("%1.mp3").arg(r.name));
        const Process made = runProgram(r.program, QStringList{"--quiet"} + r.arguments + QStringList{source, input});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QByteArray bytes = fileBytes(input);
        ASSERT_EQ(static_cast<quint8>(bytes[2]) >> 4, 0) << r.name << ": not free format";
        const Mpg123 in = mpg123(input, 2);
        ASSERT_TRUE(in.clean) << in.errors;

        const QJsonObject o = info(input);
        EXPECT_EQ(o["format"].toString(), QLatin1String(r.program) == "lame" ? "mpeg 1 layer 3" : "mpeg 1 layer 2");
        EXPECT_NEAR(o["measuredBitRate"].toDouble(), 400000, 3000) << r.name;
        EXPECT_DOUBLE_EQ(o["frameDurationMs"].toDouble(), 1152000.0 / 44100) << r.name;

        const QString out = dir.filePath("out.mp3");
        Process run = runCli({"-q", "-s", "0", "-o", out, input});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(fileBytes(out), bytes) << r.name;
        const QString logPath = dir.filePath(QStringLiteral("%1_log.txt").arg(r.name));
        EXPECT_TRUE(fileBytes(logPath).contains("Number of Errors= 0\n")) << r.name;

        for (const char* delay : {"250", "-1000"}) {
            run = runCli({"-q", "-s", delay, "-o", out, input});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const Mpg123 m = mpg123(out, 2);
            EXPECT_TRUE(m.clean) << r.name << " " << delay << ": " << m.errors;
            const qint64 frames = qRound(std::abs(QByteArray(delay).toInt()) / (1152000.0 / 44100));
            EXPECT_NEAR(static_cast<double>(m.samples),
                        static_cast<double>(in.samples + (delay[0] == '-' ? -frames : frames) * r.samplesPerFrame),
                        r.samplesPerFrame)
                << r.name << " " << delay;
            // Padded frames alternate with others: a start seek by the nominal length may land inside one.
            if (delay[0] != '-') {
                EXPECT_TRUE(fileBytes(logPath).contains("Number of Errors= 0\n")) << r.name;
            }
        }
    }
}

}  // namespace
