// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QTemporaryDir;

// Containers made by ffmpeg for the tests, from streams made first: the audio as an elementary
// stream (which starts at time 0), the video in a Matroska file of its own, then both copied into
// the container with the audio's offset, so that the offset in the container is exactly the one
// asked for.

// An elementary stream of 3 s of a tone: `codec` is "ac3", "eac3", "mp2", "mp3", "aac" (ADTS),
// "dts" or "pcm_s16le" (a WAV file); returns its path (named after the codec) or empty.
QString encodeTone(const QTemporaryDir& dir, const QString& codec, int frequency = 440);
// 3 s of test video (MPEG-2, 25 frames a second) in a Matroska file; returns its path.
QString encodeVideo(const QTemporaryDir& dir);

struct MuxedAudio {
    QString stream;  // an elementary stream from encodeTone
    int offsetMs = 0;
    QString language;  // empty: none
    QString title;
};
// The container `name` (of its extension's kind) with the video (when `video` is not empty) and
// the audio streams in this order, `extra` arguments before the output; the path or empty.
QString muxContainer(const QTemporaryDir& dir, const QString& name, const QString& video,
                     const std::vector<MuxedAudio>& audio, const QStringList& extra = {});

// Each stream's start_time as ffprobe gives it, in ms; NaN when none. (For MP4 the one after the
// edit list: packets before it are there to be dropped.)
std::vector<double> ffprobeStartTimes(const QString& path);
// The first time stamp of each track, as mkvmerge --identify gives its minimum_timestamp, in ms.
std::vector<double> mkvmergeStartTimes(const QString& path);
// The packets of one stream of a container as "-f framemd5" lists them: time stamps, sizes and
// hashes, one line each.
QStringList packetLines(const QString& path, int stream);
// The hashes alone, one per packet.
QStringList packetHashes(const QString& path, int stream);
// The first packet's pts of a stream in ms, from ffprobe; NaN when none.
double firstPacketMs(const QString& path, int stream);
