// SPDX-License-Identifier: GPL-3.0-or-later
// Exact frame positions on real encoder output whose frames are not all of the nominal size: lame's
// MP3 with its Info tag and in VBR, twolame's Layer II at 44.1 kHz (no padding: every frame short
// of the nominal size) and ffmpeg's E-AC3 and AC3 at 44.1 kHz. Every frame is
// counted, every seek lands on its frame: the output is the input's frames from the right index
// to the right one, byte for byte, ffmpeg decodes it without an error and the log holds no event.
// And bytes that are no stream are refused.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <random>

#include "oracle.h"

namespace {

struct Source {
    const char* name;
    const char* extension;
    int samplesPerFrame, sampleRate;
    int seconds;
    QStringList settings[4];  // halvora-cli settings to run; empty ones are skipped
};

void PrintTo(const Source& s, std::ostream* os)
{
    *os << s.name;
}

const Source sources[] = {
    {"lameInfoTag",
     "mp3",
     1152,
     44100,
     30,
     {{"-s", "-1000"}, {"-s", "-12345"}, {"--cut", "2500:20000"}, {"-e", "7000"}}},
    {"lameVbr", "mp3", 1152, 44100, 30, {{"-s", "-4000"}, {"--cut", "5000:25000"}, {"-e", "3000"}, {}}},
    {"twolame44k", "mp2", 1152, 44100, 30, {{"-s", "-1000"}, {"-s", "-20000"}, {"--cut", "1234:5678"}, {}}},
    {"eac3At44k", "eac3", 1536, 44100, 600, {{"-s", "-300000"}, {"-s", "-540000"}, {"-e", "300000"}, {}}},
    {"ac3At44kShortFirst",
     "ac3",
     1536,
     44100,
     600,
     {{"-e", "300000"}, {"-s", "-300000"}, {"--cut", "100000:200000"}, {}}},
};

class Positions : public testing::TestWithParam<Source> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const Source& s = GetParam();
        input = dir.filePath(QStringLiteral("in.%1").arg(s.extension));
        const QString wav = dir.filePath("source.wav");
        // Two noises (different in each channel) so that the encoders' frames vary.
        const Process made =
            ffmpeg({"-f", "lavfi", "-i",
                    QStringLiteral("anoisesrc=seed=3:amplitude=0.2:sample_rate=44100:duration=%1").arg(s.seconds), "-f",
                    "lavfi", "-i", QStringLiteral("sine=frequency=440:sample_rate=44100:duration=%1").arg(s.seconds),
                    "-filter_complex", "amerge=inputs=2", "-c:a", "pcm_s16le", wav});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QString name = QString::fromLatin1(s.name);
        Process encoded;
        if (name == "lameInfoTag") encoded = runProgram("lame", {"--quiet", "-b", "128", wav, input});
        if (name == "lameVbr") encoded = runProgram("lame", {"--quiet", "-V", "2", wav, input});
        if (name == "twolame44k") encoded = runProgram("twolame", {"--quiet", "-b", "192", wav, input});
        if (name == "eac3At44k") encoded = ffmpeg({"-i", wav, "-c:a", "eac3", "-b:a", "192k", input});
        if (name == "ac3At44kShortFirst") encoded = ffmpeg({"-i", wav, "-c:a", "ac3", "-b:a", "192k", input});
        ASSERT_EQ(encoded.exitCode, 0) << encoded.err.toStdString();

        QList<QByteArray> packets = framesOf(input);
        QByteArray bytes = fileBytes(input);
        if (name == "ac3At44kShortFirst" && packets[0].size() != 834) {
            // Start with the short frame of the rate's two (417 words): drop frames up to one.
            while (packets[0].size() != 834) packets.removeFirst();
            bytes = joined(packets, 0, packets.size());
            writeFile(input, bytes);
        }
        // lame's Info or Xing frame is the stream's header, which decoders do not play and which
        // takes no frame position; ffprobe lists the frames after it.
        const qint64 inPackets = joined(packets, 0, packets.size()).size();
        const QByteArray before = bytes.left(static_cast<int>(bytes.size() - inPackets));
        ASSERT_EQ(before + joined(packets, 0, packets.size()), bytes) << "the packets are not the file's end";
        if (!before.isEmpty()) {
            ASSERT_TRUE(before.contains("Info") || before.contains("Xing")) << "bytes before the frames: no tag frame";
            headerFrame = before;
        }
        frames += packets;
        ASSERT_GT(frames.size(), 1000);
        // The fixture has frames of more than one size, and those the case is about.
        const auto sizeOf = [](const QByteArray& f) { return static_cast<int>(f.size()); };
        int smallest = sizeOf(frames[1]), largest = smallest;
        for (const QByteArray& f : frames.mid(1)) {
            smallest = std::min(smallest, sizeOf(f));
            largest = std::max(largest, sizeOf(f));
        }
        if (name == "twolame44k") {
            // twolame pads no frame: every frame is 626 bytes, not the nominal 626.94.
            ASSERT_EQ(smallest, 626);
            ASSERT_EQ(largest, 626);
        } else {
            ASSERT_LT(smallest, largest) << "the fixture's frames are all of one size";
        }
        if (name == "lameVbr") {
            ASSERT_GT(largest, 2 * smallest) << "the fixture is not of variable bit rate";
        }
        if (name == "ac3At44kShortFirst") {
            ASSERT_EQ(frames[0].size(), 834);
        }
        if (name == "eac3At44k") {
            ASSERT_EQ(largest - smallest, 2);
        }
        ASSERT_TRUE(decode(input).clean);
    }

    QJsonObject info(const QStringList& settings)
    {
        const Process p = runCli(QStringList{"--info", "--json"} + settings + QStringList{input});
        EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
        return infoObject(p.out);
    }

    QTemporaryDir dir;
    QString input;
    QByteArray headerFrame;    // lame's Info or Xing frame, empty for other streams
    QList<QByteArray> frames;  // the audio frames as the stream has them
};

TEST_P(Positions, EveryFrameCountedAndTimed)
{
    const Source& s = GetParam();
    const QJsonObject o = info({});
    EXPECT_EQ(o["frames"].toInt(), frames.size());
    const double frameMs = s.samplesPerFrame * 1000.0 / s.sampleRate;
    EXPECT_DOUBLE_EQ(o["frameDurationMs"].toDouble(), frameMs);
    const qint64 bytes = joined(frames, 0, frames.size()).size();
    EXPECT_DOUBLE_EQ(o["frameBytes"].toDouble(), static_cast<double>(bytes) / static_cast<double>(frames.size()));
    EXPECT_EQ(o["remainderBytes"].toInt(), 0);
    const qint64 ms = qint64(frames.size()) * s.samplesPerFrame * 1000 / s.sampleRate;
    EXPECT_NEAR(o["durationSeconds"].toDouble(), double(ms) / 1000, 0.001);
}

TEST_P(Positions, SeeksLandOnTheirFrame)
{
    const Source& s = GetParam();
    const double frameMs = s.samplesPerFrame * 1000.0 / s.sampleRate;
    const double inputMs = static_cast<double>(frames.size()) * frameMs;
    for (const QStringList& settings : s.settings) {
        if (settings.isEmpty()) continue;
        const std::string what = settings.join(' ').toStdString();
        const QJsonObject target = info(settings);
        const int first = target["startFrame"].toInt();
        const int last = std::min(target["endFrame"].toInt(), static_cast<int>(frames.size()) - 1);
        ASSERT_GE(first, 0) << what;
        ASSERT_GT(last, first) << what;

        const QString out = dir.filePath("out." + QString::fromLatin1(s.extension));
        const Process run = runCli(QStringList{"-q"} + settings + QStringList{"-o", out, input});
        ASSERT_EQ(run.exitCode, 0) << what << run.err.toStdString();
        EXPECT_EQ(withoutSummary(run.out), "Finished OK!\n");
        // The header frame stays first (rewritten for the output, as its own tests check).
        const QByteArray whole = fileBytes(out);
        EXPECT_EQ(whole.left(headerFrame.isEmpty() ? 0 : 4), headerFrame.left(4)) << what;
        const QByteArray written = whole.mid(headerFrame.size());
        EXPECT_TRUE(written == joined(frames, first, last - first + 1))
            << what << ": " << written.size() << " bytes, frames " << first << " to " << last;
        const Decoded d = decode(out);
        EXPECT_TRUE(d.clean) << what << ": " << d.errors.toStdString();

        // The kept time is the one asked for, to the frame.
        const double keptMs = (last - first + 1) * frameMs;
        double wantedMs = inputMs;
        if (settings[0] == "-s") wantedMs = inputMs + settings[1].toDouble();
        if (settings[0] == "-e") wantedMs = inputMs - settings[1].toDouble();
        if (settings[0] == "--cut") {
            const QStringList range = settings[1].split(':');
            wantedMs = range[1].toDouble() - range[0].toDouble();
        }
        EXPECT_LE(std::abs(keptMs - wantedMs), frameMs) << what << ": kept " << keptMs << " ms";

        // A clean input: the log has no event, only the seek's lines and the counts. In a VBR
        // stream each change of bit rate is logged as a change of parameters, and only that.
        const QString log = QString::fromUtf8(fileBytes(dir.filePath("in_log.txt")));
        QStringList section = log.mid(log.indexOf("====== PROCESSING LOG")).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(section[section.size() - 2], QStringLiteral("Number of written frames = %1").arg(last - first + 1))
            << what;
        if (QByteArray(s.name) == "lameVbr") {
            section = section.filter("Frame#=");
            EXPECT_EQ(section.filter(" Some basic parameters changed between Frame #"), section) << what;
        } else {
            EXPECT_TRUE(section.filter("Frame#=").isEmpty()) << what << section.join('\n').toStdString();
            EXPECT_EQ(section.last(), "Number of Errors= 0") << what;
        }
    }
}

const auto sourceName = [](const testing::TestParamInfo<Source>& p) { return std::string(p.param.name); };
INSTANTIATE_TEST_SUITE_P(Encoders, Positions, testing::ValuesIn(sources), sourceName);

// Random bytes and files of another kind under a stream's extension are refused: exit 3, and
// nothing is written beside them.
TEST(Refusals, RandomAndLookAlikeFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::mt19937 random(11);
    QByteArray noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    const QString eac3 = dir.filePath("made.eac3"), ac3 = dir.filePath("made.ac3"), wav = dir.filePath("quiet.wav");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-c:a", "eac3", eac3}).exitCode, 0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-c:a", "ac3", ac3}).exitCode, 0);
    // Quiet noise: 16-bit samples near zero, whose bytes hold many 0xFF pairs.
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "anoisesrc=seed=5:amplitude=0.0005:duration=2", "-c:a", "pcm_s16le", wav})
                  .exitCode,
              0);
    ASSERT_GT(fileBytes(wav).count("\xFF\xFF"), 1000);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"random.ac3", noise},
        {"random.eac3", noise},
        {"random.mp3", noise},
        {"random.mp2", noise},
        {"random.dts", noise},
        {"eac3-named.ac3", fileBytes(eac3)},
        {"ac3-named.eac3", fileBytes(ac3)},
        {"wav-named.mp3", fileBytes(wav)},
        {"wav-named.ac3", fileBytes(wav)},
    };
    for (const auto& r : rows) expectNotAStream(dir, r.name, r.bytes);
}

}  // namespace
