// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// The general tools of the field, run as the tests' makers of containers and as their oracles.
namespace media {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    bool ok() const { return exitCode == 0; }
};
// Runs a program with its arguments (no shell).
Run run(const QString& program, const QStringList& arguments);
// ffmpeg -v error -y with the arguments; true when it made its output.
bool ffmpeg(const QStringList& arguments);
// A stream's start time in seconds by ffprobe, and the time of its first packet.
std::optional<double> probeStartTime(const QString& file, int stream);
std::optional<double> probeFirstPacketTime(const QString& file, int stream);
// mkvmerge -J: the track's minimum_timestamp in ns.
std::optional<qint64> mkvmergeMinimumTimestamp(const QString& file, int track);
// ffmpeg's decode of a stream (or a file's first audio track) as raw samples of `sampleFormat`,
// with CRC checks and every error fatal; nothing when it fails or says anything.
std::optional<QByteArray> decodeClean(const QString& file, const QString& sampleFormat = QStringLiteral("s16le"),
                                      const QString& map = QStringLiteral("0:a:0"));
QByteArray readFile(const QString& path);
// A folder of the test process's own, removed at its end.
QString scratchFolder();
// A source made once per process in the scratch folder, 2 s long: "video.mkv" (MPEG-2 video,
// 25 fps) or an audio stream by its extension, 48 kHz stereo: "ac3", "eac3", "dts", "mp2",
// "mp3", "aac" (ADTS), "aac51" (ADTS, 5.1), "flac".
QString source(const QString& name);
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace media
