// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <atomic>
#include <functional>

#include "values/analysis.h"
#include "values/crcmode.h"
#include "values/target.h"

class InputStream;
class OutputStream;
class RunLog;

// Receives the share of the target done, 0 to 100, whenever it changes.
using ProgressReport = std::function<void(qint32)>;

// Everything a processor works with: the open streams, what the analysis found, the target, the
// user's CRC mode, the abort flag and where progress goes.
struct RunContext {
    InputStream& input;
    OutputStream& output;
    RunLog& log;
    const Analysis& analysis;
    const Target& target;
    CrcMode crcMode;
    const std::atomic<bool>& abortFlag;
    ProgressReport progress;
    // When the analysis walked only the stream's start: where the run puts the walk over the
    // whole stream, which it counts as it reads the frames (and walks on where it read otherwise).
    FrameIndex* countedWalk = nullptr;

    void reportProgress(qint32 value) const
    {
        if (progress) progress(value);
    }
};
