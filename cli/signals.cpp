// SPDX-License-Identifier: GPL-3.0-or-later
#include "signals.h"

#include <unistd.h>

#include <csignal>

#include "bytes/outputfile.h"

namespace {

std::atomic<bool>* flag = nullptr;
volatile std::sig_atomic_t firstSignal = 0;

extern "C" void onSignal(int signal)
{
    if (firstSignal == 0) {
        firstSignal = signal;
        *flag = true;
        return;
    }
    removeTemporaryOutput();
    _exit(128 + signal);
}

}  // namespace

void installSignalHandlers(std::atomic<bool>& abortFlag)
{
    flag = &abortFlag;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait (for a pipe's reader) ends, and the abort flag is seen.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit (ulimit -f) then shows as a failed write (EFBIG), not as the end.
    std::signal(SIGXFSZ, SIG_IGN);
}

int abortSignal()
{
    return firstSignal;
}
