// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

// SIGINT, SIGTERM and SIGHUP raise the abort flag: the run stops at the next frame and cleans up.
// A second one removes the temporary output and ends the program at once, with 128 + its number.
// SIGPIPE and SIGXFSZ are ignored: a closed standard output and a file-size limit show as failed
// writes, not as the end.
void installSignalHandlers(std::atomic<bool>& abortFlag);
// The first of those signals that arrived, or 0.
int abortSignal();
