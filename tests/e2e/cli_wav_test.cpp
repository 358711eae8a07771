// WAV files made by ffmpeg through halvora-cli, read back by sox and ffmpeg: the sample count
// the target promises, the header's chunks kept, silence where it belongs.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "oracle.h"

namespace {

struct WavSource {
    const char* name;
    const char* codec;
    int channels, sampleRate, bytesPerSample;
};
void PrintTo(const WavSource& s, std::ostream* os)
{
    *os << s.name;
}

const WavSource sources[] = {
    {"stereo16", "pcm_s16le", 2, 48000, 2},    // with ffmpeg's LIST chunk
    {"surround24", "pcm_s24le", 6, 48000, 3},  // extensible format chunk
    {"mono8", "pcm_u8", 1, 22050, 1},
};

class WavEndToEnd : public testing::TestWithParam<WavSource> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const WavSource& s = GetParam();
        input = dir.filePath("in.wav");
        const Process made = ffmpeg({"-f", "lavfi", "-i",
                                     QStringLiteral("sine=frequency=440:sample_rate=%1:duration=2").arg(s.sampleRate),
                                     "-ac", QString::number(s.channels), "-c:a", s.codec, input});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        bytes = fileBytes(input);
        header = QJsonDocument::fromJson(runCli({"--info", "--json", input}).out).object()["headerSize"].toInt();
        ASSERT_GT(header, 40);
    }

    // Sample frames as sox and ffmpeg count them.
    qint64 soxSamples(const QString& path) { return runProgram("sox", {"--i", "-s", path}).out.trimmed().toLongLong(); }
    qint64 ffmpegSamples(const QString& path)
    {
        const Process p =
            runProgram(QStringLiteral(FFMPEG), {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-"});
        return p.exitCode == 0 ? p.out.size() / 2 : -1;
    }

    QTemporaryDir dir;
    QString input;
    QByteArray bytes;
    int header = 0;
};

TEST_P(WavEndToEnd, DelaysCutsAndEndsReadBackRight)
{
    const WavSource& s = GetParam();
    const int align = s.channels * s.bytesPerSample;
    const qint64 total = (bytes.size() - header) / align;
    const char silent = s.bytesPerSample == 1 ? '\x80' : '\0';
    const struct {
        const char* name;
        QStringList arguments;
        qint64 samples;
    } rows[] = {
        {"delay", {"-s", "100"}, total + s.sampleRate / 10},
        {"negative", {"-s", "-500"}, total - s.sampleRate / 2},
        {"originalLength", {"-s", "250", "--original-length"}, total},
        {"cut", {"--cut", "500:1500"}, s.sampleRate},
        {"endBeyondTheInput", {"--cut", "0:3000"}, 3 * s.sampleRate},
    };
    for (const auto& r : rows) {
        // The count the target promises agrees with the one worked out here.
        const QJsonObject target =
            QJsonDocument::fromJson(runCli(QStringList{"--info", "--json"} + r.arguments + QStringList{input}).out)
                .object();
        const qint64 promised = target["endFrame"].toInteger() - target["startFrame"].toInteger() + 1;
        EXPECT_LE(std::abs(promised - r.samples), 1) << r.name;  // halves round away from zero at both ends
        const QString out = dir.filePath(QStringLiteral("%1.wav").arg(r.name));
        const Process run = runCli(QStringList{"-q", "-o", out} + r.arguments + QStringList{input});
        ASSERT_EQ(run.exitCode, 0) << r.name << run.err.toStdString();
        EXPECT_EQ(soxSamples(out), promised) << r.name;
        EXPECT_EQ(ffmpegSamples(out), promised) << r.name;
        const QByteArray written = fileBytes(out);
        EXPECT_EQ(written.mid(8, header - 12), bytes.mid(8, header - 12)) << r.name;  // the chunks in front, unchanged
        if (QString(r.name) == "delay") {
            EXPECT_EQ(written.mid(header, s.sampleRate / 10 * align), QByteArray(s.sampleRate / 10 * align, silent));
            // The input's samples, then a pad byte where the data grew odd (22050 Hz 8-bit mono).
            const qint64 data = bytes.size() - header + s.sampleRate / 10 * align;
            EXPECT_EQ(written.mid(header + s.sampleRate / 10 * align, bytes.size() - header), bytes.mid(header));
            EXPECT_EQ(written.size(), header + data + data % 2);
        }
        if (QString(r.name) == "endBeyondTheInput") {
            EXPECT_EQ(written.right(s.sampleRate * align), QByteArray(s.sampleRate * align, silent));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, WavEndToEnd, testing::ValuesIn(sources),
                         [](const testing::TestParamInfo<WavSource>& p) { return std::string(p.param.name); });

TEST(WavCli, UnusableHeaderSaysWhy)
{
    QTemporaryDir dir;
    QByteArray wav(
        "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x80\xBB\x00\x00\x00\xEE\x02\x00\x00\x00\x10\x00"
        "data\x00\x00\x00\x00",
        44);
    writeFile(dir.filePath("align0.wav"), wav);
    const Process p = runCli({dir.filePath("align0.wav")});
    EXPECT_EQ(p.exitCode, 3);
    EXPECT_TRUE(p.err.contains("not a stream Halvora recognises: the WAV header's block align is 0"))
        << p.err.toStdString();
}

}  // namespace
