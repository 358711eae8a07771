// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch.h"

#include <QString>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "console.h"

namespace {

// Counts one outcome and raises the command's exit status when the new code outranks it. An
// aborted input is counted but leaves tally.worst alone. The caller holds the lock, as the tally
// has none of its own.
void count(BatchTally& tally, ExitCode code)
{
    switch (code) {
        case finishedOk:
            ++tally.ok;
            break;
        case finishedWithError:
            ++tally.withError;
            break;
        case notRecognised:
            ++tally.notRecognised;
            break;
        case usageError:
            ++tally.usage;
            break;
        case aborted:
            ++tally.aborted;
            break;
    }
    // The status only climbs: notRecognised followed by finishedWithError ends as
    // finishedWithError, and a later notRecognised does not lower it again.
    if (code == usageError || (code == finishedWithError && tally.worst != usageError) ||
        (code == notRecognised && tally.worst == finishedOk))
        tally.worst = code;
}

}  // namespace

BatchTally runBatch(int count_, int jobs, const std::atomic<bool>& abortFlag,
                    const std::function<ExitCode(int)>& handle)
{
    BatchTally tally;
    std::mutex tallied;
    // Hands each index to exactly one worker. Workers that find it past the end simply return, so
    // overshooting count_ does no harm.
    std::atomic<int> next{0};
    const bool holdLines = jobs > 1;
    const auto work = [&] {
        for (;;) {
            // A signal, also one that came once an input finished (its output in place, its
            // outcome kept), stops the inputs after it. The first input still ends with its
            // closing line when the signal came before it began.
            const int i = next++;
            if (i >= count_ || (abortFlag && i > 0)) return;
            ExitCode code;
            {
                // The capture belongs to the worker's own thread and ends with this block, so an
                // input's lines are printed before the tally lock is taken.
                std::optional<LineCapture> capture;
                if (holdLines) capture.emplace();
                code = handle(i);
            }
            const std::lock_guard<std::mutex> lock(tallied);
            count(tally, code);
        }
    };
    // One job or one input needs no thread of its own; the caller does the work.
    if (jobs <= 1 || count_ <= 1) {
        work();
    } else {
        std::vector<std::thread> workers;
        for (int j = 0; j < std::min(jobs, count_); ++j) workers.emplace_back(work);
        for (std::thread& t : workers) t.join();
    }
    const int done = tally.ok + tally.withError + tally.notRecognised + tally.usage + tally.aborted;
    // Inputs that no worker handled count as aborted: of 5 inputs with 2 OK and 1 aborted, done is
    // 3 and aborted becomes 3.
    tally.aborted += count_ - done;
    tally.stopped = abortFlag;
    return tally;
}

void forEachSideBySide(int count_, int jobs, const std::function<void(int)>& work)
{
    std::atomic<int> next{0};
    const auto worker = [&] {
        for (int i = next++; i < count_; i = next++) work(i);
    };
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread is a worker too: 4 jobs for 3 inputs start 2 threads.
    for (int j = 1; j < std::min(jobs, count_); ++j) workers.emplace_back(worker);
    worker();
    for (std::thread& t : workers) t.join();
}

QByteArray tallyLine(const BatchTally& tally, int count_, double seconds)
{
    QString line = QStringLiteral("Inputs: %1: %2 OK, %3 with error, %4 not recognised, %5 aborted")
                       .arg(count_)
                       .arg(tally.ok)
                       .arg(tally.withError)
                       .arg(tally.notRecognised)
                       .arg(tally.aborted);
    if (tally.usage > 0) line += QStringLiteral(", %1 refused").arg(tally.usage);
    return (line + QStringLiteral("; %1 s\n").arg(seconds, 0, 'f', 1)).toUtf8();
}
