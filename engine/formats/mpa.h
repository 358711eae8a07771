// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "formats/mpaheader.h"
#include "loop/framewalk.h"
#include "loop/runcontext.h"
#include "values/analysis.h"

class InputStream;

// MPEG audio Layers I, II and III: MPEG-1 (ISO/IEC 11172-3), MPEG-2 at the low sampling
// frequencies (ISO/IEC 13818-3) and MPEG-2.5, with the tags and the header frame around them.

Analysis analyseMpa(InputStream& input);
// The same, its walk over the frames as far as `plan` says.
Analysis analyseMpa(InputStream& input, const WalkPlan& plan);
bool processMpa(const RunContext& context);
