// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loop/framewalk.h"
#include "loop/runcontext.h"
#include "values/analysis.h"

class InputStream;

// AAC in ADTS (ISO/IEC 13818-7, ISO/IEC 14496-3): the analysis and the run.

Analysis analyseAac(InputStream& input);
// The same, its walk over the frames as far as `plan` says.
Analysis analyseAac(InputStream& input, const WalkPlan& plan);
bool processAac(const RunContext& context);
