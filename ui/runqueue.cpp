// SPDX-License-Identifier: GPL-3.0-or-later
#include "runqueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "bytes/systempath.h"
#include "formats/formats.h"
#include "nostreamreason.h"
#include "run/filenames.h"
#include "run/processingrun.h"
#include "runsummary.h"
#include "trackchooser.h"
#include "tracknames.h"

namespace {

// The functions here belong to no QObject class, so they look up their texts under one fixed
// context. The strings must be found under that same context in the translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("Halvora", text);
}

QString shown(const QString& path)
{
    return displayPath(QDir::toNativeSeparators(path));
}

// The delays go in as they are, the cuts divided by 1000: a start cut of 1500 becomes 1.5. Without
// `cut` both cuts are 0, whatever their fields hold. With endFollowsStart a start delay of 120
// gives an end delay of 120 and the end field is ignored.
Target targetFor(const StreamInfo& info, const QueueSettings& s, int startDelay)
{
    const TargetSettings& f = s.fields;
    const int endDelay = s.endFollowsStart ? startDelay : f.endDelay;
    return computeTarget(info, Settings{double(startDelay), double(endDelay), f.cut ? f.startCut / 1000.0 : 0.0,
                                        f.cut ? f.endCut / 1000.0 : 0.0});
}

// What the run's result makes of the entry.
void takeResult(QueueEntry& entry, const RunResult& result)
{
    // Log and error count are taken whatever the outcome, so a failed or aborted entry can still
    // name the log that was written.
    entry.log = result.logPath;
    entry.errors = result.counts.errors();
    if (result.ok())
        entry.status = QueueEntry::Status::Ok;
    else if (result.aborted())
        entry.status = QueueEntry::Status::Aborted;
    else {
        entry.status = QueueEntry::Status::Failed;
        entry.reason = failureSentence(result.failure);
    }
}

// A file already at the output is never replaced by a queue, which has nobody to ask.
bool outputTaken(QueueEntry& entry)
{
    // True means the entry is already marked failed and the caller only has to return it. The test
    // comes before the analysis or the extraction, so no long reading is spent on a file that
    // would be refused.
    if (!pathExists(entry.output)) return false;
    entry.status = QueueEntry::Status::Failed;
    entry.reason = tr("%1 exists already; the list replaces no file.").arg(shown(entry.output));
    return true;
}

// Works on its own copy, so what was found out before the failure, such as the track and the
// output path, stays in the entry returned.
QueueEntry failed(QueueEntry entry, const QString& reason)
{
    entry.status = QueueEntry::Status::Failed;
    entry.reason = reason;
    return entry;
}

// Opens the container, picks its first fixable track, settles delay and output, has the track
// prepared and then runs it. It relies on runQueueEntry having set the name's delay and cleared
// the old results. Each step that fails returns at once with a final status.
QueueEntry runContainer(QueueEntry entry, const QueueSettings& settings, const ContainerAccess& containers,
                        const std::atomic<bool>& abortFlag, const ProgressReport& progress)
{
    const ContainerOpening opening = containers.open(entry.input);
    if (!opening.info) return failed(entry, tr("The container cannot be read: %1.").arg(opening.error));
    const ContainerTrack* track = opening.info->firstFixable();
    if (!track) return failed(entry, noTrackToFixReason(*opening.info));
    // Set before the delay is settled, because delayText prints this number when the delay comes
    // from the track.
    entry.track = track->index;
    // The track's own delay stands for the name's, as it does in the window.
    if (const std::optional<int> delay = takenDelay(*track)) {
        // The test is whether the track has a delay, not whether it differs from 0: a name giving
        // 120 and a track giving 0 run with 0. Without a track delay the name's 120 stays.
        entry.startDelay = *delay;
        entry.delayFrom = QueueEntry::DelayFrom::Track;
    }
    // Replaces the output suggested from the container's own name, so the check for an existing
    // file has to come after this line.
    entry.output = trackOutputPath(entry.input, *track);
    if (outputTaken(entry)) return entry;
    AnalysisControl control;
    control.abort = &abortFlag;
    // In order of preference: the output's folder, then the system's temporary folder.
    const QStringList folders{folderOf(entry.output), QDir::tempPath()};
    const PreparedTrack prepared =
        prepareInFirstFolder(containers, entry.input, *opening.info, *track, folders, control);
    // Looked at before ok(), so that a stop by the user is shown as aborted and not as a track
    // that cannot be fixed.
    if (abortFlag || prepared.aborted()) {
        entry.status = QueueEntry::Status::Aborted;
        return entry;
    }
    if (!prepared.ok())
        return failed(entry, tr("Track %1 cannot be fixed: %2.")
                                 .arg(track->index)
                                 .arg(prepared.error.isEmpty() ? tr("it was not read to its end") : prepared.error));
    const StreamInfo& info = prepared.analysis.info;
    // One setting serves a mixed list: it applies only to streams that offer the CRC options, and
    // the others run with Ignored.
    const CrcMode mode = crcOptionsOffered(info, trackStreamExtension(*track)) ? settings.crcMode : CrcMode::Ignored;
    const RunPaths paths{entry.input, entry.output, trackLogPath(entry.input, *track)};
    // A delay from the name, or none at all, is passed on as an option; only the track's own
    // counts as the container's.
    const DelaySource source =
        entry.delayFrom == QueueEntry::DelayFrom::Track ? DelaySource::Container : DelaySource::Option;
    takeResult(entry, containers.run(prepared, paths, false, targetFor(info, settings, entry.startDelay), mode,
                                     entry.startDelay, source, abortFlag, progress));
    return entry;
}

}  // namespace

// Recomputes all that the entry holds besides its input, then runs it as a container or as a plain
// stream. Each return leaves a final status (Ok, Failed, Aborted); a new way out must do so too,
// since runNext copies the result over a row marked Running.
QueueEntry runQueueEntry(QueueEntry entry, const QueueSettings& settings, const ContainerAccess& containers,
                         const std::atomic<bool>& abortFlag, const ProgressReport& progress)
{
    entry.reason.clear();
    entry.log.clear();
    entry.errors = 0;
    entry.track = -1;
    entry.startDelay = delayFromFileName(entry.input);
    // A delay of 0 counts as none, so a name that states 0 is shown like a name without a delay.
    entry.delayFrom = entry.startDelay != 0 ? QueueEntry::DelayFrom::Name : QueueEntry::DelayFrom::None;
    entry.output = suggestedOutputPath(entry.input);
    if (!pathExists(entry.input)) return failed(entry, tr("There is no file at this path."));
    // Branches off before the output check below, because a container's output is named after its
    // track.
    if (containers.isContainer(entry.input)) return runContainer(entry, settings, containers, abortFlag, progress);

    if (outputTaken(entry)) return entry;
    const Analysis analysis = analyseFile(entry.input, abortFlag);
    // An aborted analysis must be caught here, or it would be reported below as a file without a
    // stream.
    if (analysis.outcome == Analysis::Outcome::Aborted) {
        entry.status = QueueEntry::Status::Aborted;
        return entry;
    }
    if (!analysis.recognised()) return failed(entry, noStreamReason(entry.input, analysis.outcome, analysis.refusal));
    const CrcMode mode =
        crcOptionsOffered(analysis.info, extensionOf(entry.input)) ? settings.crcMode : CrcMode::Ignored;
    // The log takes its default place: beside the input, else beside the output.
    const RunPaths paths{entry.input, entry.output, QString()};
    takeResult(entry, runProcessing(paths, analysis, targetFor(analysis.info, settings, entry.startDelay), mode,
                                    abortFlag, progress));
    return entry;
}

// The worker uses the caller's abort flag, so the flag must still exist here. The handler of its
// finished signal cannot interfere: it is queued to this object's thread, which is blocked in
// wait(), and is discarded with the object. That is why the thread is deleted here.
RunQueue::~RunQueue()
{
    if (worker) {
        *abort = true;
        worker->wait();
        delete worker;
    }
}

bool RunQueue::hasWaiting() const
{
    return std::any_of(list.begin(), list.end(),
                       [](const QueueEntry& e) { return e.status == QueueEntry::Status::Waiting; });
}

// Paths are compared as text, and entries that have already run count as listed, so adding one
// again does not rerun it. The delay and output set here let the list show them before the run;
// runQueueEntry works them out again.
void RunQueue::add(const QStringList& paths)
{
    if (running()) return;
    for (const QString& path : paths) {
        const bool listed = std::any_of(list.begin(), list.end(), [&](const QueueEntry& e) { return e.input == path; });
        if (listed || path.isEmpty()) continue;
        QueueEntry entry;
        entry.input = path;
        entry.startDelay = delayFromFileName(path);
        entry.delayFrom = entry.startDelay != 0 ? QueueEntry::DelayFrom::Name : QueueEntry::DelayFrom::None;
        entry.output = suggestedOutputPath(path);
        list.push_back(entry);
    }
    emit changed();
}

void RunQueue::clear()
{
    if (running()) return;
    list.clear();
    emit changed();
}

// Settings and container access are copied, but the flag is kept by address. It is not lowered
// here: if it is already raised, all waiting files become NotRun. With nothing waiting, finished()
// comes before this call returns.
void RunQueue::start(const QueueSettings& given, const ContainerAccess& containers, std::atomic<bool>& abortFlag,
                     const ProgressReport& report)
{
    if (running()) return;
    settings = given;
    access = containers;
    abort = &abortFlag;
    progress = report;
    runNext();
}

// One step of the queue: starts the first waiting entry or ends the run. start() calls it once,
// then each worker's end calls it again, which is what keeps two files from running together.
void RunQueue::runNext()
{
    const auto next = std::find_if(list.begin(), list.end(),
                                   [](const QueueEntry& e) { return e.status == QueueEntry::Status::Waiting; });
    if (next == list.end()) {
        emit finished();
        return;
    }
    if (*abort) {
        // Stopped: what was still waiting is not run.
        for (QueueEntry& e : list)
            if (e.status == QueueEntry::Status::Waiting) e.status = QueueEntry::Status::NotRun;
        emit changed();
        emit finished();
        return;
    }
    // The row is remembered by index for the handler below. It stays right because add() and
    // clear() refuse to touch the list while a worker exists.
    const auto row = static_cast<size_t>(next - list.begin());
    next->status = QueueEntry::Status::Running;
    // The worker has its own copies of all it uses; the result comes back when it ends.
    auto result = std::make_shared<QueueEntry>(*next);
    // The worker writes the shared result and the handler reads it only after the thread has
    // finished, so no lock is needed. The list itself is never touched from the worker.
    worker = QThread::create([result, s = settings, a = access, flag = abort, p = progress] {
        *result = runQueueEntry(*result, s, a, *flag, p);
    });
    // With `this` as context the handler runs in the queue's thread, so the list and the signals
    // stay there.
    connect(worker, &QThread::finished, this, [this, row, result] {
        worker->deleteLater();
        // Must be null before runNext, which stores the next thread here or leaves it null at the
        // end, so that running() is false when finished() is emitted.
        worker = nullptr;
        list[row] = *result;
        emit changed();
        runNext();
    });
    worker->start();
    // Sent after the worker is set, so listeners see running() as true and the row as Running.
    emit changed();
}

QString statusText(const QueueEntry& e)
{
    switch (e.status) {
        case QueueEntry::Status::Waiting:
            return tr("Waiting");
        case QueueEntry::Status::Running:
            return tr("Running");
        case QueueEntry::Status::Ok:
            return e.errors == 0 ? tr("OK") : tr("OK, %1 errors counted").arg(e.errors);
        case QueueEntry::Status::Failed:
            return tr("Error: %1").arg(e.reason);
        case QueueEntry::Status::Aborted:
            return tr("Aborted");
        case QueueEntry::Status::NotRun:
            return tr("Not run");
    }
    return {};
}

// The track number is used only for a track's delay; otherwise it can still be -1.
QString delayText(const QueueEntry& e)
{
    switch (e.delayFrom) {
        case QueueEntry::DelayFrom::None:
            return tr("%1 ms (none in the name)").arg(e.startDelay);
        case QueueEntry::DelayFrom::Name:
            return tr("%1 ms from the name").arg(e.startDelay);
        case QueueEntry::DelayFrom::Track:
            return tr("%1 ms from track %2").arg(e.startDelay).arg(e.track);
    }
    return {};
}
