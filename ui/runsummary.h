// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "values/runresult.h"

// What the status says after a run: what was written where, what the run counted, where the log
// is; for a failed run, why.
QString runSummary(const RunResult& result, bool aborted);
// Why a run failed, as a sentence of its own.
QString failureSentence(const RunFailure& failure);
