// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "loop/framewalk.h"
#include "loop/runcontext.h"
#include "values/analysis.h"

class InputStream;

// E-AC3 (ATSC A/52 Annex E) streams are read by access unit: the syncframe of independent
// substream 0 with every syncframe of other substreams that follows it, up to the next such
// frame. A stream of substream 0 alone has one syncframe per unit.

// The most bytes a unit may hold: eight substreams of 4096-byte syncframes.
inline constexpr int eac3LargestUnit = 8 * 4096;

// The length of the unit in a buffer as its syncframe headers give it.
int eac3UnitLength(const quint8* unit);

Analysis analyseEac3(InputStream& input);
// The same, its walk over the frames as far as `plan` says.
Analysis analyseEac3(InputStream& input, const WalkPlan& plan);
bool processEac3(const RunContext& context);
