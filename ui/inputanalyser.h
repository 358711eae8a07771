#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include "run/analysiscache.h"

// The window's analyses: a file whose analysis is kept is answered at once, any other is analysed
// on a worker thread with its progress reported. Only the latest request counts: a newer one
// aborts the older, whose result is dropped. Going away aborts what runs and waits for it.
class InputAnalyser : public QObject {
    Q_OBJECT

public:
    explicit InputAnalyser(QObject* parent = nullptr) : QObject(parent) {}
    ~InputAnalyser() override;

    // The kept analysis of the file as it is now, or nullptr; never reads the file.
    std::shared_ptr<const Analysis> cached(const QString& path) const { return cache.cached(path); }
    // Starts analysing `path` on a worker, aborting the analysis under way.
    void start(const QString& path);
    // Aborts the analysis under way; its result is dropped.
    void cancel();
    bool busy() const { return !pendingPath.isEmpty(); }
    QString path() const { return pendingPath; }

signals:
    void progress(qint32 percent);
    void finished(const QString& path, std::shared_ptr<const Analysis> analysis);

private:
    struct Job {
        QThread* thread = nullptr;
        std::shared_ptr<std::atomic<bool>> abort;
    };
    void reap(QThread* thread);

    AnalysisCache cache;
    std::vector<Job> jobs;  // the latest last; older ones are aborted and ending
    quint64 generation = 0;
    QString pendingPath;  // the path of the latest request while it runs
};
