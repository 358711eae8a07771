// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "values/streaminfo.h"

// The tracks of a Matroska, MP4, transport or program stream file as its demuxer (libavformat)
// reads them, and the delay of each audio track.

struct ContainerTrack {
    enum class Kind { Video, Audio, Subtitle, Attachment, Data };
    // The stream's number in the container, from 0, as ffprobe and mkvmerge count them.
    int index = 0;
    Kind kind = Kind::Data;
    QString codec;     // libavcodec's short name: "ac3", "aac", "pcm_s24le", "h264"
    QString language;  // as the container has it ("eng"); empty when it has none or "und"
    QString title;
    int channels = 0;    // audio
    int sampleRate = 0;  // audio, Hz
    // A cover picture, stored as a video stream of one frame: no video to time the audio against.
    bool attachedPicture = false;
    // Audio: the time of the track's first sample against the first video frame's (against the
    // container's start where there is no video), with the container's own delay fields applied
    // (MP4 edit lists, Matroska's codec delay, MPEG time stamps and their wrap), in ms.
    double delayMs = 0;
    bool delayKnown = false;  // the track has time stamps to tell
    // The engine format the track is read as (AAC as ADTS, PCM as WAV); Unknown when Halvora
    // cannot fix it, with the reason.
    FormatId format = FormatId::Unknown;
    QString notFixable;  // "Halvora reads no opus tracks", "an AAC track of object type 39"

    bool fixable() const { return format != FormatId::Unknown; }
};

struct ContainerInfo {
    // As shown: "Matroska", "WebM", "MP4", "QuickTime", "MPEG transport stream", "MPEG program stream".
    QString kind;
    QString demuxer;  // libavformat's name for it
    double durationMs = 0;
    bool hasVideo = false;  // a video track that is not a cover picture
    int chapters = 0;
    std::vector<ContainerTrack> tracks;  // every stream, in the container's order

    const ContainerTrack* track(int index) const;
    // The first audio track Halvora can fix, or nullptr.
    const ContainerTrack* firstFixable() const;
};

// Whether the first bytes can begin one of the four containers at all: the EBML magic of
// Matroska, an MP4/QuickTime box type after the first box's size, transport packets' sync byte
// every 188 (or 192) bytes, or a program stream's pack start code. Only then is libavformat's probe
// asked, which tries every demuxer it has over the whole head and so takes long (and needs FFmpeg's
// libraries loaded): a plain stream is told at once.
bool mayBeContainer(const QByteArray& head);

// Whether the file's content is one of the containers Halvora opens (by its first bytes, not its
// name). A plain stream of a format Halvora reads is never taken for one. Without FFmpeg's
// libraries (libavmodule.h), a file whose head may begin a container is taken for one.
bool isContainerFile(const QString& path);

struct ContainerOpening {
    std::optional<ContainerInfo> info;
    // When there is no info: why, in words ("cannot read the input: ...", or the demuxer's reason
    // for a damaged file).
    QString error;
};
// Opens the file (as a regular file only: its name is never read as a URL or a protocol) and
// reads its track list. Without FFmpeg's libraries, the error says so.
ContainerOpening openContainer(const QString& path);
