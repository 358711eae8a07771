// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loop/framewalk.h"
#include "loop/runcontext.h"
#include "values/analysis.h"

class InputStream;

// ATSC A/52 (AC3) elementary streams: the analysis and the run.

Analysis analyseAc3(InputStream& input);
// The same, its walk over the frames as far as `plan` says.
Analysis analyseAc3(InputStream& input, const WalkPlan& plan);
bool processAc3(const RunContext& context);
