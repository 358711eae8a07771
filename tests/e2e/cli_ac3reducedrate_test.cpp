// SPDX-License-Identifier: GPL-3.0-or-later
// Reduced-rate AC3 (bsid 9 and 10), made by relabelling every frame of a 48 kHz AC3 stream of
// ffmpeg's with bsid 9 or 10 and storing both CRC words again: the stream is timed at its own
// rate, as ffprobe times it, and a delay of one frame puts in one silent frame of the stream's
// bsid, which ffmpeg decodes with CRC checking on to silence at that rate, the input's frames
// following byte for byte. (ffmpeg's decoder ties the bit allocation to the reduced rate, so the
// relabelled audio frames themselves do not decode: the silent frame is decoded on its own.)

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "formats/ac3header.h"
#include "oracle.h"

namespace {

// ffprobe's sample rate and duration of the stream.
struct Probed {
    int sampleRate = 0;
    double duration = 0;
};
Probed probe(const QString& path)
{
    // ffprobe decodes a few frames to find the stream's figures: its complaints are not asked for.
    const Process p =
        runProgram(QStringLiteral("ffprobe"),
                   {"-v", "quiet", "-show_entries", "stream=sample_rate,duration", "-of", "default=nw=1", path});
    Probed r;
    for (const QByteArray& line : p.out.split('\n')) {
        if (line.startsWith("sample_rate=")) r.sampleRate = line.mid(12).toInt();
        if (line.startsWith("duration=")) r.duration = line.mid(9).toDouble();
    }
    return r;
}

struct ReducedStream {
    const char* name;
    const char* layout;  // ffmpeg channel layout
    int channels;
    quint32 bsid;
};

void PrintTo(const ReducedStream& s, std::ostream* os)
{
    *os << s.name;
}

// The silent frame of each: the built-in 2/0 image, a frame built for 1/0, the 3/2 image with LFE.
const ReducedStream reducedStreams[] = {
    {"stereoHalfRate", "stereo", 2, 9},
    {"monoHalfRate", "mono", 1, 9},
    {"fiveOneQuarterRate", "5.1", 6, 10},
};

class ReducedRate : public testing::TestWithParam<ReducedStream> {};

TEST_P(ReducedRate, TimedAndSilencedAtItsOwnRate)
{
    const ReducedStream& s = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("source.ac3");
    const Process made = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-af",
                                 QStringLiteral("aformat=channel_layouts=%1").arg(s.layout), "-c:a", "ac3", source});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QList<QByteArray> frames = framesOf(source);
    ASSERT_GT(frames.size(), 10);
    ASSERT_EQ(static_cast<quint8>(frames[0][4]) >> 6, 0);  // fscod 0: 48 kHz
    for (QByteArray& frame : frames) {
        frame[5] = static_cast<char>((s.bsid << 3) | (static_cast<quint8>(frame[5]) & 0x07u));
        storeAc3Crcs(reinterpret_cast<quint8*>(frame.data()), static_cast<int>(frame.size() / 2));
    }
    const QByteArray inputBytes = joined(frames, 0, frames.size());
    const QString input = dir.filePath("reduced.ac3");
    writeFile(input, inputBytes);

    // ffprobe reads the stream at the reduced rate: 1536 samples a frame, 64 or 128 ms.
    const int rate = 48000 >> (s.bsid - 8);
    const int frameMs = 1536 * 1000 / rate;
    const Probed probed = probe(input);
    ASSERT_EQ(probed.sampleRate, rate);
    ASSERT_NEAR(probed.duration, static_cast<double>(frames.size()) * frameMs / 1000.0, 0.001);

    const Process info = runCli({"--info", "--json", input});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QJsonObject o = infoObject(info.out);
    EXPECT_EQ(o["sampleRate"].toInt(), rate);
    EXPECT_EQ(o["frameDurationMs"].toDouble(), frameMs);
    EXPECT_EQ(o["frames"].toInt(), frames.size());
    EXPECT_NEAR(o["durationSeconds"].toDouble(), probed.duration, 0.001);

    // A delay of one frame's time is one silent frame of the stream's length, byte 4 and bsid.
    const QString output = dir.filePath("delayed.ac3");
    const Process run = runCli(
        {"-q", "-s", QString::number(frameMs), "--crc", "silence", "-o", output, "--log", dir.filePath("log"), input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray out = fileBytes(output);
    const qsizetype frameBytes = frames[0].size();
    ASSERT_EQ(out.size(), inputBytes.size() + frameBytes);
    EXPECT_EQ(out.mid(frameBytes), inputBytes);
    const QByteArray silent = out.left(frameBytes);
    EXPECT_EQ(silent[4], frames[0][4]);
    EXPECT_EQ(static_cast<quint32>(static_cast<quint8>(silent[5]) >> 3), s.bsid);

    // ffmpeg decodes it with CRC checking on to one frame of silence at the reduced rate, and
    // refuses a copy of it with one byte of its audio part damaged.
    const QString silentPath = dir.filePath("silent.ac3");
    writeFile(silentPath, silent);
    const Decoded d = decode(silentPath, s.channels);
    EXPECT_TRUE(d.clean) << d.errors;
    EXPECT_EQ(d.samples.size(), static_cast<size_t>(1536 * s.channels));
    EXPECT_LE(peakOfSamples(d, 0, 1536), 1);
    EXPECT_EQ(probe(silentPath).sampleRate, rate);
    QByteArray damaged = silent;
    damaged[20] = static_cast<char>(damaged[20] ^ 0x10);
    writeFile(silentPath, silent + damaged);
    EXPECT_FALSE(decode(silentPath, s.channels).clean);
}

const auto streamName = [](const testing::TestParamInfo<ReducedStream>& p) { return std::string(p.param.name); };
INSTANTIATE_TEST_SUITE_P(Streams, ReducedRate, testing::ValuesIn(reducedStreams), streamName);

}  // namespace
