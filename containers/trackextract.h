// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <vector>

#include "containerfile.h"

class ByteSink;

// Where the time stamps of a track's packets leave a gap (lost packets, as in a transport stream
// recording) or overlap: filled with silent frames, or whole frames dropped.
struct TrackGap {
    qint64 beforeFrame = 0;  // 1-based number, in the extracted stream, of the frame it comes before
    double ms = 0;           // how long the gap or the overlap is
    qint64 frames = 0;       // silent frames put in, or frames dropped
    bool overlap = false;
};

struct ExtractedTrack {
    enum class Outcome { Extracted, Failed, Aborted };
    Outcome outcome = Outcome::Failed;
    QString error;  // Failed: the demuxer's or the system's reason
    FormatId format = FormatId::Unknown;
    qint64 bytes = 0;    // written to the sink
    qint64 packets = 0;  // read from the container
    std::vector<TrackGap> gaps;
    // The gaps were filled with copies of the stream's first frame, for want of a silent frame of
    // its kind (as for HE-AAC), as a run of the engine does in the same case.
    bool gapsRepeatFirstFrame = false;

    bool ok() const { return outcome == Outcome::Extracted; }
};

// Writes the elementary stream of an audio track that Halvora can fix to `sink`, which must be
// seekable: the packets' bytes in order (AAC as ADTS frames, their headers made from the track's
// configuration; PCM as a WAV file, its byte order and sample size kept), gaps and overlaps of
// the time stamps of more than half a frame evened out to whole frames. Stops with Aborted once
// `abortFlag` is raised; `progress` hears 0 to 100.
ExtractedTrack extractTrack(const QString& path, const ContainerTrack& track, ByteSink& sink,
                            const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress = {});
