#pragma once

#include "streaminfo.h"

// Turns the user's settings into the target frame range of `info`: start delay and end delay in
// ms, the kept range in seconds (0 for "no cut"). Fills startFrame, endFrame, notFixedDelay and
// targetDuration from frameDuration and totalFrames.
void computeTarget(StreamInfo& info, double startDelayMs, double endDelayMs, double startCutSeconds,
                   double endCutSeconds);
