// SPDX-License-Identifier: GPL-3.0-or-later
#include "mediatools.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace media {

// Starts the program directly, without a shell, so arguments need no quoting, and blocks until it
// ends. When it cannot be started the result is a Run as constructed, with no output read.
Run run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    Run r;
    if (!p.waitForStarted(-1)) return r;
    // Ends the child's standard input, so a tool that reads it sees the end of the file instead of
    // waiting.
    p.closeWriteChannel();
    // There is no time limit. While waiting, QProcess moves both output pipes into its own
    // buffers, so large output such as decoded samples cannot fill a pipe and block the child.
    p.waitForFinished(-1);
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // An exit code means nothing after a crash, so -1 takes its place.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

bool ffmpeg(const QStringList& arguments)
{
    // -y lets a test make the same file again, and -v error keeps standard error to real errors
    // for the warning below.
    const Run r = run(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    if (!r.ok()) qWarning("ffmpeg %s: %s", qPrintable(arguments.join(' ')), r.err.constData());
    return r.ok();
}

namespace {
// Reads the first comma-separated field: "0.120000\n" gives 0.12. Empty output or "N/A" does not
// convert and gives nullopt, which is how a failed ffprobe reaches the callers.
std::optional<double> number(const QByteArray& text)
{
    bool ok = false;
    const double v = QString::fromUtf8(text).trimmed().split(QLatin1Char(',')).value(0).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}
}  // namespace

std::optional<double> probeStartTime(const QString& file, int stream)
{
    // csv=p=0 leaves out the section name, so the line begins with the value.
    return number(run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", QString::number(stream),
                                                  "-show_entries", "stream=start_time", "-of", "csv=p=0", file})
                      .out);
}

std::optional<double> probeFirstPacketTime(const QString& file, int stream)
{
    // The interval %+#1 stops after one packet; otherwise there would be a line for each packet of
    // the stream.
    return number(
        run(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", QString::number(stream), "-show_entries",
                                        "packet=pts_time", "-read_intervals", "%+#1", "-of", "csv=p=0", file})
            .out);
}

std::optional<qint64> mkvmergeMinimumTimestamp(const QString& file, int track)
{
    const Run r = run(QStringLiteral("mkvmerge"), {"-J", file});
    // Output that is not JSON turns into an empty array through this chain, so the loop is skipped
    // and the result is nullopt. Track ids count from 0.
    const QJsonArray tracks = QJsonDocument::fromJson(r.out).object().value("tracks").toArray();
    for (const QJsonValue& t : tracks) {
        const QJsonObject o = t.toObject();
        if (o.value("id").toInt() == track) {
            const QJsonValue v = o.value("properties").toObject().value("minimum_timestamp");
            // The type check tells a missing property from a time of 0. A double holds whole
            // nanoseconds exactly up to 2^53, about 104 days.
            if (v.isDouble()) return static_cast<qint64>(v.toDouble());
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> decodeClean(const QString& file, const QString& sampleFormat, const QString& map)
{
    const Run r = run(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-xerror", "-err_detect",
                                                 "crccheck+explode", "-i", file, "-map", map, "-f", sampleFormat, "-"});
    // Decoding is clean only if ffmpeg succeeds and also prints nothing, so a complaint with exit
    // code 0 still counts as a failure.
    if (!r.ok() || !r.err.isEmpty()) {
        qWarning("decoding %s: %s", qPrintable(file), r.err.constData());
        return std::nullopt;
    }
    return r.out;
}

QString scratchFolder()
{
    // Made on the first call and shared from then on; QTemporaryDir deletes it with its contents
    // when the program exits.
    static QTemporaryDir folder;
    return folder.path();
}

QString source(const QString& name)
{
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    // Each source is encoded once and then reused by every later call.
    if (QFile::exists(path)) return path;
    // The audio names have no extension for ffmpeg to go by, so each audio entry names its muxer
    // with -f.
    const QStringList sine{"-f", "lavfi", "-i", "sine=f=440:r=48000:d=2,aformat=channel_layouts=stereo"};
    QStringList args;
    if (name == QLatin1String("video.mkv"))
        args = {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=2", "-c:v", "mpeg2video"};
    else if (name == QLatin1String("ac3"))
        args = sine + QStringList{"-c:a", "ac3", "-f", "ac3"};
    else if (name == QLatin1String("eac3"))
        args = sine + QStringList{"-c:a", "eac3", "-f", "eac3"};
    else if (name == QLatin1String("dts"))
        args = sine + QStringList{"-c:a", "dca", "-strict", "-2", "-f", "dts"};
    else if (name == QLatin1String("mp2"))
        args = sine + QStringList{"-c:a", "mp2", "-f", "mp2"};
    else if (name == QLatin1String("mp3"))
        args = sine + QStringList{"-c:a", "libmp3lame", "-f", "mp3", "-write_xing", "0", "-id3v2_version", "0"};
    else if (name == QLatin1String("aac"))
        args = sine + QStringList{"-c:a", "aac", "-f", "adts"};
    else if (name == QLatin1String("aac51"))
        args = {"-f", "lavfi", "-i", "sine=f=440:r=48000:d=2,aformat=channel_layouts=5.1", "-c:a", "aac", "-f", "adts"};
    else if (name == QLatin1String("flac"))
        args = sine + QStringList{"-c:a", "flac", "-f", "flac"};
    // An unknown name leaves args empty and gives an empty string without starting ffmpeg.
    if (args.isEmpty() || !ffmpeg(args + QStringList{path})) return {};
    return path;
}

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened and an empty one both give an empty array.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace media
