// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <vector>

#include "containeraccess.h"
#include "currentinput.h"
#include "loop/runcontext.h"
#include "values/crcmode.h"

// One file of the queue: where it goes, the start delay it is run with and where that came from,
// and how its run went.
struct QueueEntry {
    enum class Status { Waiting, Running, Ok, Failed, Aborted, NotRun };
    enum class DelayFrom { None, Name, Track };
    QString input;
    Status status = Status::Waiting;
    int startDelay = 0;  // ms
    DelayFrom delayFrom = DelayFrom::None;
    int track = -1;     // a container's track that was run
    QString reason;     // why it failed
    QString output;     // as written (or as it would have been)
    QString log;        // the log actually written; empty when none was
    qint64 errors = 0;  // what the log counted
};

// The window's settings a queue runs every file with; the start delay is each file's own.
struct QueueSettings {
    TargetSettings fields;                // startDelay is not used
    bool endFollowsStart = false;         // "keep the original length": the end delay is the start delay
    CrcMode crcMode = CrcMode::Silenced;  // for the streams whose CRC words are checked
};

// The files dropped or chosen together, run one after another on a worker thread, never two at
// once: each analysed (a container's first track that can be fixed taken out), given its name's
// delay (a track's its own) and run to its default output and log. Raising the abort flag stops
// the file under way and leaves the rest not run. Going away aborts the run and waits for it.
class RunQueue : public QObject {
    Q_OBJECT

public:
    explicit RunQueue(QObject* parent = nullptr) : QObject(parent) {}
    ~RunQueue() override;

    const std::vector<QueueEntry>& entries() const { return list; }
    bool isEmpty() const { return list.empty(); }
    bool running() const { return worker != nullptr; }
    bool hasWaiting() const;

    // Adds files that are not in the list yet; nothing while it runs.
    void add(const QStringList& paths);
    // Empties the list; nothing while it runs.
    void clear();
    // Runs the waiting files; `abortFlag` and `progress` stay valid until finished() (or the
    // queue goes).
    void start(const QueueSettings& settings, const ContainerAccess& containers, std::atomic<bool>& abortFlag,
               const ProgressReport& progress);

signals:
    void changed();
    void finished();

private:
    void runNext();

    std::vector<QueueEntry> list;
    QueueSettings settings;
    ContainerAccess access;
    std::atomic<bool>* abort = nullptr;
    ProgressReport progress;
    QThread* worker = nullptr;
};

// Runs one entry of a queue to its end, on the caller's thread.
QueueEntry runQueueEntry(QueueEntry entry, const QueueSettings& settings, const ContainerAccess& containers,
                         const std::atomic<bool>& abortFlag, const ProgressReport& progress);

// An entry's status as the list shows it: "OK", "OK, 3 errors counted", "Error: ...".
QString statusText(const QueueEntry& entry);
// Where its delay came from: "120 ms from the name", "0 ms (none in the name)".
QString delayText(const QueueEntry& entry);
