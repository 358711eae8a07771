// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>

#include "inputoutcome.h"

// How the inputs of one command ended, counted for the closing summary.
struct BatchTally {
    int ok = 0;
    int withError = 0;
    int notRecognised = 0;
    int aborted = 0;  // stopped, or never started once the command was stopped
    int usage = 0;    // refused as bad usage for that input
    // The exit status of the command: bad usage outranks an input that finished with error, which
    // outranks one that was not recognised.
    ExitCode worst = finishedOk;
    bool stopped = false;  // a signal stopped the command
};

// Runs `handle` for the inputs 0 to count - 1, `jobs` of them side by side. With more than one
// job, the lines an input prints are held back and printed together when it ends. Once
// `abortFlag` is raised no input starts; the ones running stop at their next frame.
BatchTally runBatch(int count, int jobs, const std::atomic<bool>& abortFlag,
                    const std::function<ExitCode(int)>& handle);

// Calls `work` for 0 to count - 1, `jobs` of them side by side; returns when all are done.
void forEachSideBySide(int count, int jobs, const std::function<void(int)>& work);

// The line that closes several inputs:
//   Inputs: 20: 18 OK, 1 with error, 1 not recognised, 0 aborted; 12.3 s
QByteArray tallyLine(const BatchTally& tally, int count, double seconds);
