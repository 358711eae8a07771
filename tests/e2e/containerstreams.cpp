// SPDX-License-Identifier: GPL-3.0-or-later
#include "containerstreams.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "oracle.h"

namespace {

// Makes small audio, video and container files with ffmpeg and measures them with ffprobe,
// mkvmerge and ffmpeg. Encoded streams are passed by path to the muxing step, which copies them
// unchanged, and the readers then report times in milliseconds or list packets. An encode or mux
// that fails returns a null path, to be checked before use. A time that cannot be read is NaN,
// which compares unequal even to itself, so test for it with std::isnan.
constexpr double none = std::numeric_limits<double>::quiet_NaN();

}  // namespace

QString encodeTone(const QTemporaryDir& dir, const QString& codec, int frequency)
{
    // The mp3 row turns off the Xing frame and the ID3v2 tag, so that the file starts directly
    // with audio frames. ffmpeg's dca encoder is experimental and refuses to run without "-strict
    // -2".
    static const QList<QPair<QString, QStringList>> encoders = {
        {"ac3", {"-c:a", "ac3", "-b:a", "192k", "-f", "ac3"}},
        {"eac3", {"-c:a", "eac3", "-b:a", "192k", "-f", "eac3"}},
        {"mp2", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}},
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"}},
        {"aac", {"-c:a", "aac", "-b:a", "128k", "-f", "adts"}},
        {"dts", {"-strict", "-2", "-c:a", "dca", "-b:a", "768k", "-f", "dts"}},
        {"pcm_s16le", {"-c:a", "pcm_s16le", "-fflags", "+bitexact", "-f", "wav"}},
    };
    for (const auto& [name, arguments] : encoders) {
        if (name != codec) continue;
        const QString extension = codec == "pcm_s16le" ? "wav" : codec;
        // The frequency is in the name, so tones of one codec at different frequencies can share a
        // directory.
        const QString path = dir.filePath(QStringLiteral("tone%1.%2").arg(frequency).arg(extension));
        const Process p = ffmpeg(
            QStringList{"-f", "lavfi", "-i", QStringLiteral("sine=f=%1:r=48000:d=3").arg(frequency), "-ac", "2"} +
            arguments + QStringList{path});
        return p.exitCode == 0 ? path : QString();
    }
    // A codec missing from the table ends here, without ffmpeg having run.
    return {};
}

QString encodeVideo(const QTemporaryDir& dir)
{
    // Without B-frames, packets are stored in the order they are shown; 3 s at 25 fps is 75
    // frames.
    const QString path = dir.filePath("video.mkv");
    const Process p = ffmpeg(
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=3", "-c:v", "mpeg2video", "-g", "12", "-bf", "0", path});
    return p.exitCode == 0 ? path : QString();
}

QString muxContainer(const QTemporaryDir& dir, const QString& name, const QString& video,
                     const std::vector<MuxedAudio>& audio, const QStringList& extra)
{
    QStringList arguments;
    QStringList maps;
    // Counts ffmpeg inputs, while audioIndex counts audio tracks in the output: with a video, the
    // first audio is input 1 but track s:a:0. The two stay in step only if each audio file holds
    // one audio stream.
    int input = 0;
    if (!video.isEmpty()) {
        arguments << "-i" << video;
        maps << "-map" << QStringLiteral("%1:v").arg(input++);
    }
    QStringList metadata;
    int audioIndex = 0;
    for (const MuxedAudio& a : audio) {
        // -itsoffset acts on the next -i only, so it has to stand before its own input.
        arguments << "-itsoffset" << QStringLiteral("%1ms").arg(a.offsetMs) << "-i" << a.stream;
        maps << "-map" << QStringLiteral("%1:a").arg(input++);
        if (!a.language.isEmpty())
            metadata << QStringLiteral("-metadata:s:a:%1").arg(audioIndex) << "language=" + a.language;
        if (!a.title.isEmpty()) metadata << QStringLiteral("-metadata:s:a:%1").arg(audioIndex) << "title=" + a.title;
        ++audioIndex;
    }
    const QString path = dir.filePath(name);
    // Options in extra follow the last input, so ffmpeg applies them to the output.
    const Process p = ffmpeg(arguments + extra + maps + metadata + QStringList{"-c", "copy", path});
    return p.exitCode == 0 ? path : QString();
}

std::vector<double> ffprobeStartTimes(const QString& path)
{
    const Process p = runProgram("ffprobe", {"-v", "error", "-show_entries", "stream=start_time", "-of", "json", path});
    std::vector<double> times;
    for (const QJsonValue& s : QJsonDocument::fromJson(p.out).object().value("streams").toArray()) {
        bool ok = false;
        // ffprobe writes start_time as a string in seconds: "0.100000" becomes 100. A missing or
        // non-numeric value keeps its place as NaN, so indexes still match the streams.
        const double seconds = s.toObject().value("start_time").toString().toDouble(&ok);
        times.push_back(ok ? seconds * 1000.0 : none);
    }
    return times;
}

std::vector<double> mkvmergeStartTimes(const QString& path)
{
    const Process p = runProgram("mkvmerge", {"-J", path});
    std::vector<double> times;
    const QJsonArray tracks = QJsonDocument::fromJson(p.out).object().value("tracks").toArray();
    for (const QJsonValue& t : tracks) {
        // Here the time is a JSON number in nanoseconds: 100000000 / 1e6 gives 100 ms.
        const QJsonValue ns = t.toObject().value("properties").toObject().value("minimum_timestamp");
        times.push_back(ns.isDouble() ? ns.toDouble() / 1e6 : none);
    }
    return times;
}

QStringList packetLines(const QString& path, int stream)
{
    // With "-c copy" the checksums cover the stored packets, not decoded audio or pictures. The
    // stream number counts all streams of the file, video included.
    const Process p =
        ffmpeg({"-i", path, "-map", QStringLiteral("0:%1").arg(stream), "-c", "copy", "-f", "framemd5", "-"});
    QStringList lines;
    for (const QByteArray& line : p.out.split('\n'))
        if (!line.startsWith('#') && !line.trimmed().isEmpty()) lines << QString::fromUtf8(line);
    return lines;
}

QStringList packetHashes(const QString& path, int stream)
{
    QStringList hashes;
    // Keeping only the last field drops the timestamps, so a stream that was merely shifted still
    // gives the same list.
    for (const QString& line : packetLines(path, stream)) hashes << line.section(',', -1).trimmed();
    return hashes;
}

double firstPacketMs(const QString& path, int stream)
{
    const Process p = runProgram("ffprobe", {"-v", "error", "-select_streams", QString::number(stream), "-show_entries",
                                             "packet=pts_time", "-of", "csv=p=0", path});
    bool ok = false;
    // A packet with side data has a further field, and its side data a line of its own.
    const double seconds = p.out.split('\n').value(0).split(',').value(0).trimmed().toDouble(&ok);
    // This is the first packet in file order, and NaN if there is none.
    return ok ? seconds * 1000.0 : none;
}
