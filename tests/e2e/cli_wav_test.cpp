// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files made by ffmpeg through halvora-cli, read back by sox, ffmpeg and mediainfo: the sample
// count the target promises, the header's chunks kept, silence where it belongs; RF64 in and out,
// sizes that are unknown, wrapped or odd, chunks after the data, outputs that cannot seek.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstring>

#include "formats/wav.h"
#include "oracle.h"
#include "streamfixture.h"

namespace {

// Sample frames as sox, ffmpeg and mediainfo count them.
qint64 soxSamples(const QString& path)
{
    return runProgram("sox", {"--i", "-s", path}).out.trimmed().toLongLong();
}
qint64 ffmpegSamples(const QString& path)
{
    const Process p =
        runProgram(QStringLiteral(FFMPEG), {"-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-"});
    return p.exitCode == 0 ? p.out.size() / 2 : -1;
}
QString mediainfo(const QString& path, const QString& inform)
{
    return QString::fromUtf8(runProgram("mediainfo", {"--Inform=" + inform, path}).out.trimmed());
}
QString ffprobeTitle(const QString& path)
{
    return QString::fromUtf8(
        runProgram("ffprobe", {"-v", "error", "-show_entries", "format_tags=title", "-of", "csv=p=0", path})
            .out.trimmed());
}
QJsonObject infoOf(const QStringList& arguments)
{
    return infoObject(runCli(QStringList{"--info", "--json"} + arguments).out);
}
QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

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
        header = infoObject(runCli({"--info", "--json", input}).out)["headerBytes"].toInt();
        ASSERT_GT(header, 40);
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
            infoObject(runCli(QStringList{"--info", "--json"} + r.arguments + QStringList{input}).out);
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

// A 16-bit stereo header at 48 kHz whose block align is `blockAlign`, and `dataBytes` of samples.
QByteArray stereoWav(quint16 blockAlign, quint32 dataBytes)
{
    const QByteArray fmt = QByteArray("\x01\x00\x02\x00", 4) + le32(48000) + le32(192000) +
                           QByteArray(reinterpret_cast<const char*>(&blockAlign), 2) + QByteArray("\x10\x00", 2);
    const QByteArray samples(static_cast<qsizetype>(dataBytes), '\x11');
    const QByteArray body = "WAVEfmt " + le32(16) + fmt + "data" + le32(dataBytes) + samples;
    return "RIFF" + le32(static_cast<quint32>(body.size())) + body;
}

// Refused before anything is written, the reason named: a block align of 0, and one that
// contradicts the format (which would make a 416 ms delay 300 MB of "silence").
TEST(WavCli, UnusableHeaderSaysWhy)
{
    const struct {
        const char* name;
        QByteArray wav;
        QStringList arguments;
        const char* reason;
    } rows[] = {
        {"blockAlign0", stereoWav(0, 0), {}, "the WAV header's block align is 0"},
        {"blockAlignContradictsTheFormat",
         stereoWav(16384, 65536),
         {"-s", "416"},
         "the WAV header's block align is 16384 bytes, but 2 channels of 16-bit samples take 4 bytes"},
    };
    for (const auto& r : rows) {
        QTemporaryDir dir;
        const QString input = dir.filePath("in.wav");
        writeFile(input, r.wav);
        const Process p = runCli(r.arguments + QStringList{input});
        EXPECT_EQ(p.exitCode, 3) << r.name;
        EXPECT_TRUE(p.err.contains(QByteArray("not a stream Halvora recognises: ") + r.reason))
            << r.name << ": " << p.err.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.wav"}) << r.name;
        EXPECT_EQ(fileBytes(input), r.wav) << r.name;
    }
}

// A WAV file whose data is empty gets only the silence a delay asks for: an empty file stays empty.
TEST(WavCli, AnEmptyWavGetsOnlyTheSilenceADelayAsksFor)
{
    const struct {
        const char* name;
        QStringList arguments;
        qint64 samples;
    } rows[] = {{"noDelay", {}, 0}, {"delay100", {"-s", "100"}, 4800}};
    for (const auto& r : rows) {
        QTemporaryDir dir;
        const QString input = dir.filePath("empty.wav"), output = dir.filePath("empty_fixed.wav");
        const QByteArray wav = stereoWav(4, 0);
        writeFile(input, wav);
        const Process p = runCli(QStringList{"-q"} + r.arguments + QStringList{input});
        EXPECT_EQ(p.exitCode, 0) << r.name << ": " << p.err.toStdString();
        EXPECT_EQ(withoutSummary(p.out), "Finished OK!\n") << r.name;
        EXPECT_EQ(soxSamples(output), r.samples) << r.name;
        EXPECT_EQ(ffmpegSamples(output), r.samples) << r.name;
        EXPECT_EQ(fileBytes(output).mid(44), QByteArray(static_cast<qsizetype>(r.samples * 4), '\0')) << r.name;
        const QString log = QString::fromUtf8(fileBytes(dir.filePath("empty_log.txt")));
        EXPECT_TRUE(log.contains(QStringLiteral("Number of written samples = %1\n").arg(r.samples))) << r.name;
        EXPECT_EQ(fileBytes(input), wav) << r.name;
    }
}

// Input files as writers of the field leave them, each with the property its name says.
struct Fixture {
    QString name;
    QString path;
    QString title;    // what ffprobe shows as the title; empty: none
    bool wellFormed;  // a run without a change gives the file back byte for byte
};

class WavFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString make(const QString& name, const QStringList& encode)
    {
        const QString path = dir.filePath(name + ".wav");
        const Process made =
            ffmpeg(QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"} + encode +
                   QStringList{path});
        EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
        return path;
    }

    std::vector<Fixture> fixtures()
    {
        std::vector<Fixture> f;
        const QString bare =
            make("bare", {"-ac", "2", "-c:a", "pcm_s16le", "-fflags", "+bitexact", "-map_metadata", "-1"});
        const QByteArray bareBytes = fileBytes(bare);
        EXPECT_EQ(bareBytes.mid(36, 4), "data");

        const QString rf64 = make("rf64", {"-ac", "2", "-c:a", "pcm_s16le", "-rf64", "always"});
        EXPECT_EQ(fileBytes(rf64).left(4), "RF64");
        f.push_back({"rf64", rf64, {}, false});

        // ffmpeg's "-rf64 auto" keeps the place of ds64 with a JUNK chunk.
        const QString reserved = make("reserved", {"-ac", "2", "-c:a", "pcm_s16le", "-rf64", "auto"});
        EXPECT_EQ(fileBytes(reserved).mid(12, 8), "JUNK" + le32(28));
        f.push_back({"junkReserved", reserved, {}, true});

        // Both sizes 0xFFFFFFFF, as a streaming writer leaves them; sox takes that for billions of samples.
        const QString unknown = dir.filePath("unknown.wav");
        writeFile(unknown,
                  bareBytes.left(4) + le32(0xFFFFFFFF) + bareBytes.mid(8, 32) + le32(0xFFFFFFFF) + bareBytes.mid(44));
        EXPECT_GT(soxSamples(unknown), 1000000);
        f.push_back({"sizeUnknown", unknown, {}, false});

        // Odd data sizes, each followed by its pad byte.
        const QString odd8 = make("odd8", {"-af", "atrim=end_sample=88199", "-ac", "1", "-c:a", "pcm_u8"});
        const QString odd24 = make("odd24", {"-af", "atrim=end_sample=29399", "-ac", "1", "-c:a", "pcm_s24le"});
        for (const QString& path : {odd8, odd24}) {
            const QByteArray b = fileBytes(path);
            const qsizetype header = b.indexOf("data") + 8;
            quint32 dataSize = 0;
            std::memcpy(&dataSize, b.constData() + header - 4, sizeof dataSize);
            EXPECT_EQ(dataSize % 2, 1u) << path.toStdString();
            EXPECT_EQ(b.size(), header + dataSize + 1) << path.toStdString();
        }
        f.push_back({"odd8", odd8, {}, true});
        f.push_back({"odd24", odd24, {}, true});

        // A title with the word "data" in it, in a LIST chunk before the data chunk: the first
        // "data" in the file is the title's.
        const QString before =
            make("listBefore", {"-ac", "2", "-c:a", "pcm_s16le", "-metadata", "title=before the data"});
        EXPECT_EQ(fileBytes(before).indexOf("data"), fileBytes(before).indexOf("before the data") + 11);
        f.push_back({"listBefore", before, "before the data", true});

        // A LIST chunk after the data, with the RIFF size covering it.
        const QByteArray info = QByteArray("INFOINAM") + le32(6) + QByteArray("after\0", 6);
        QByteArray withList = bareBytes + "LIST" + le32(static_cast<quint32>(info.size())) + info;
        withList.replace(4, 4, le32(static_cast<quint32>(withList.size() - 8)));
        const QString after = dir.filePath("listAfter.wav");
        writeFile(after, withList);
        f.push_back({"listAfter", after, "after", true});
        for (const Fixture& x : f) EXPECT_EQ(ffprobeTitle(x.path), x.title) << x.name.toStdString();
        return f;
    }

    QTemporaryDir dir;
};

TEST_F(WavFiles, SizesAndChunksAsReadersSeeThem)
{
    for (const Fixture& f : fixtures()) {
        const QByteArray in = fileBytes(f.path);
        const QJsonObject inputInfo = infoOf({f.path});
        const int inputHeader = inputInfo["headerBytes"].toInt();
        const int align = inputInfo["frameBytes"].toInt();
        const qint64 dataBytes = inputInfo["frames"].toInteger() * align;
        const struct {
            const char* name;
            QStringList arguments;
        } rows[] = {{"plain", {"-s", "0"}}, {"delay", {"-s", "100"}}, {"cut", {"--cut", "200:700"}}};
        for (const auto& r : rows) {
            const std::string name = f.name.toStdString() + "/" + r.name;
            const qint64 promised = [&] {
                const QJsonObject t = infoOf(r.arguments + QStringList{f.path});
                return t["endFrame"].toInteger() - t["startFrame"].toInteger() + 1;
            }();
            const QString out = dir.filePath(f.name + "-" + r.name + "-out.wav");
            const Process run = runCli(QStringList{"-q", "-o", out} + r.arguments + QStringList{f.path});
            ASSERT_EQ(run.exitCode, 0) << name << run.err.toStdString();
            const QByteArray written = fileBytes(out);
            EXPECT_EQ(written.left(4), "RIFF") << name;
            EXPECT_EQ(soxSamples(out), promised) << name;
            EXPECT_EQ(ffmpegSamples(out), promised) << name;
            // mediainfo counts from the duration in whole milliseconds.
            EXPECT_LE(std::abs(mediainfo(out, "Audio;%SamplingCount%").toLongLong() - promised), 1) << name;
            EXPECT_EQ(ffprobeTitle(out), f.title) << name;
            if (QString(r.name) == "plain") {
                const int header = infoOf({out})["headerBytes"].toInt();
                EXPECT_EQ(written.mid(header, dataBytes), in.mid(inputHeader, dataBytes)) << name;
                if (f.wellFormed) {
                    EXPECT_EQ(written, in) << name;
                }
            }
        }
    }
}

// Runs halvora-cli with its output through a FIFO, read by cat; returns what arrived.
QByteArray throughAPipe(const QTemporaryDir& dir, const QStringList& arguments)
{
    const QString fifo = dir.filePath("fifo"), arrived = dir.filePath("arrived.wav");
    QFile::remove(fifo);
    EXPECT_EQ(runProgram("mkfifo", {fifo}).exitCode, 0);
    const Process p = runProgram("sh", QStringList{"-c", "cat \"$0\" > \"$1\" & shift; \"$@\"; s=$?; wait; exit $s",
                                                   fifo, arrived, QStringLiteral(HALVORA_CLI), "-q", "-o", fifo} +
                                           arguments);
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    return fileBytes(arrived);
}

TEST_F(WavFiles, AnOutputThatCannotSeekGetsTheSameFile)
{
    for (const Fixture& f : fixtures()) {
        for (const QStringList& arguments : {QStringList{"-s", "100"}, QStringList{"--cut", "200:700", "-e", "50"}}) {
            const QString out = dir.filePath("seekable.wav");
            ASSERT_EQ(runCli(QStringList{"-q", "-o", out} + arguments + QStringList{f.path}).exitCode, 0);
            const QByteArray piped = throughAPipe(dir, arguments + QStringList{f.path});
            EXPECT_GT(piped.size(), 1000) << f.name.toStdString();
            EXPECT_EQ(piped, fileBytes(out)) << f.name.toStdString() << " " << arguments.join(' ').toStdString();
        }
    }
}

// Beyond 4 GiB the output is RF64; a lowered limit makes such outputs small enough for a test.
constexpr WavLimits rf64From100k{100000, qint64(1) << 32};
bool processWithRf64From100k(const RunContext& context)
{
    return processWav(context, rf64From100k);
}

TEST_F(WavFiles, Rf64OutputsReadRight)
{
    for (const Fixture& f : fixtures()) {
        if (f.name != "listAfter" && f.name != "junkReserved" && f.name != "rf64") continue;
        RunSettings settings{CrcMode::Ignored, 100};
        settings.throughFiles = true;
        const StreamRun run = runStream(analyseWav, processWithRf64From100k, fileBytes(f.path), settings);
        ASSERT_TRUE(run.ok);
        const QString out = dir.filePath(f.name + "-rf64.wav");
        writeFile(out, run.output);
        const std::string name = f.name.toStdString();
        ASSERT_EQ(run.output.left(4), "RF64") << name;
        EXPECT_TRUE(run.log.join('\n').contains("written as RF64")) << name;
        // 2.1 s at 44100 Hz.
        EXPECT_EQ(ffmpegSamples(out), 92610) << name;
        EXPECT_EQ(runProgram("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", out})
                      .out.trimmed(),
                  "2.100000")
            << name;
        EXPECT_EQ(mediainfo(out, "Audio;%Duration%|%SamplingCount%"), "2100|92610") << name;
        EXPECT_EQ(ffprobeTitle(out), f.title) << name;
    }
}

// Files beyond 4 GiB, sparse so that they take no room: 8 channels of 32 bits at 48 kHz for 51
// minutes, 146,880,000 sample frames, with one second of a tone at 48:20 and silence elsewhere.
TEST(WavBeyond4GiB, SizesThatDoNotFitAreWorkedOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString headerSource = dir.filePath("header.wav"), tone = dir.filePath("tone.raw");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-ac", "8", "-c:a",
                      "pcm_s32le", "-fflags", "+bitexact", "-map_metadata", "-1", headerSource})
                  .exitCode,
              0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-ac", "8", "-f",
                      "s32le", tone})
                  .exitCode,
              0);
    const QByteArray header = fileBytes(headerSource).left(fileBytes(headerSource).indexOf("data") + 8);
    const QByteArray toneBytes = fileBytes(tone);
    ASSERT_EQ(toneBytes.size(), 48000 * 32);
    const qint64 frames = 146880000, dataBytes = frames * 32, toneAt = qint64(2900) * 48000;
    const struct {
        const char* name;
        quint32 sizeField;
    } rows[] = {{"sizeUnknown", 0xFFFFFFFFu}, {"sizeWrapped", quint32(dataBytes & 0xFFFFFFFF)}};
    for (const auto& r : rows) {
        const QString path = dir.filePath(QStringLiteral("%1.wav").arg(r.name));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            QByteArray h = header;
            h.replace(4, 4, le32(quint32((header.size() - 8 + dataBytes) & 0xFFFFFFFF)));
            h.replace(h.size() - 4, 4, le32(r.sizeField));
            f.write(h);
            ASSERT_TRUE(f.resize(header.size() + dataBytes));
            ASSERT_TRUE(f.seek(header.size() + toneAt * 32));
            ASSERT_EQ(f.write(toneBytes), toneBytes.size());
        }
        ASSERT_GT(QFile(path).size(), qint64(1) << 32);
        const QJsonObject info = infoOf({path});
        EXPECT_EQ(info["frames"].toInteger(), frames) << r.name;
        EXPECT_DOUBLE_EQ(info["durationSeconds"].toDouble(), 3060.0) << r.name;
        // The second at 48:20 is the tone.
        const QString out = dir.filePath(QStringLiteral("%1-cut.wav").arg(r.name));
        ASSERT_EQ(runCli({"-q", "--cut", "2900000:2901000", "-o", out, path}).exitCode, 0) << r.name;
        const QByteArray written = fileBytes(out);
        EXPECT_EQ(written.size(), header.size() + toneBytes.size()) << r.name;
        EXPECT_TRUE(written.endsWith(toneBytes)) << r.name;
        EXPECT_EQ(ffmpegSamples(out), 48000) << r.name;
    }
}

}  // namespace
