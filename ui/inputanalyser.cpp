#include "inputanalyser.h"

#include <algorithm>

InputAnalyser::~InputAnalyser()
{
    for (Job& job : jobs) {
        *job.abort = true;
        job.thread->wait();
        delete job.thread;
    }
}

void InputAnalyser::start(const QString& path)
{
    cancel();
    const quint64 mine = ++generation;
    pendingPath = path;
    auto abort = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<std::shared_ptr<const Analysis>>();
    // The progress comes from the worker, a hundred values at the most; it is passed on only while
    // this request is still the latest.
    auto report = [this, mine](qint32 percent) {
        QMetaObject::invokeMethod(
            this,
            [this, mine, percent] {
                if (mine == generation && busy()) emit progress(percent);
            },
            Qt::QueuedConnection);
    };
    QThread* thread = QThread::create([this, path, abort, result, report] {
        *result = cache.analysis(path, AnalysisControl{abort.get(), report});
    });
    connect(thread, &QThread::finished, this, [this, thread, mine, path, result] {
        reap(thread);
        if (mine != generation || !busy()) return;
        pendingPath.clear();
        emit finished(path, *result);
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
