// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

#include "values/streaminfo.h"

// A fixed track to put into a new container in place of the one it was taken from.
struct FixedTrack {
    int index = 0;        // the stream it replaces
    int descriptor = -1;  // the fixed elementary stream as the run wrote it: an open, seekable file
    FormatId format = FormatId::Unknown;
};

struct RemuxResult {
    enum class Outcome { Written, Failed, Aborted };
    Outcome outcome = Outcome::Failed;
    QString error;  // Failed: the muxer's, demuxer's or the system's reason
    int streamsWritten = 0;
    // What the output's kind could not carry ("chapters", "2 attachments", "the subtitle track 3").
    QStringList lost;
    bool ok() const { return outcome == Outcome::Written; }
};

// Why a new container at `output` cannot be made with a fixed track in the place of the input's
// track `trackIndex` (an output of no kind Halvora writes, or one that cannot carry the track's
// codec), else an empty text. Asked before the track is taken out, so that nothing is done in vain.
QString remuxRefusal(const QString& input, int trackIndex, const QString& output);

// Writes a new container at `output`, of the kind its extension names, with every stream of the
// container at `input` copied (packets as they are, with their time stamps) and the fixed tracks
// in the places of the tracks they replace; a fixed track starts with the first video frame (the
// container's start where there is no video), its frames one after another. Chapters, metadata
// and attachments go along as far as the muxer carries them. The file is written under a hidden
// name beside `output` and takes the name only once it is complete; nothing is left at `output`
// when it fails or is aborted.
RemuxResult remuxContainer(const QString& input, const std::vector<FixedTrack>& fixed, const QString& output,
                           const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress = {});
