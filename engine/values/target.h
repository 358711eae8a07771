// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include "values/settings.h"
#include "values/streaminfo.h"

// The frame range a run writes, in input frame positions: negative positions are silent frames
// before the input.
struct Target {
    qint64 startFrame = 0;  // negative: that many silent frames come first
    qint64 endFrame = 0;    // inclusive
    double notFixedDelay = 0.0;
    QString targetDuration;
};

// Turns the settings into the target range of a stream, from its frame duration and frame count.
Target computeTarget(const StreamInfo& info, const Settings& settings);

// Whether the settings leave nothing to write: the range ends before it starts. A range that ends
// right before its start holds no frames and is still written: what an input without frames gives
// when no delay asks for silence (a WAV file's header, with no samples).
inline bool writesNothing(const Target& target)
{
    return target.endFrame < target.startFrame - 1;
}
// Frames (WAV: sample frames) in the range; 0 when it writes nothing.
inline qint64 targetFrames(const Target& target)
{
    return writesNothing(target) ? 0 : target.endFrame - target.startFrame + 1;
}
// About how many bytes a run over the target writes: its frames at the stream's frame size, and
// the header of a WAV file.
double estimatedOutputBytes(const StreamInfo& info, const Target& target);
