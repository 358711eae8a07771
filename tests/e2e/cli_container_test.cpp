// SPDX-License-Identifier: GPL-3.0-or-later
// Tracks inside containers through halvora-cli: the delays the containers know, the track taken
// out and fixed, the remuxed file, gaps in a transport stream, and containers Halvora cannot use.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include "containerstreams.h"
#include "oracle.h"

namespace {

QJsonObject infoOf(const QString& path)
{
    const Process p = runCli({"--info", "--json", path});
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    return infoObject(p.out);
}

QJsonObject trackOf(const QJsonObject& info, int index)
{
    for (const QJsonValue& t : info.value("tracks").toArray())
        if (t.toObject().value("index").toInt() == index) return t.toObject();
    return {};
}

// The file in `dir` whose name ends in `suffix`, or empty.
QString fileEndingIn(const QTemporaryDir& dir, const QString& suffix)
{
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        if (name.endsWith(suffix)) return dir.filePath(name);
    return {};
}

struct DelayCase {
    const char* name;
    const char* container;  // extension
    const char* codec;
    int offsetMs;
    bool video;
};

class ContainerDelay : public ::testing::TestWithParam<DelayCase> {};

// The delay reported is the one the file was made with, and the one ffprobe (and for Matroska
// mkvmerge) reads from it; the track taken out and fixed is, byte for byte, the stream ffmpeg
// copies out of the container fixed with -s and that delay.
TEST_P(ContainerDelay, IsTheMadeOffsetAndFixesTheTrackAsTheDemuxedStream)
{
    const DelayCase c = GetParam();
    QTemporaryDir dir;
    const QString tone = encodeTone(dir, c.codec);
    ASSERT_FALSE(tone.isEmpty());
    const QString video = c.video ? encodeVideo(dir) : QString();
    const QString container =
        muxContainer(dir, QStringLiteral("movie.%1").arg(c.container), video, {{tone, c.offsetMs, "eng", ""}});
    ASSERT_FALSE(container.isEmpty());
    const int audio = c.video ? 1 : 0;

    const QJsonObject track = trackOf(infoOf(container), audio);
    ASSERT_TRUE(track.value("fixable").toBool()) << QJsonDocument(track).toJson().toStdString();
    const double delay = track.value("delayMs").toDouble();
    // Where there is no video, the delay counts from the container's start; a transport or
    // program stream's clock starts where its muxer chose.
    if (c.video || std::string(c.container) == "mka" || std::string(c.container) == "mp4") {
        EXPECT_NEAR(delay, c.offsetMs, 1.0);
    }
    // The track's first sample is its first packet's, as ffprobe reads it (an MP4 edit list that
    // starts the audio later leaves packets before it, which the fixed stream drops).
    const std::vector<double> starts = ffprobeStartTimes(container);
    ASSERT_EQ(starts.size(), size_t(audio + 1));
    if (c.video) {
        EXPECT_NEAR(delay, firstPacketMs(container, audio) - starts[0], 1.0);
    }
    if (std::string(c.container) == "mkv" || std::string(c.container) == "mka") {
        const std::vector<double> mkvmerge = mkvmergeStartTimes(container);
        ASSERT_EQ(mkvmerge.size(), size_t(audio + 1));
        EXPECT_NEAR(delay, c.video ? mkvmerge[1] - mkvmerge[0] : mkvmerge[0], 1.0);
    }

    // The track taken out and fixed with the container's delay...
    const Process run = runCli({"-q", container});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("from the container")) << run.out.toStdString();
    const QString extension = std::string(c.codec) == "pcm_s16le" ? "wav" : c.codec;
    const QString fixed = fileEndingIn(dir, "_fixed." + extension);
    ASSERT_FALSE(fixed.isEmpty());
    // A program stream has no place for a track's language.
    const bool language = std::string(c.container) != "mpg" && std::string(c.container) != "vob";
    EXPECT_TRUE(fixed.contains(QStringLiteral("movie_track%1%2_fixed").arg(audio).arg(language ? "_eng" : "")))
        << fixed.toStdString();
    const QString log = fileEndingIn(dir, "_log.txt");
    EXPECT_TRUE(
        fileBytes(log).contains("Start delay=" + QByteArray::number(std::lround(delay)) + " ms, from the container"))
        << fileBytes(log).toStdString();

    // ... is the stream ffmpeg copies out, fixed with that delay.
    QTemporaryDir refDir;
    const QString demuxed = refDir.filePath("demuxed." + extension);
    QStringList copy = {"-i", container, "-map", QStringLiteral("0:%1").arg(audio), "-c", "copy"};
    if (extension == "aac")
        copy << "-f"
             << "adts";
    if (extension == "mp3")
        copy << "-id3v2_version"
             << "0"
             << "-write_xing"
             << "0";
    if (extension == "wav")
        copy << "-fflags"
             << "+bitexact";
    ASSERT_EQ(ffmpeg(copy << demuxed).exitCode, 0);
    const QString reference = refDir.filePath("reference." + extension);
    const Process byHand = runCli({"-q", "-s", QString::number(std::lround(delay)), demuxed, "-o", reference});
    ASSERT_EQ(byHand.exitCode, 0) << byHand.err.toStdString();
    if (extension == "wav") {
        // The two WAV headers may be laid out apart; the samples are the same.
        const Decoded ours = decode(fixed), theirs = decode(reference);
        EXPECT_TRUE(ours.clean) << ours.errors.toStdString();
        EXPECT_EQ(ours.samples, theirs.samples);
    } else {
        EXPECT_EQ(fileBytes(fixed), fileBytes(reference));
        const Decoded d = decode(fixed);
        EXPECT_TRUE(d.clean) << d.errors.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerDelay,
    ::testing::Values(DelayCase{"MkvAc3Later", "mkv", "ac3", 120, true},
                      DelayCase{"MkvAc3Earlier", "mkv", "ac3", -80, true},
                      DelayCase{"MkvEac3", "mkv", "eac3", 120, true}, DelayCase{"MkvDts", "mkv", "dts", 120, true},
                      DelayCase{"MkvMp3", "mkv", "mp3", -80, true}, DelayCase{"MkvPcm", "mkv", "pcm_s16le", 120, true},
                      DelayCase{"MkaWithoutVideo", "mka", "ac3", 120, false},
                      DelayCase{"Mp4AacLater", "mp4", "aac", 120, true},
                      DelayCase{"Mp4AacEarlier", "mp4", "aac", -80, true}, DelayCase{"Mp4Ac3", "mp4", "ac3", 120, true},
                      DelayCase{"TsAc3Later", "ts", "ac3", 120, true},
                      DelayCase{"TsAacEarlier", "ts", "aac", -80, true}, DelayCase{"TsMp2", "ts", "mp2", 120, true},
                      DelayCase{"PsMp2", "mpg", "mp2", 120, true}, DelayCase{"PsAc3", "vob", "ac3", -80, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Two audio tracks of different codecs, each with its own delay: --track all fixes each with its
// own, and --track N picks one.
TEST(ContainerTracks, EachTrackGetsItsOwnDelay)
{
    QTemporaryDir dir;
    const QString ac3 = encodeTone(dir, "ac3"), mp2 = encodeTone(dir, "mp2", 660);
    const QString container = muxContainer(dir, "two.mkv", encodeVideo(dir),
                                           {{ac3, 120, "eng", "Main"}, {mp2, -64, "ger", "Kommentar / Regie"}});
    ASSERT_FALSE(container.isEmpty());
    const QJsonObject info = infoOf(container);
    EXPECT_NEAR(trackOf(info, 1).value("delayMs").toDouble(), 120, 1);
    EXPECT_NEAR(trackOf(info, 2).value("delayMs").toDouble(), -64, 1);
    EXPECT_EQ(trackOf(info, 2).value("title").toString(), "Kommentar / Regie");
    EXPECT_EQ(trackOf(info, 0).value("type").toString(), "video");

    const Process one = runCli({"-q", "--track", "2", container});
    ASSERT_EQ(one.exitCode, 0) << one.err.toStdString();
    // The title is made safe for a file name: no slash.
    EXPECT_FALSE(fileEndingIn(dir, "two_track2_ger_Kommentar Regie_fixed.mp2").isEmpty());
    EXPECT_TRUE(fileEndingIn(dir, "_fixed.ac3").isEmpty());

    const Process all = runCli({"-q", "--track", "all", container});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(all.out.count("Finished OK!"), 2);
    EXPECT_FALSE(fileEndingIn(dir, "two_track1_eng_Main_fixed.ac3").isEmpty());

    // -O: the tracks' files go to the folder, named as beside the container.
    const QString folder = dir.filePath("fixed");
    const Process intoFolder = runCli({"-q", "--track", "all", "-O", folder, container});
    ASSERT_EQ(intoFolder.exitCode, 0) << intoFolder.err.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              (QStringList{"two_track1_eng_Main_fixed.ac3", "two_track1_eng_Main_log.txt",
                           "two_track2_ger_Kommentar Regie_fixed.mp2", "two_track2_ger_Kommentar Regie_log.txt"}));

    const Process missing = runCli({"-q", "--track", "7", container});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("no track 7")) << missing.err.toStdString();
    const Process video = runCli({"-q", "--track", "0", container});
    EXPECT_EQ(video.exitCode, 3);
}

// --remux: a new container with every stream; the copied ones packet for packet as they were,
// the fixed track starting with the video, its packets the fixed stream's frames; chapters and
// tags kept; mkvmerge reads it.
TEST(ContainerRemux, KeepsEveryStreamAndStartsTheFixedTrackWithTheVideo)
{
    QTemporaryDir dir;
    const QString ac3 = encodeTone(dir, "ac3"), mp2 = encodeTone(dir, "mp2", 660);
    const QString chapters = dir.filePath("chapters.txt");
    writeFile(chapters,
              ";FFMETADATA1\ntitle=Halvora test\nartist=Test\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\n"
              "title=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Two\n");
    const QString container =
        muxContainer(dir, "movie.mkv", encodeVideo(dir), {{ac3, 120, "eng", ""}, {mp2, 40, "", ""}},
                     {"-f", "ffmetadata", "-i", chapters, "-map_metadata", "3", "-map_chapters", "3"});
    ASSERT_FALSE(container.isEmpty());
    const QString out = dir.filePath("remuxed.mkv");
    const Process run = runCli({"-q", "--remux", out, container});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(QFile::exists(out));
    EXPECT_TRUE(QFile::exists(dir.filePath("remuxed_log.txt")));

    EXPECT_EQ(ffprobeStartTimes(out).size(), 3u);
    EXPECT_EQ(packetLines(out, 0), packetLines(container, 0));
    EXPECT_EQ(packetLines(out, 2), packetLines(container, 2));
    EXPECT_NEAR(firstPacketMs(out, 1), firstPacketMs(out, 0), 1.0);

    // The fixed track's packets are the frames halvora-cli makes of the demuxed track.
    const QString demuxed = dir.filePath("demuxed.ac3"), reference = dir.filePath("reference.ac3");
    ASSERT_EQ(ffmpeg({"-i", container, "-map", "0:1", "-c", "copy", demuxed}).exitCode, 0);
    ASSERT_EQ(runCli({"-q", "-s", "120", demuxed, "-o", reference}).exitCode, 0);
    EXPECT_EQ(packetHashes(out, 1), packetHashes(reference, 0));
    const Decoded d = decode(out);
    EXPECT_TRUE(d.clean) << d.errors.toStdString();

    const Process chaptersOut = runProgram("ffprobe", {"-v", "error", "-show_chapters", "-show_format", out});
    EXPECT_EQ(chaptersOut.out.count("[CHAPTER]"), 2);
    EXPECT_TRUE(chaptersOut.out.contains("Halvora test"));
    const Process identify = runProgram("mkvmerge", {"--identify", out});
    EXPECT_EQ(identify.exitCode, 0) << identify.out.toStdString();
    EXPECT_EQ(identify.out.count("Track ID"), 3) << identify.out.toStdString();
}

TEST(ContainerRemux, Mp4WithAacDecodesCleanlyFromTheVideosStart)
{
    QTemporaryDir dir;
    const QString container = muxContainer(dir, "movie.mp4", encodeVideo(dir), {{encodeTone(dir, "aac"), -80, "", ""}});
    ASSERT_FALSE(container.isEmpty());
    const QString out = dir.filePath("fixed.mp4");
    const Process run = runCli({"-q", "--remux", out, container});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(packetLines(out, 0), packetLines(container, 0));
    EXPECT_NEAR(firstPacketMs(out, 1), firstPacketMs(out, 0), 1.0);
    const Decoded d = decode(out);
    EXPECT_TRUE(d.clean) << d.errors.toStdString();
}

// The PES packets of one PID whose time stamps lie in [fromMs, toMs) taken out of a transport
// stream, as a recording that lost them: each 188-byte packet of the PID from the first PES that
// starts there to the first that starts after.
QByteArray withoutPesPackets(const QByteArray& ts, int pid, double fromMs, double toMs)
{
    QByteArray kept;
    bool dropping = false;
    for (qsizetype at = 0; at + 188 <= ts.size(); at += 188) {
        const auto* p = reinterpret_cast<const quint8*>(ts.constData() + at);
        const int packetPid = ((p[1] & 0x1f) << 8) | p[2];
        if (packetPid == pid && (p[1] & 0x40)) {
            // payload_unit_start_indicator: a PES header, after the adaptation field if any.
            int payload = 4;
            if (p[3] & 0x20) payload += 1 + p[4];
            const quint8* pes = p + payload;
            if (payload + 14 <= 188 && pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && (pes[7] & 0x80)) {
                const qint64 pts = (qint64(pes[9] & 0x0e) << 29) | (qint64(pes[10]) << 22) |
                                   (qint64(pes[11] & 0xfe) << 14) | (qint64(pes[12]) << 7) | (pes[13] >> 1);
                const double ms = double(pts) / 90.0;
                dropping = ms >= fromMs && ms < toMs;
            }
        }
        if (!(packetPid == pid && dropping)) kept.append(ts.constData() + at, 188);
    }
    return kept;
}

// A transport stream that lost 200 ms of audio packets: the gap is filled with silent frames to
// the nearest whole frame, logged, decodes to silence, and the audio after it is the input's.
TEST(ContainerGaps, LostTransportStreamPacketsAreFilledWithSilence)
{
    QTemporaryDir dir;
    const QString container = muxContainer(dir, "whole.ts", encodeVideo(dir), {{encodeTone(dir, "ac3"), 0, "", ""}},
                                           {"-pes_payload_size", "0"});
    ASSERT_FALSE(container.isEmpty());
    const double start = ffprobeStartTimes(container).at(1);
    const QByteArray whole = fileBytes(container);
    // ffmpeg's first audio PID.
    const QByteArray damaged = withoutPesPackets(whole, 0x101, start + 1000, start + 1200);
    ASSERT_LT(damaged.size(), whole.size());
    const QString lossy = dir.filePath("lossy.ts");
    writeFile(lossy, damaged);

    const QList<QByteArray> before = framesOf(dir.filePath(encodeTone(dir, "ac3").section('/', -1)));
    const Process run = runCli({"-q", "-s", "0", lossy});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString log = QString::fromUtf8(fileBytes(fileEndingIn(dir, "lossy_track1_log.txt")));
    const QRegularExpressionMatch gap =
        QRegularExpression("Gap of (\\d+) ms before frame (\\d+) filled with (\\d+) silent frames").match(log);
    ASSERT_TRUE(gap.hasMatch()) << log.toStdString();
    const int ms = gap.captured(1).toInt(), frame = gap.captured(2).toInt(), silent = gap.captured(3).toInt();
    // 32 ms frames: about 200 ms lost, in whole PES packets of one frame each.
    EXPECT_NEAR(ms, 200, 32);
    EXPECT_EQ(silent, std::lround(ms / 32.0));

    const QString fixed = fileEndingIn(dir, "lossy_track1_fixed.ac3");
    const QList<QByteArray> frames = framesOf(fixed);
    const int lost = static_cast<int>(before.size() - (frames.size() - silent));
    EXPECT_EQ(lost, silent);
    // Frame F is the first after the silence; from it on the frames are the input's after those
    // it lost, before the silence those it had.
    const int firstSilent = frame - 1 - silent;
    ASSERT_GT(firstSilent, 0);
    ASSERT_GT(frames.size(), frame);
    EXPECT_EQ(frames.mid(frame - 1), before.mid(firstSilent + lost));
    EXPECT_EQ(frames.mid(0, firstSilent), before.mid(0, firstSilent));
    const Decoded d = decode(fixed);
    EXPECT_TRUE(d.clean) << d.errors.toStdString();
    // The decoder's overlap carries a little of the frames beside it into the silence's edges.
    EXPECT_LE(peakOfSamples(d, firstSilent * 1536 + 512, silent * 1536 - 1024), 2);
    EXPECT_GT(peakOfSamples(d, frame * 1536, 1536), 1000);
}

// Containers Halvora cannot use say why and write nothing.
TEST(ContainerRefusals, SayWhyAndWriteNothing)
{
    QTemporaryDir dir;
    const QString opus = dir.filePath("opus.mkv");
    ASSERT_EQ(ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-c:a", "libopus", opus}).exitCode, 0);
    const Process noTrack = runCli({"-q", opus});
    EXPECT_EQ(noTrack.exitCode, 3);
    EXPECT_TRUE(noTrack.err.contains("audio opus")) << noTrack.err.toStdString();
    // With -o - standard output is the stream's: a refusal's lines go to standard error.
    const Process piped = runCli({"-q", "-o", "-", opus});
    EXPECT_EQ(piped.exitCode, 3);
    EXPECT_TRUE(piped.out.isEmpty()) << piped.out.toStdString();
    EXPECT_TRUE(piped.err.endsWith("Finished with error!\n")) << piped.err.toStdString();

    const QString whole = muxContainer(dir, "whole.mkv", encodeVideo(dir), {{encodeTone(dir, "ac3"), 0, "", ""}});
    const QByteArray bytes = fileBytes(whole);
    const QString cut = dir.filePath("cut.mkv");
    writeFile(cut, bytes.left(bytes.size() / 2));
    const QString garbage = dir.filePath("garbage.mkv");
    writeFile(garbage, bytes.left(64) + QByteArray(4096, '\x55'));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    for (const QString& bad : {cut, garbage}) {
        const Process p = runCli({"-q", bad});
        EXPECT_NE(p.exitCode, 0) << bad.toStdString();
        EXPECT_FALSE(p.err.isEmpty()) << bad.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
    // A new container that cannot be made is refused before anything is done: of no kind
    // Halvora writes, one that cannot carry the track, the input itself, or from a plain stream.
    const struct {
        QStringList arguments;
        int exitCode;
        const char* says;
    } remuxes[] = {
        {{"--remux", dir.filePath("out.xyz"), whole}, 2, "writes no .xyz"},
        {{"--remux", dir.filePath("out.webm"), whole}, 2, "cannot carry the ac3 track"},
        {{"--remux", whole, whole}, 1, "destroy the input"},
        {{"--remux", dir.filePath("out.mkv"), encodeTone(dir, "ac3")}, 2, "is no container"},
    };
    const QStringList made = QDir(dir.path()).entryList(QDir::Files);
    for (const auto& r : remuxes) {
        const Process p = runCli(QStringList{"-q"} + r.arguments);
        EXPECT_EQ(p.exitCode, r.exitCode) << r.arguments.join(' ').toStdString();
        EXPECT_TRUE(p.err.contains(r.says)) << p.err.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), made);
    EXPECT_EQ(fileBytes(whole), bytes);
}

}  // namespace
