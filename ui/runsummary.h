#pragma once

#include <QString>

#include "processingrun.h"

// What the status says after a run: what was written where, what the log counted, where the
// log is. `logPath` is empty when no log was written.
QString runSummary(const RunResult& result, bool aborted, const QString& outputPath, const QString& logPath);
