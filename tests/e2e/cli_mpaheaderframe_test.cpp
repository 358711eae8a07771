// SPDX-License-Identifier: GPL-3.0-or-later
// lame's CBR and VBR files with their Info/Xing frame and LAME tag, through halvora-cli: the header
// frame must tell the output's story to ffprobe (duration from the frame count), to ffmpeg's
// gapless decoding (encoder delay and end padding) and to mpg123, and its CRCs must verify.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "oracle.h"

namespace {

quint32 be32(const QByteArray& b, int at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
           quint32(quint8(b[at + 3]));
}

// CRC-16/ARC bit by bit, as the LAME tag defines its music CRC and tag CRC.
quint16 arc(const QByteArray& b)
{
    quint16 crc = 0;
    for (const char c : b) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// The header frame of a file without ID3 tags, MPEG-1 stereo: the Xing tag 36 bytes in, every
// field present, the LAME tag after them.
struct HeaderFrame {
    QByteArray word;
    quint32 frames = 0, bytes = 0;
    QByteArray toc;
    int delay = 0, padding = 0;
    quint32 musicLength = 0;
    bool musicCrcHolds = false, tagCrcHolds = false;
};
HeaderFrame headerFrameOf(const QByteArray& file, int frameLength)
{
    HeaderFrame h;
    h.word = file.mid(36, 4);
    h.frames = be32(file, 44);
    h.bytes = be32(file, 48);
    h.toc = file.mid(52, 100);
    const int lame = 156;
    h.delay = (quint8(file[lame + 21]) << 4) | (quint8(file[lame + 22]) >> 4);
    h.padding = ((quint8(file[lame + 22]) & 0xF) << 8) | quint8(file[lame + 23]);
    h.musicLength = be32(file, lame + 28);
    h.musicCrcHolds = int(be32(file, lame + 30) & 0xFFFF) == arc(file.mid(frameLength));
    h.tagCrcHolds = int(be32(file, lame + 32) & 0xFFFF) == arc(file.left(lame + 34));
    return h;
}

double probedDuration(const QString& path)
{
    return runProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path})
        .out.trimmed()
        .toDouble();
}

class Mpa3HeaderFrame : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

TEST_F(Mpa3HeaderFrame, ToldTheTruthAfterEveryChange)
{
    const QString source = dir.filePath("noise.wav");
    ASSERT_EQ(
        ffmpeg({"-f", "lavfi", "-i", "anoisesrc=seed=1:duration=4:amplitude=0.3:sample_rate=44100", "-f", "lavfi", "-i",
                "sine=frequency=500:duration=4:sample_rate=44100", "-filter_complex", "amerge=inputs=2", source})
            .exitCode,
        0);
    constexpr int spf = 1152;
    constexpr double frameMs = 1152000.0 / 44100;
    const struct {
        const char* name;
        QStringList lame;
        const char* word;
    } files[] = {{"cbr", {"-b", "128"}, "Info"}, {"vbr", {"-V", "2"}, "Xing"}};
    const struct {
        const char* name;
        QStringList arguments;
        int inserted, removedAtStart, removedAtEnd;  // frames, from the target
        bool endsWithLastFrame;
    } rows[] = {
        {"delay", {"-s", "250"}, 10, 0, 0, true},
        {"negativeDelay", {"-s", "-1000"}, 0, 38, 0, true},
        {"cut", {"--cut", "500:2000"}, 0, 19, -1, false},  // to 2000 ms: frame 77 is the last kept
        {"endDelay", {"-e", "500"}, 0, 0, 19, false},
    };
    for (const auto& f : files) {
        const QString input = dir.filePath(QStringLiteral("%1.mp3").arg(f.name));
        ASSERT_EQ(runProgram("lame", QStringList{"--quiet"} + f.lame + QStringList{source, input}).exitCode, 0);
        const QByteArray in = fileBytes(input);
        const QList<QByteArray> inFrames = framesOf(input);
        const int inHeader = static_cast<int>(in.indexOf(inFrames.first()));  // the Info/Xing frame before it
        const HeaderFrame inTag = headerFrameOf(in, inHeader);
        ASSERT_EQ(inTag.word, f.word) << f.name;
        ASSERT_EQ(inTag.frames, quint32(inFrames.size())) << f.name;
        ASSERT_TRUE(inTag.musicCrcHolds && inTag.tagCrcHolds) << f.name;
        ASSERT_GT(inTag.padding, 0) << f.name;
        const Decoded inDecoded = decode(input);
        ASSERT_TRUE(inDecoded.clean);
        const qint64 inSamples = static_cast<qint64>(inDecoded.samples.size()) / 2;

        // Unchanged: the same bytes, no event.
        const QString same = dir.filePath("same.mp3");
        const QString logPath = dir.filePath(QStringLiteral("%1_log.txt").arg(f.name));
        ASSERT_EQ(runCli({"-q", "-s", "0", "-o", same, input}).exitCode, 0);
        EXPECT_EQ(fileBytes(same), in) << f.name;
        const QString log = QString::fromUtf8(fileBytes(logPath));
        EXPECT_TRUE(log.contains(QStringLiteral("%1 header frame of %2 bytes copied.\n").arg(f.word).arg(inHeader)))
            << log;
        EXPECT_FALSE(log.contains("Time ")) << f.name << ": " << log.count("Time ") << " events";

        for (const auto& r : rows) {
            const QString out = dir.filePath(QStringLiteral("%1-%2.mp3").arg(f.name, r.name));
            const Process run = runCli(QStringList{"-q"} + r.arguments + QStringList{"-o", out, input});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const QString runLog = QString::fromUtf8(fileBytes(logPath));
            const QByteArray bytes = fileBytes(out);
            const QList<QByteArray> frames = framesOf(out);
            const QString what = QStringLiteral("%1 %2").arg(f.name, r.name);

            // Both decoders take it without a word.
            const Decoded d = decode(out);
            EXPECT_TRUE(d.clean) << what.toStdString() << ": " << d.errors;
            const Process m = runProgram("mpg123", {"-q", "-s", out});
            EXPECT_TRUE(m.exitCode == 0 && m.err.isEmpty()) << what.toStdString() << ": " << m.err.toStdString();

            // The frame count the header frame gives is the frames that follow it, as many as the
            // target asks for. A start seek goes by the nominal frame length: in a CBR stream it
            // may land inside a padded frame and lose that one to the resync, in a VBR stream
            // (the average length) a few frames off.
            const HeaderFrame tag = headerFrameOf(bytes, inHeader);
            EXPECT_EQ(tag.word, f.word) << what.toStdString();
            EXPECT_EQ(tag.frames, quint32(frames.size())) << what.toStdString();
            EXPECT_TRUE(runLog.contains(QStringLiteral("Number of written frames = %1\n").arg(frames.size())));
            const int kept = r.removedAtEnd >= 0 ? static_cast<int>(inFrames.size()) - r.removedAtStart - r.removedAtEnd
                                                 : static_cast<int>(std::lround(2000 / frameMs)) - r.removedAtStart;
            const bool resynchronised = runLog.contains("Unsynchronized frame");
            if (QByteArray(f.word) == "Info" || r.removedAtStart == 0) {
                EXPECT_EQ(frames.size(), r.inserted + kept - (resynchronised ? 1 : 0)) << what.toStdString() << runLog;
            } else {
                EXPECT_NEAR(static_cast<double>(frames.size()), r.inserted + kept, 3) << what.toStdString() << runLog;
            }
            EXPECT_EQ(tag.bytes, quint32(bytes.size())) << what.toStdString();
            EXPECT_EQ(tag.musicLength, quint32(bytes.size())) << what.toStdString();
            EXPECT_TRUE(tag.musicCrcHolds) << what.toStdString();
            EXPECT_TRUE(tag.tagCrcHolds) << what.toStdString();
            EXPECT_EQ(tag.delay, inTag.delay) << what.toStdString();
            EXPECT_EQ(tag.padding, r.endsWithLastFrame ? inTag.padding : 0) << what.toStdString();

            // The seek table: entry i points at the frame at i % of the play time, from the first
            // audio frame, in 256ths of the byte count.
            std::vector<qint64> offsets{0};
            for (const QByteArray& frame : frames) offsets.push_back(offsets.back() + frame.size());
            EXPECT_EQ(inHeader + offsets.back(), bytes.size()) << what.toStdString();
            for (int i = 0; i < 100; ++i) {
                const qint64 offset = offsets[static_cast<size_t>(qint64(i) * frames.size() / 100)];
                EXPECT_EQ(quint8(tag.toc[i]), std::min<qint64>(255, offset * 256 / tag.bytes))
                    << what.toStdString() << " entry " << i;
            }

            // ffprobe's duration comes from the frame count; the decoded samples (gapless, as
            // ffmpeg applies the LAME tag) are the input's plus the inserted and less the removed
            // frames, exactly when the end is the input's (its padding still holds), else to the
            // frame (the padding given back).
            EXPECT_NEAR(probedDuration(out), static_cast<double>(frames.size() * spf) / 44100.0, 0.0005)
                << what.toStdString();
            const qint64 samples = static_cast<qint64>(d.samples.size()) / 2;
            const qint64 expected = inSamples + qint64(frames.size() - inFrames.size()) * spf;
            if (r.endsWithLastFrame && !resynchronised) {
                EXPECT_EQ(samples, expected) << what.toStdString();
            } else {
                EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(expected), spf) << what.toStdString();
            }
        }
    }
}

// lame at 128 kbit/s, one byte of its audio changed: the music CRC of the LAME tag no longer matches
// the audio. A run that keeps every frame as it is (-s 0) keeps the header frame byte for byte too,
// so that the tag still shows the damage instead of vouching for the damaged audio.
TEST_F(Mpa3HeaderFrame, KeptByteForByteWhenTheFramesAreTheInputs)
{
    const QString source = dir.filePath("tone.wav");
    ASSERT_EQ(
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=8:sample_rate=44100", "-ac", "2", source}).exitCode,
        0);
    const QString clean = dir.filePath("clean.mp3");
    ASSERT_EQ(runProgram("lame", {"--quiet", "-b", "128", source, clean}).exitCode, 0);
    QByteArray in = fileBytes(clean);
    const QList<QByteArray> frames = framesOf(clean);
    const int header = static_cast<int>(in.indexOf(frames.first()));
    ASSERT_EQ(in.mid(36, 4), "Info");
    ASSERT_TRUE(headerFrameOf(in, header).musicCrcHolds);
    const int at = static_cast<int>(in.indexOf(frames[150])) + 200;  // main data of frame 150
    in[at] = static_cast<char>(in[at] ^ 0xFF);
    const QString damaged = dir.filePath("damaged.mp3");
    writeFile(damaged, in);
    ASSERT_FALSE(headerFrameOf(in, header).musicCrcHolds) << "the damage does not show in the music CRC";

    const QString out = dir.filePath("out.mp3");
    const Process run = runCli({"-q", "-s", "0", "-o", out, damaged});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray bytes = fileBytes(out);
    EXPECT_EQ(bytes.left(header), in.left(header));
    EXPECT_EQ(bytes, in);
    const QString log = QString::fromUtf8(fileBytes(dir.filePath("damaged_log.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Info header frame of %1 bytes copied.\n").arg(header))) << log;
}

// lame's VBR file, whose Xing frame announces a variable bit rate and whose first audio frame is
// large (256 kbit/s, 835 bytes): the silent frames put in front take the smallest frame the
// stream's header allows, 32 kbit/s (104 bytes at 44.1 kHz), decode to silence with CRC checking
// on, in ffmpeg and mpg123 alike, and the input's audio follows as it was.
TEST_F(Mpa3HeaderFrame, VariableBitRateSilenceIsTheSmallestFrame)
{
    const QString source = dir.filePath("noise.wav");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "anoisesrc=seed=1:duration=3:amplitude=0.3:sample_rate=44100", "-f", "lavfi",
                      "-i", "anoisesrc=seed=2:duration=3:amplitude=0.3:sample_rate=44100", "-filter_complex",
                      "amerge=inputs=2", source})
                  .exitCode,
              0);
    const QString input = dir.filePath("vbr.mp3");
    ASSERT_EQ(runProgram("lame", {"--quiet", "-V", "2", source, input}).exitCode, 0);
    const QByteArray in = fileBytes(input);
    const QList<QByteArray> frames = framesOf(input);
    const int header = static_cast<int>(in.indexOf(frames.first()));
    ASSERT_EQ(in.mid(36, 4), "Xing");
    const QByteArray audio = in.mid(header);
    ASSERT_GT(quint8(audio[2]) >> 4, 1) << "the first audio frame is already of the lowest rate";

    const QString out = dir.filePath("out.mp3");
    const Process run = runCli({"-q", "-s", "250", "-o", out, input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray bytes = fileBytes(out);
    constexpr int inserted = 10;  // 250 ms of 26.12 ms frames
    constexpr int silentBytes = 104;
    ASSERT_EQ(bytes.size(), header + inserted * silentBytes + audio.size());
    EXPECT_TRUE(bytes.endsWith(audio));
    // The first audio frame's header at bitrate_index 1 without padding, then side information
    // and main data all zero.
    QByteArray silentHeader = audio.left(4);
    silentHeader[2] = static_cast<char>(0x10 | (quint8(audio[2]) & 0x0D));
    const QByteArray silent = silentHeader + QByteArray(silentBytes - 4, '\0');
    EXPECT_EQ(bytes.mid(header, inserted * silentBytes), silent.repeated(inserted));
    EXPECT_EQ(headerFrameOf(bytes, header).frames, quint32(frames.size() + inserted));

    // Both decoders take the whole file; without its header frame (whose LAME tag makes ffmpeg
    // trim the encoder delay) the inserted frames decode to silence.
    const Decoded whole = decode(out);
    EXPECT_TRUE(whole.clean) << whole.errors;
    const QString bare = dir.filePath("bare.mp3");
    writeFile(bare, bytes.mid(header));
    const Decoded d = decode(bare);
    ASSERT_TRUE(d.clean) << d.errors;
    EXPECT_EQ(peakOfSamples(d, 0, inserted * 1152), 0);
    EXPECT_GT(peakOfSamples(d, inserted * 1152, 20 * 1152), 500);
    const QString audioOnly = dir.filePath("audio.mp3");
    writeFile(audioOnly, audio);
    const auto mpg123 = [](const QString& path) {
        const Process p = runProgram("mpg123", {"-q", "-s", path});
        EXPECT_TRUE(p.exitCode == 0 && p.err.isEmpty()) << path.toStdString() << ": " << p.err.toStdString();
        std::vector<qint16> samples(static_cast<size_t>(p.out.size()) / 2);
        std::memcpy(samples.data(), p.out.constData(), 2 * samples.size());
        return samples;
    };
    mpg123(out);
    const std::vector<qint16> ours = mpg123(bare);
    const std::vector<qint16> reference = mpg123(audioOnly);
    const size_t silence = 2 * inserted * 1152;
    ASSERT_EQ(ours.size(), reference.size() + silence);
    EXPECT_TRUE(std::all_of(ours.begin(), ours.begin() + silence, [](qint16 v) { return v == 0; }));
    // mpg123's synthesis may round a sample differently after other frames.
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), ours.begin() + silence,
                           [](qint16 a, qint16 b) { return std::abs(a - b) <= 1; }));
}

}  // namespace
