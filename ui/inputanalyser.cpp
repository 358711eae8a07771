// SPDX-License-Identifier: GPL-3.0-or-later
#include "inputanalyser.h"

#include <algorithm>

// Each request runs on a thread of its own and hands back a closure, which is called on this
// object's thread to emit the result. `start()` and `prepare()` only describe the work; `launch()`
// aborts what came before, numbers the request and drops a result whose number is out of date.
// Aborted threads stay in `jobs` until their finished handler reaps them. The destructor must wait
// for those too, since the work uses `cache` and `this`.
InputAnalyser::~InputAnalyser()
{
    for (Job& job : jobs) {
        *job.abort = true;
        job.thread->wait();
        delete job.thread;
    }
}

void InputAnalyser::start(const QString& path, const ContainerAccess& containers)
{
    launch(path, [this, path, containers](const AnalysisControl& control) -> Delivery {
        if (containers.isContainer(path)) {
            auto opened = std::make_shared<OpenedContainer>();
            // Taken first: a file changed while it is read is opened again.
            opened->identity = InputIdentity::of(path);
            opened->opening = containers.open(path);
            return [this, path, opened] { emit containerOpened(path, opened); };
        }
        std::shared_ptr<const Analysis> analysis = cache.analysis(path, control);
        return [this, path, analysis] { emit finished(path, analysis); };
    });
}

void InputAnalyser::prepare(const QString& path, const ContainerInfo& info, const ContainerTrack& track,
                            const QStringList& folders, const ContainerAccess& containers)
{
    launch(path, [this, path, info, track, folders, containers](const AnalysisControl& control) -> Delivery {
        auto prepared = std::make_shared<const PreparedTrack>(
            prepareInFirstFolder(containers, path, info, track, folders, control));
        return [this, path, prepared] { emit trackPrepared(path, prepared); };
    });
}

void InputAnalyser::launch(const QString& path, std::function<Delivery(const AnalysisControl&)> work)
{
    cancel();
    // Events of older requests may still be queued; they carry a smaller number and so fail the
    // comparison. The first request gets 2, as `cancel()` has already counted up once.
    const quint64 mine = ++generation;
    pendingPath = path;
    auto abort = std::make_shared<std::atomic<bool>>(false);
    auto delivery = std::make_shared<Delivery>();
    // The progress comes from the worker, a hundred values at the most; it is passed on only while
    // this request is still the latest.
    auto report = [this, mine](qint32 percent) {
        // Queued to this object's thread, so `generation` and `pendingPath` are touched there only
        // and need no lock.
        QMetaObject::invokeMethod(
            this,
            [this, mine, percent] {
                if (mine == generation && busy()) emit progress(percent);
            },
            Qt::QueuedConnection);
    };
    QThread* thread = QThread::create([abort, delivery, report, work = std::move(work)] {
        *delivery = work(AnalysisControl{abort.get(), report});
    });
    connect(thread, &QThread::finished, this, [this, thread, mine, delivery] {
        // Reaped before the check, so that the threads of dropped requests are freed as well.
        reap(thread);
        if (mine != generation || !busy()) return;
        // Cleared before the delivery: a slot it reaches sees `busy()` false and may start the
        // next request.
        pendingPath.clear();
        (*delivery)();
    });
    jobs.push_back(Job{thread, abort});
    thread->start();
}

void InputAnalyser::cancel()
{
    ++generation;
    pendingPath.clear();
    for (Job& job : jobs) *job.abort = true;
}

void InputAnalyser::reap(QThread* thread)
{
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [thread](const Job& job) { return job.thread == thread; }),
               jobs.end());
    thread->deleteLater();
}
