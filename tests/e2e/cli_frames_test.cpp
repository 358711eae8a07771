// SPDX-License-Identifier: GPL-3.0-or-later
// Frame-based streams made by ffmpeg's encoders, run through halvora-cli and checked by ffmpeg's
// decoder with CRC checking on: the output decodes cleanly, inserted frames decode to silence (or
// repeat the first frame where the format has no silent frame), and the frames after them are
// the input's, byte for byte.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include "oracle.h"

namespace {

struct FrameSource {
    const char* name;
    const char* codec;  // ffmpeg encoder
    const char* extension;
    int samplesPerFrame;
    bool crc;  // the frames carry CRC words that the processor checks
    int sampleRate;
    int channels;
    const char* layout;  // ffmpeg channel layout
    const char* bitrate;
    bool builtInSilence;  // the stream gets a silent frame; where it has none, frame 1 is repeated
};

void PrintTo(const FrameSource& s, std::ostream* os)
{
    *os << s.name;
}

const FrameSource sources[] = {
    {"ac3Surround448k", "ac3", "ac3", 1536, true, 48000, 6, "5.1", "448k", true},
    {"ac3Stereo192k", "ac3", "ac3", 1536, true, 48000, 2, "stereo", "192k", true},
    {"ac3Stereo44k", "ac3", "ac3", 1536, true, 44100, 2, "stereo", "192k", true},  // frames of two sizes
    {"ac3Mono", "ac3", "ac3", 1536, true, 48000, 1, "mono", "96k", true},
    {"eac3Surround640k", "eac3", "eac3", 1536, true, 48000, 6, "5.1", "640k", true},
    {"eac3Stereo224k", "eac3", "eac3", 1536, true, 48000, 2, "stereo", "224k", true},
    {"eac3Stereo44k", "eac3", "eac3", 1536, true, 44100, 2, "stereo", "224k", true},  // frames of two sizes
    // DTS and Layer II streams get silent frames built in their own layout and rate.
    {"dts768k", "dca", "dts", 512, false, 48000, 6, "5.1", "768k", true},
    {"dts1536k", "dca", "dts", 512, false, 48000, 6, "5.1", "1536k", true},
    {"dts44k", "dca", "dts", 512, false, 44100, 6, "5.1", "768k", true},
    {"mp2Stereo192k", "mp2", "mp2", 1152, false, 48000, 2, "stereo", "192k", true},
    {"mp2Mono64k", "mp2", "mp2", 1152, false, 48000, 1, "mono", "64k", true},
    {"mp2At44k", "mp2", "mp2", 1152, false, 44100, 2, "stereo", "128k", true},  // padded frames
};

class FramesEndToEnd : public testing::TestWithParam<FrameSource> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const FrameSource& s = GetParam();
        extension = QString::fromLatin1(s.extension);
        source = dir.filePath("source." + extension);
        const Process made = ffmpeg({"-f", "lavfi", "-i",
                                     QStringLiteral("sine=frequency=1000:sample_rate=%1:duration=4").arg(s.sampleRate),
                                     "-af", QStringLiteral("aformat=channel_layouts=%1").arg(s.layout), "-c:a", s.codec,
                                     "-strict", "-2", "-b:a", s.bitrate, source});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        input = fileBytes(source);
        frames = framesOf(source);
        ASSERT_GT(frames.size(), 100);
        ASSERT_EQ(joined(frames, 0, frames.size()), input);
        ASSERT_TRUE(decode(source, s.channels).clean);
    }

    QString copyAs(const QString& name)
    {
        const QString path = dir.filePath(name);
        writeFile(path, input);
        return path;
    }

    // The target halvora-cli computes for these arguments.
    QJsonObject target(const QStringList& arguments)
    {
        const Process info = runCli(QStringList{"--info", "--json"} + arguments);
        return infoObject(info.out);
    }

    QTemporaryDir dir;
    QString extension;
    QString source;
    QByteArray input;
    QList<QByteArray> frames;
};

TEST_P(FramesEndToEnd, DelayFromTheFileNameInsertsSilence)
{
    const FrameSource& s = GetParam();
    const QString in = copyAs("clip delay 250ms." + extension);
    const Process run = runCli({"-q", in});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(withoutSummary(run.out), "Finished OK!\n");

    const QString outPath = dir.filePath("clip delay 250ms_fixed." + extension);
    const QList<QByteArray> out = framesOf(outPath);
    const double frameMs = s.samplesPerFrame * 1000.0 / s.sampleRate;
    const int silent = static_cast<int>((250 + frameMs / 2) / frameMs);
    ASSERT_EQ(out.size(), frames.size() + silent);
    EXPECT_EQ(joined(out, silent, frames.size()), input);  // frame-exact: the input follows unchanged
    for (int i = 1; i < silent; ++i) EXPECT_EQ(out[i], out[0]);

    const Decoded d = decode(outPath, s.channels);
    EXPECT_TRUE(d.clean) << d.errors;
    if (s.builtInSilence) {
        EXPECT_LE(peakOfSamples(d, 0, silent * s.samplesPerFrame), 2);
    } else {
        EXPECT_EQ(out[0], frames[0]);
    }
    EXPECT_GT(peakOfSamples(d, (silent + 2) * s.samplesPerFrame, 4 * s.samplesPerFrame), 1000);

    const QString log = QString::fromUtf8(fileBytes(dir.filePath("clip delay 250ms_log.txt")));
    EXPECT_TRUE(log.startsWith("[Input info]\nBitrate=")) << log;
    EXPECT_TRUE(log.contains(QStringLiteral("StartFrame=-%1\n").arg(silent)));
    EXPECT_TRUE(log.contains("Number of Errors= 0\n"));
}

TEST_P(FramesEndToEnd, NegativeDelayAndCutDropFrames)
{
    const FrameSource& s = GetParam();
    const QString in = copyAs("in." + extension);
    // With frames of one size the start seek lands on the frame it aims at. With frames of two
    // sizes it lands by the first frame's (or the nominal) size, a few bytes off: the search for
    // the next sync word may then cost that position, so the output is a run of whole input
    // frames that starts at or just after the one aimed at, one frame shorter.
    const bool oneSize =
        std::all_of(frames.begin(), frames.end(), [&](const QByteArray& f) { return f.size() == frames[0].size(); });
    const auto isRunOfFrames = [&](const QByteArray& out, qsizetype from, qsizetype count) {
        if (out == joined(frames, from, count)) return true;
        return !oneSize && (out == joined(frames, from, count - 1) || out == joined(frames, from + 1, count - 1));
    };

    const QJsonObject negative = target({"-s", "-100", in});
    const int dropped = negative["startFrame"].toInt();
    const double frameMs = s.samplesPerFrame * 1000.0 / s.sampleRate;
    ASSERT_EQ(dropped, static_cast<int>((100 + frameMs / 2) / frameMs));
    Process run = runCli({"-q", "-s", "-100", "-o", dir.filePath("neg." + extension), in});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(isRunOfFrames(fileBytes(dir.filePath("neg." + extension)), dropped, frames.size() - dropped + 1));
    EXPECT_TRUE(decode(dir.filePath("neg." + extension), s.channels).clean);

    const QJsonObject cut = target({"--cut", "1000:2000", in});
    const int first = cut["startFrame"].toInt();
    const int last = cut["endFrame"].toInt();
    ASSERT_GT(last - first, 20);
    run = runCli({"-q", "--cut", "1000:2000", "-o", dir.filePath("cut." + extension), in});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(isRunOfFrames(fileBytes(dir.filePath("cut." + extension)), first, last - first + 1));
    EXPECT_TRUE(decode(dir.filePath("cut." + extension), s.channels).clean);
    if (oneSize) {
        EXPECT_FALSE(fileBytes(dir.filePath("in_log.txt")).contains("Unsynchronized"));
    }

    // --original-length: shifted by whole frames, the same number of frames.
    run = runCli({"-q", "-s", "200", "--original-length", "-o", dir.filePath("same." + extension), in});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(framesOf(dir.filePath("same." + extension)).size(), frames.size());
}

// A damaged frame in the middle, in each CRC mode. The oracle must reject the damaged stream,
// or it proves nothing about the outputs it accepts.
// The sources whose frames carry CRC words that the processor checks.
class FramesWithCrc : public FramesEndToEnd {};

TEST_P(FramesWithCrc, CrcModesOnADamagedFrame)
{
    const FrameSource& s = GetParam();
    const int damagedFrame = 20;
    QList<QByteArray> damagedFrames = frames;
    QByteArray& frame = damagedFrames[damagedFrame];
    const qsizetype at = frame.size() - 6;  // inside crc2's part, past the audio data
    frame[at] = static_cast<char>(frame[at] ^ 0x01);
    const QString in = dir.filePath("damaged." + extension);
    writeFile(in, joined(damagedFrames, 0, frames.size()));
    const Decoded broken = decode(in, s.channels);
    ASSERT_FALSE(broken.clean) << "the oracle accepted a stream with a damaged frame";

    const struct {
        const char* option;
        const char* logged;
        bool clean;
    } modes[] = {
        {"ignore", "IGNORED", false}, {"fix", "FIXED", true}, {"silence", "SILENCED", true}, {"skip", "SKIPPED", true}};
    const QByteArray before = joined(frames, 0, damagedFrame);
    const QByteArray after = joined(frames, damagedFrame + 1, frames.size());
    for (const auto& m : modes) {
        const QString mode = QString::fromLatin1(m.option);
        const QString out = dir.filePath(mode + "." + extension);
        const Process run = runCli({"-q", "-s", "0", "--crc", mode, "-o", out, in});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const Decoded d = decode(out, s.channels);
        EXPECT_EQ(d.clean, m.clean) << m.option << ": " << d.errors;

        const QByteArray bytes = fileBytes(out);
        ASSERT_GE(bytes.size(), before.size() + after.size()) << m.option;
        EXPECT_EQ(bytes.left(before.size()), before) << m.option;
        EXPECT_EQ(bytes.right(after.size()), after) << m.option;
        const QByteArray middle = bytes.mid(before.size(), bytes.size() - before.size() - after.size());
        if (mode == "ignore") {
            EXPECT_EQ(middle, frame);
        }
        if (mode == "fix") {
            // Only the CRC word changes, and the decoder accepts the frame again.
            EXPECT_EQ(middle.size(), frame.size());
            EXPECT_EQ(middle.left(frame.size() - 2), frame.left(frame.size() - 2));
        }
        if (mode == "silence") {
            EXPECT_EQ(middle.size(), frames[0].size());
            if (!GetParam().builtInSilence) {
                EXPECT_EQ(middle, frames[0]);
            }
        }
        if (mode == "skip") {
            EXPECT_TRUE(middle.isEmpty());
        }
        const QString log = QString::fromUtf8(fileBytes(dir.filePath("damaged_log.txt")));
        // AC3's second CRC word, E-AC3's only one.
        const QString word = extension == "ac3" ? "Crc2" : "Crc";
        EXPECT_TRUE(log.contains(QStringLiteral("Frame#= %1.  %2 error %3").arg(damagedFrame + 1).arg(word, m.logged)))
            << log;
        EXPECT_TRUE(log.contains("Number of Errors= 1\n")) << log;
    }
}

const auto sourceName = [](const testing::TestParamInfo<FrameSource>& p) { return std::string(p.param.name); };
INSTANTIATE_TEST_SUITE_P(Streams, FramesEndToEnd, testing::ValuesIn(sources), sourceName);

std::vector<FrameSource> withCrc()
{
    std::vector<FrameSource> v;
    for (const FrameSource& s : sources)
        if (s.crc) v.push_back(s);
    return v;
}
INSTANTIATE_TEST_SUITE_P(Streams, FramesWithCrc, testing::ValuesIn(withCrc()), sourceName);

}  // namespace
