// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "../qstringprinter.h"
#include "mediatools.h"
#include "remux.h"

// Containers made by ffmpeg with a fixed track put back by remuxContainer, checked with ffprobe,
// ffmpeg's framemd5 of each copied stream, the fixed track's packets taken out again, and
// mkvmerge for Matroska.

namespace {

// The tools run as the other container tests run them.
using Ran = media::Run;
using media::run;

Ran ffmpeg(const QStringList& arguments)
{
    return run(QStringLiteral(FFMPEG), QStringList{"-hide_banner", "-nostdin", "-v", "error", "-y"} + arguments);
}

QJsonObject probe(const QString& path)
{
    const Ran r = run(QStringLiteral(FFPROBE),
                      {"-v", "error", "-show_streams", "-show_chapters", "-show_format", "-of", "json", path});
    return QJsonDocument::fromJson(r.out).object();
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The packets of one stream as framemd5 lists them, their times made milliseconds so that
// containers of different time bases compare: "dts pts size hash" per packet.
QStringList packetsOf(const QString& path, int stream, double shift = 0, bool withPts = true)
{
    const Ran r = ffmpeg(
        {"-copyts", "-i", path, "-map", QStringLiteral("0:%1").arg(stream), "-c", "copy", "-f", "framemd5", "-"});
    QStringList packets;
    double base = 0;
    for (const QByteArray& raw : r.out.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1String("#tb 0:"))) {
            const QStringList fraction = line.mid(6).trimmed().split(QLatin1Char('/'));
            base = fraction.value(0).toDouble() / fraction.value(1).toDouble();
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList f = line.split(QLatin1Char(','));
        if (f.size() < 6) continue;
        const auto ms = [base, shift](const QString& t) {
            return QString::number(std::llround(t.toDouble() * base * 1000) - std::llround(shift * 1000));
        };
        packets << ms(f[1]) + QLatin1Char(' ') + (withPts ? ms(f[2]) : QStringLiteral("-")) + QLatin1Char(' ') +
                       f[4].trimmed() + QLatin1Char(' ') + f[5].trimmed();
    }
    return packets;
}

QByteArray decoded(const QString& path, int stream)
{
    return ffmpeg({"-i", path, "-map", QStringLiteral("0:%1").arg(stream), "-f", "s16le", "-"}).out;
}

bool decodesCleanly(const QString& path, int stream)
{
    const Ran r = ffmpeg({"-xerror", "-err_detect", "crccheck+explode", "-i", path, "-map",
                          QStringLiteral("0:%1").arg(stream), "-f", "s16le", "-"});
    return r.exitCode == 0 && r.err.isEmpty();
}

// The fixture: a small MKV with video, AC3 and AAC tracks, subtitles, chapters, tags and an
// attachment, and the fixed streams made from its tracks: a few of the track's own first frames
// put in front of it (a fixed stream's frames one after another, whatever they hold).
class RemuxTest : public ::testing::Test {
protected:
    static std::unique_ptr<QTemporaryDir> dir;
    static QString mkv, noVideoTs, pcmMkv;
    static QString fixedAc3, fixedAac, fixedMp2, fixedWav;
    static int fixedAc3Frames, fixedAacFrames;

    static QString at(const QString& name) { return dir->filePath(name); }

    static void SetUpTestSuite()
    {
        dir = std::make_unique<QTemporaryDir>();
        dir->setAutoRemove(qEnvironmentVariableIsEmpty("REMUX_TEST_KEEP"));
        writeBytes(at("meta.txt"),
                   ";FFMETADATA1\ntitle=Remux Test\nartist=Halvora\ncustom_key=kept value\n\n"
                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=One\n\n"
                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=3000\ntitle=Two\n");
        writeBytes(at("sub.srt"),
                   "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:02,800\nWorld\n");
        writeBytes(at("font.ttf"), QByteArray(300, 'F'));
        mkv = at("in.mkv");
        Ran r = ffmpeg({"-f",
                        "lavfi",
                        "-i",
                        "testsrc2=size=160x120:rate=25:duration=3",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=440:duration=3:sample_rate=48000",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=660:duration=3:sample_rate=48000",
                        "-i",
                        at("sub.srt"),
                        "-i",
                        at("meta.txt"),
                        "-map",
                        "0",
                        "-map",
                        "1",
                        "-map",
                        "2",
                        "-map",
                        "3",
                        "-map_metadata",
                        "4",
                        "-map_chapters",
                        "4",
                        "-c:v",
                        "mpeg2video",
                        "-bf",
                        "2",
                        "-c:a:0",
                        "ac3",
                        "-c:a:1",
                        "aac",
                        "-c:s",
                        "srt",
                        "-metadata:s:a:0",
                        "language=eng",
                        "-metadata:s:a:0",
                        "title=Main",
                        "-attach",
                        at("font.ttf"),
                        "-metadata:s:t",
                        "mimetype=application/x-truetype-font",
                        mkv});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();

        // The fixed AC3 and AAC streams: the track with its first frames twice.
        fixedAc3 = at("fixed.ac3");
        ASSERT_EQ(ffmpeg({"-i", mkv, "-map", "0:1", "-c", "copy", "-f", "ac3", at("track.ac3")}).exitCode, 0);
        const QByteArray ac3 = bytesOf(at("track.ac3"));
        const int ac3Frame = 768;  // 192 kbit/s at 48 kHz
        ASSERT_EQ(ac3.size() % ac3Frame, 0);
        writeBytes(fixedAc3, ac3.left(4 * ac3Frame) + ac3);
        fixedAc3Frames = static_cast<int>(ac3.size() / ac3Frame) + 4;

        fixedAac = at("fixed.aac");
        ASSERT_EQ(ffmpeg({"-i", mkv, "-map", "0:2", "-c", "copy", "-f", "adts", at("track.aac")}).exitCode, 0);
        const QByteArray aac = bytesOf(at("track.aac"));
        QByteArray front;
        int frames = 0, offset = 0;
        while (offset + 7 <= aac.size()) {
            const auto b = [&aac, offset](int i) { return static_cast<quint8>(aac[offset + i]); };
            const int length = ((b(3) & 3) << 11) | (b(4) << 3) | (b(5) >> 5);
            if (frames < 3) front += aac.mid(offset, length);
            offset += length;
            ++frames;
        }
        writeBytes(fixedAac, front + aac);
        fixedAacFrames = frames + 3;

        // A transport stream without video, with MPEG audio Layer II.
        noVideoTs = at("novideo.ts");
        r = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:duration=2:sample_rate=48000", "-c:a", "mp2", noVideoTs});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        fixedMp2 = at("fixed.mp2");
        ASSERT_EQ(ffmpeg({"-i", noVideoTs, "-map", "0:0", "-c", "copy", "-f", "mp2", fixedMp2}).exitCode, 0);

        // Big-endian 16-bit PCM in Matroska, and the WAV a run writes for it.
        pcmMkv = at("pcm.mkv");
        r = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                    "anoisesrc=duration=2:sample_rate=44100:amplitude=0.3", "-c:v", "mpeg4", "-c:a", "pcm_s16be",
                    pcmMkv});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        fixedWav = at("fixed.wav");
        ASSERT_EQ(ffmpeg({"-i", pcmMkv, "-map", "0:1", "-c:a", "pcm_s16le", fixedWav}).exitCode, 0);
    }
    static void TearDownTestSuite() { dir.reset(); }

    // Remuxes `input` with `fixed` in place of track `index`, to `name` in a folder of its own.
    static RemuxResult remux(const QString& input, int index, const QString& fixed, FormatId format,
                             const QString& output, bool abort = false)
    {
        const int fd = ::open(QFile::encodeName(fixed).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        const std::atomic<bool> abortFlag{abort};
        const RemuxResult result = remuxContainer(input, {FixedTrack{index, fd, format}}, output, abortFlag);
        ::close(fd);
        return result;
    }
};

std::unique_ptr<QTemporaryDir> RemuxTest::dir;
QString RemuxTest::mkv, RemuxTest::noVideoTs, RemuxTest::pcmMkv;
QString RemuxTest::fixedAc3, RemuxTest::fixedAac, RemuxTest::fixedMp2, RemuxTest::fixedWav;
int RemuxTest::fixedAc3Frames = 0, RemuxTest::fixedAacFrames = 0;

double startOf(const QJsonObject& stream)
{
    return stream.value(QLatin1String("start_time")).toString().toDouble();
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace

// Each kind of container: the streams it keeps and loses, every copied stream's packets as they
// were, the fixed track's packets the fixed stream's frames from the first video frame on, and
// the chapters and tags where the kind carries them.
TEST_F(RemuxTest, EachContainerKeepsWhatItCarries)
{
    struct Case {
        const char* name;
        int fixedIndex;
        bool aac;
        QStringList lost;  // beginnings of the texts, in order
        bool chapters;
        QStringList tags;  // the global tags read back
    };
    const std::vector<Case> cases = {
        {"out.mkv", 1, false, {}, true, {"title", "artist", "custom_key"}},
        {"out.mp4",
         2,
         true,
         {"the subtitle track 3", "the attachment 4 (font.ttf)", "the tags custom_key", "the title of track 1 (Main)"},
         true,
         {"title", "artist"}},
        {"out.ts",
         1,
         false,
         {"the subtitle track 3", "the attachment 4", "2 chapters", "the tags", "the title of track 1"},
         false,
         {}},
        {"out.m2ts",
         2,
         true,
         {"the subtitle track 3", "the attachment 4", "2 chapters", "the tags", "the title of track 1"},
         false,
         {}},
        {"out.vob",
         1,
         false,
         {"the audio track 2 (aac)", "the subtitle track 3", "the attachment 4", "2 chapters", "the tags",
          "the language of track 1 (eng)", "the title of track 1 (Main)"},
         false,
         {}},
    };
    const QJsonArray inStreams = probe(mkv).value(QLatin1String("streams")).toArray();
    const double videoStart = startOf(inStreams.at(0).toObject());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = at(QLatin1String(c.name));
        const RemuxResult result =
            remux(mkv, c.fixedIndex, c.aac ? fixedAac : fixedAc3, c.aac ? FormatId::Aac : FormatId::Ac3, out);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        ASSERT_EQ(result.lost.size(), c.lost.size()) << result.lost.join(QStringLiteral("; ")).toStdString();
        for (int i = 0; i < c.lost.size(); ++i)
            EXPECT_TRUE(result.lost[i].startsWith(c.lost[i], Qt::CaseInsensitive)) << result.lost[i].toStdString();

        // The streams kept, in the input's order, with the fixed one in its place (MP4 adds a
        // text track that holds the chapters). A muxer may move every time stamp alike (no
        // negative ones, a program stream's preload): the video's first time tells how far.
        const QJsonObject info = probe(out);
        const QJsonArray streams = info.value(QLatin1String("streams")).toArray();
        EXPECT_EQ(result.streamsWritten + (c.chapters && QLatin1String(c.name).endsWith(QLatin1String(".mp4")) ? 1 : 0),
                  streams.size());
        const double shift = startOf(streams.at(0).toObject()) - videoStart;
        int o = 0;
        for (int i = 0; i < inStreams.size(); ++i) {
            const QJsonObject in = inStreams.at(i).toObject();
            const QString codec = in.value(QLatin1String("codec_name")).toString();
            bool lost = false;
            for (const QString& l : result.lost)
                lost = lost ||
                       l.startsWith(QStringLiteral("the %1 track %2 ")
                                        .arg(in.value(QLatin1String("codec_type")).toString())
                                        .arg(i)) ||
                       l.startsWith(QStringLiteral("the attachment %1 ").arg(i));
            if (lost) continue;
            ASSERT_LT(o, streams.size());
            const QJsonObject made = streams.at(o).toObject();
            EXPECT_EQ(made.value(QLatin1String("codec_name")).toString(), codec) << "stream " << i;
            if (i == c.fixedIndex) {
                // The fixed track starts with the video, to the millisecond.
                EXPECT_NEAR(startOf(made), videoStart + shift, 0.0015);
            } else if (in.value(QLatin1String("codec_type")).toString() != QLatin1String("attachment")) {
                if (codec == QLatin1String("aac") && !QLatin1String(c.name).endsWith(QLatin1String(".mp4"))) {
                    // MPEG transport streams carry AAC with ADTS headers, which the muxer puts on.
                    EXPECT_TRUE(decoded(out, o) == decoded(mkv, i)) << "stream " << i;
                } else {
                    // A program stream keeps the presentation time of the first frame in each of its
                    // packets only.
                    const bool withPts = !QLatin1String(c.name).endsWith(QLatin1String(".vob"));
                    EXPECT_EQ(packetsOf(out, o, shift, withPts), packetsOf(mkv, i, 0, withPts)) << "stream " << i;
                }
            }
            ++o;
        }
        EXPECT_EQ(o, result.streamsWritten);

        // The fixed track's packets are the fixed stream's frames.
        const Ran back = ffmpeg({"-i", out, "-map", QStringLiteral("0:%1").arg(c.fixedIndex), "-c", "copy", "-f",
                                 c.aac ? "adts" : "ac3", "-"});
        EXPECT_TRUE(back.out == bytesOf(c.aac ? fixedAac : fixedAc3)) << "fixed track differs";
        EXPECT_TRUE(decodesCleanly(out, c.fixedIndex));

        EXPECT_EQ(info.value(QLatin1String("chapters")).toArray().size(), c.chapters ? 2 : 0);
        const QJsonObject tags = info.value(QLatin1String("format")).toObject().value(QLatin1String("tags")).toObject();
        for (const char* tag : {"title", "artist", "custom_key"}) {
            bool present = false;
            for (auto it = tags.begin(); it != tags.end(); ++it)
                present = present || it.key().compare(QLatin1String(tag), Qt::CaseInsensitive) == 0;
            EXPECT_EQ(present, c.tags.contains(QLatin1String(tag))) << tag;
        }
        if (QStringLiteral(MKVMERGE).size() > 0 && QLatin1String(c.name).endsWith(QLatin1String(".mkv"))) {
            const Ran identify = run(QStringLiteral(MKVMERGE), {"--identify", out});
            EXPECT_EQ(identify.exitCode, 0) << identify.out.constData();
            EXPECT_TRUE(identify.out.contains("Attachment ID 1")) << identify.out.constData();
            EXPECT_TRUE(identify.out.contains("Chapters: 2 entries")) << identify.out.constData();
        }
    }
}

// Without video the fixed track starts with the container: a transport stream's first time stamp.
TEST_F(RemuxTest, WithoutVideoTheTrackStartsWithTheContainer)
{
    const QString out = at("novideo-out.ts");
    const RemuxResult result = remux(noVideoTs, 0, fixedMp2, FormatId::Mpa, out);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_TRUE(result.lost.isEmpty()) << result.lost.join(QStringLiteral("; ")).toStdString();
    const double start = probe(noVideoTs)
                             .value(QLatin1String("format"))
                             .toObject()
                             .value(QLatin1String("start_time"))
                             .toString()
                             .toDouble();
    const QJsonArray streams = probe(out).value(QLatin1String("streams")).toArray();
    ASSERT_EQ(streams.size(), 1);
    EXPECT_NEAR(startOf(streams.at(0).toObject()), start, 0.0015);
    const Ran back = ffmpeg({"-i", out, "-map", "0:0", "-c", "copy", "-f", "mp2", "-"});
    EXPECT_TRUE(back.out == bytesOf(fixedMp2));
    EXPECT_TRUE(decodesCleanly(out, 0));
}

// PCM goes back in the track's own coding: the WAV's little-endian samples as big-endian ones.
TEST_F(RemuxTest, PcmIsCodedBackAsTheTrackCodesIt)
{
    const QString out = at("pcm-out.mkv");
    const RemuxResult result = remux(pcmMkv, 1, fixedWav, FormatId::Wav, out);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QJsonArray streams = probe(out).value(QLatin1String("streams")).toArray();
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(streams.at(1).toObject().value(QLatin1String("codec_name")).toString(), QStringLiteral("pcm_s16be"));
    EXPECT_EQ(packetsOf(out, 0), packetsOf(pcmMkv, 0));
    const Ran samples = ffmpeg({"-i", out, "-map", "0:1", "-f", "s16le", "-"});
    const Ran wanted = ffmpeg({"-i", fixedWav, "-f", "s16le", "-"});
    EXPECT_GT(wanted.out.size(), 100000);
    EXPECT_TRUE(samples.out == wanted.out);
    if (QStringLiteral(MKVMERGE).size() > 0) {
        EXPECT_EQ(run(QStringLiteral(MKVMERGE), {"--identify", out}).exitCode, 0);
    }

    // Blu-ray's PCM, 24-bit, packed again from a 24-bit WAV: the same packets as the track's.
    const QString bluray = at("pcm.m2ts"), wav24 = at("pcm24.wav"), blurayOut = at("pcm-out.m2ts");
    const Ran made = ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                             "anoisesrc=duration=2:sample_rate=48000:amplitude=0.3", "-c:v", "mpeg2video", "-c:a",
                             "pcm_bluray", "-ac", "2", bluray});
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    ASSERT_EQ(ffmpeg({"-i", bluray, "-map", "0:1", "-c:a", "pcm_s24le", wav24}).exitCode, 0);
    const RemuxResult packed = remux(bluray, 1, wav24, FormatId::Wav, blurayOut);
    ASSERT_TRUE(packed.ok()) << packed.error.toStdString();
    EXPECT_EQ(packetsOf(blurayOut, 1), packetsOf(bluray, 1));
    EXPECT_TRUE(decodesCleanly(blurayOut, 1));
}

// What is refused writes nothing: a name of no container Halvora writes, a folder that is not
// there, and an abort.
TEST_F(RemuxTest, RefusalsAndAbortsLeaveNothing)
{
    const QString folder = at("refused");
    ASSERT_TRUE(QDir().mkpath(folder));
    RemuxResult result = remux(mkv, 1, fixedAc3, FormatId::Ac3, folder + "/out.avi");
    EXPECT_EQ(result.outcome, RemuxResult::Outcome::Failed);
    EXPECT_TRUE(result.error.contains(QLatin1String("Halvora writes no .avi containers (it writes .mkv,")))
        << result.error.toStdString();

    result = remux(mkv, 1, fixedAc3, FormatId::Ac3, folder + "/missing/out.mkv");
    EXPECT_EQ(result.outcome, RemuxResult::Outcome::Failed);
    EXPECT_TRUE(result.error.contains(QLatin1String("does not exist"))) << result.error.toStdString();

    result = remux(mkv, 1, fixedAc3, FormatId::Ac3, folder + "/out.mkv", true);
    EXPECT_EQ(result.outcome, RemuxResult::Outcome::Aborted);

    // A WebM takes none of these codecs, the fixed AC3 track least of all.
    result = remux(mkv, 1, fixedAc3, FormatId::Ac3, folder + "/out.webm");
    EXPECT_EQ(result.outcome, RemuxResult::Outcome::Failed);
    EXPECT_TRUE(result.error.contains(QLatin1String("cannot carry the fixed ac3 track 1")))
        << result.error.toStdString();

    EXPECT_EQ(filesIn(folder), QStringList());
}

// Each frame format is cut into the packets its track carries (an E-AC3 access unit, a DTS frame,
// an MPEG audio frame) and comes back out of each container as it went in.
TEST_F(RemuxTest, EachFrameFormatComesBackOutAsItWentIn)
{
    struct Case {
        const char* codec;
        QStringList encoding;
        const char* raw;  // ffmpeg's muxer of the elementary stream
        FormatId format;
    };
    const std::vector<Case> cases = {
        {"eac3", {"-c:a", "eac3", "-b:a", "256k"}, "eac3", FormatId::Eac3},
        {"dts", {"-c:a", "dca", "-strict", "-2", "-ac", "2"}, "dts", FormatId::Dts},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "mp3", FormatId::Mpa},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec);
        const QString input = at(QStringLiteral("%1.mkv").arg(QLatin1String(c.codec)));
        const QString raw = at(QStringLiteral("%1.raw").arg(QLatin1String(c.codec)));
        const Ran made =
            ffmpeg(QStringList{"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi", "-i",
                               "anoisesrc=duration=2:sample_rate=48000:amplitude=0.2", "-c:v", "mpeg2video"} +
                   c.encoding + QStringList{input});
        ASSERT_EQ(made.exitCode, 0) << made.err.constData();
        // MPEG audio as its frames alone, without the tag and the header frame ffmpeg's muxer adds.
        const QStringList bare = {"-write_xing", "0", "-id3v2_version", "0"};
        const QStringList rawOut =
            QStringList{"-c", "copy", "-f", c.raw} + (c.format == FormatId::Mpa ? bare : QStringList());
        ASSERT_EQ(ffmpeg(QStringList{"-i", input, "-map", "0:1"} + rawOut + QStringList{raw}).exitCode, 0);
        const double videoStart = startOf(probe(input).value(QLatin1String("streams")).toArray().at(0).toObject());
        for (const char* name : {"mkv", "mp4", "ts"}) {
            SCOPED_TRACE(name);
            const QString out = at(QStringLiteral("%1-out.%2").arg(QLatin1String(c.codec), QLatin1String(name)));
            const RemuxResult result = remux(input, 1, raw, c.format, out);
            ASSERT_TRUE(result.ok()) << result.error.toStdString();
            const Ran back = ffmpeg(QStringList{"-i", out, "-map", "0:1"} + rawOut + QStringList{"-"});
            EXPECT_TRUE(back.out == bytesOf(raw));
            EXPECT_TRUE(decodesCleanly(out, 1));
            const QJsonArray streams = probe(out).value(QLatin1String("streams")).toArray();
            const double shift = startOf(streams.at(0).toObject()) - videoStart;
            EXPECT_NEAR(startOf(streams.at(1).toObject()), startOf(streams.at(0).toObject()), 0.0015);
            EXPECT_EQ(packetsOf(out, 0, shift), packetsOf(input, 0));
        }
    }
}

// A transport stream whose PMT brings a new stream only after the demuxer's first look (and
// before the tail it reads for the duration): the stream cannot join the output, whose streams
// are set with its header, and is named as lost; the others go on as before.
TEST_F(RemuxTest, AStreamAppearingMidFileIsLeftOutAndNamed)
{
    const QString first = at("late1.ts"), middle = at("late2.ts"), last = at("late3.ts");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=6", "-f", "lavfi", "-i",
                      "sine=duration=6:sample_rate=48000", "-c:v", "mpeg2video", "-c:a", "ac3", first})
                  .exitCode,
              0);
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=880:duration=1:sample_rate=48000", "-c:a", "mp2",
                      "-mpegts_start_pid", "0x200", "-mpegts_service_id", "5", "-output_ts_offset", "7.5", middle})
                  .exitCode,
              0);
    ASSERT_EQ(ffmpeg({"-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=320x240:rate=25:duration=1",
                      "-f",
                      "lavfi",
                      "-i",
                      "sine=duration=1:sample_rate=48000",
                      "-c:v",
                      "mpeg2video",
                      "-b:v",
                      "4M",
                      "-minrate",
                      "4M",
                      "-maxrate",
                      "4M",
                      "-bufsize",
                      "1M",
                      "-c:a",
                      "ac3",
                      "-output_ts_offset",
                      "8.6",
                      last})
                  .exitCode,
              0);
    const QString input = at("late.ts");
    writeBytes(input, bytesOf(first) + bytesOf(middle) + bytesOf(last));
    const QString fixed = at("late.ac3");
    ASSERT_EQ(ffmpeg({"-i", input, "-map", "0:1", "-c", "copy", "-f", "ac3", fixed}).exitCode, 0);

    const QString out = at("late-out.mkv");
    const RemuxResult result = remux(input, 1, fixed, FormatId::Ac3, out);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    ASSERT_EQ(result.lost.size(), 1) << result.lost.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(result.lost[0].startsWith(QLatin1String("the audio track 2 (mp"))) << result.lost[0].toStdString();
    EXPECT_EQ(probe(out).value(QLatin1String("streams")).toArray().size(), 2);
    EXPECT_EQ(packetsOf(out, 0).size(), packetsOf(input, 0).size());
}
