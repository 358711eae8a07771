// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "loop/framewalk.h"
#include "loop/runcontext.h"
#include "values/analysis.h"

class InputStream;

// DTS elementary streams: core frames, each with the DTS-HD extension substream that may follow
// it, as dtsheader.h describes them.

// Reads one frame into a buffer of dtsLargestFrame bytes and its slack: 8 header bytes, the rest
// of the core frame, and the extension substream that follows it (to know whether one does, it
// reads the bytes after the core and gives them back when they start none). Returns the bytes
// placed there; the bytes after them are cleared, so that the frame's length can be read back
// from its headers. A core size below 8 reads nothing more than the 8 header bytes.
int readDtsFrame(InputStream& input, quint8* buffer);

Analysis analyseDts(InputStream& input);
// The same, its walk over the frames as far as `plan` says.
Analysis analyseDts(InputStream& input, const WalkPlan& plan);
bool processDts(const RunContext& context);
