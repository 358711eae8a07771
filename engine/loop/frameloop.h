// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loop/frameformat.h"
#include "loop/runcontext.h"

// One run of a frame format over the target range: every position before the input's first frame
// or after its last writes the silent frame, every other one reads the input frame there and
// checks its sync word, completeness, basic parameters and CRC words. A start inside the input
// seeks through the analysis's frame index to the first byte of its frame. Positions count the
// frames as the walk counts them: bytes skipped to find the frames again use up none. Returns
// false when the input could not be read or the output not written.
bool runFrameLoop(const RunContext& context, FrameFormat& format);
