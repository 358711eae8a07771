/*
 * Converts delay and cut times into an inclusive frame range, rounding each end to whole frames on
 * its own and keeping the start's rounding error in milliseconds.
 */
#include "target.h"

#include "numbers.h"
#include "timetext.h"

namespace {

// v / frameDuration to the nearest whole frame, halves away from zero.
qint64 roundToFrames(double v, double frameDuration)
{
    const double half = frameDuration * 0.5;
    return truncToInt64(v >= 0 ? (v + half) / frameDuration : (v - half) / frameDuration);
}

}  // namespace

void computeTarget(StreamInfo& info, double startDelayMs, double endDelayMs, double startCutSeconds,
                   double endCutSeconds)
{
    const double fd = info.frameDuration;
    const double startOffset = startCutSeconds > 0 ? startDelayMs - 1000 * startCutSeconds : startDelayMs;
    const qint64 startShift = roundToFrames(startOffset, fd);
    // A positive offset becomes leading silence: 100 ms at 32 ms per frame rounds to 3, so
    // startFrame is -3.
    info.startFrame = -startShift;

    const double endPosition =
        endCutSeconds > 0 ? 1000 * endCutSeconds - endDelayMs : static_cast<double>(info.totalFrames) * fd - endDelayMs;
    // Exclusive end, so subtracting a negative startFrame counts the silent frames too.
    const qint64 endCount = roundToFrames(endPosition, fd);

    const qint64 targetFrames = endCount - info.startFrame;
    info.targetDuration = timeText(truncToInt64(static_cast<double>(targetFrames) * fd));
    // The part whole frames cannot express: in that example 100 - 96 leaves 4 ms.
    info.notFixedDelay = (startDelayMs + static_cast<double>(info.startFrame) * fd) - 1000 * startCutSeconds;
    // A range whose end meets its start keeps one frame.
    info.endFrame = endCount == info.startFrame ? endCount : endCount - 1;
}
