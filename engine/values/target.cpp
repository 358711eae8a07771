// SPDX-License-Identifier: GPL-3.0-or-later
#include "values/target.h"

#include <algorithm>

#include "values/numbers.h"
#include "values/timetext.h"

namespace {

// v / frameDuration to the nearest whole frame, halves away from zero.
qint64 roundToFrames(double v, double frameDuration)
{
    const double half = frameDuration * 0.5;
    // Held well inside the 64-bit range, so that the sums and negations below cannot overflow.
    constexpr double limit = 4.0e18;
    const double frames = v >= 0 ? (v + half) / frameDuration : (v - half) / frameDuration;
    return truncToInt64(frames > limit ? limit : frames < -limit ? -limit : frames);
}

}  // namespace

Target computeTarget(const StreamInfo& info, const Settings& s)
{
    Target t;
    const double fd = info.frameDuration;
    // A stream without timing (nothing was recognised) has no frame range.
    if (!(fd > 0)) return t;
    const double startOffset = s.cutStartSeconds > 0 ? s.startDelayMs - 1000 * s.cutStartSeconds : s.startDelayMs;
    const qint64 startShift = roundToFrames(startOffset, fd);
    t.startFrame = -startShift;

    const double endPosition = s.cutEndSeconds > 0 ? 1000 * s.cutEndSeconds - s.endDelayMs
                                                   : static_cast<double>(info.totalFrames) * fd - s.endDelayMs;
    const qint64 endCount = roundToFrames(endPosition, fd);

    const qint64 frameCount = endCount - t.startFrame;
    // A range that writes nothing lasts nothing.
    t.targetDuration = timeText(truncToInt64(static_cast<double>(std::max<qint64>(0, frameCount)) * fd));
    t.notFixedDelay = (s.startDelayMs + static_cast<double>(t.startFrame) * fd) - 1000 * s.cutStartSeconds;
    // A range whose end meets its start keeps one frame, where the stream has one. A stream of no
    // frames (a WAV file whose data is empty) gets what the delays ask for, which may be nothing.
    t.endFrame = endCount == t.startFrame && info.totalFrames > 0 ? endCount : endCount - 1;
    return t;
}

double estimatedOutputBytes(const StreamInfo& info, const Target& target)
{
    const double header = info.format == FormatId::Wav ? info.headerSize : 0;
    return header + static_cast<double>(targetFrames(target)) * info.bytesPerFrame;
}
