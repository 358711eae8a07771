// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "containeraccess.h"
#include "run/analysiscache.h"

// The window's analyses: a file whose analysis is kept is answered at once, any other is analysed
// on a worker thread with its progress reported. Only the latest request counts: a newer one
// aborts the older, whose result is dropped. Going away aborts what runs and waits for it. A
// container is told by its content on the worker and opened there instead; preparing one of its
// tracks is a request of the same kind.
class InputAnalyser : public QObject {
    Q_OBJECT

public:
    explicit InputAnalyser(QObject* parent = nullptr) : QObject(parent) {}
    ~InputAnalyser() override;

    // The kept analysis of the file as it is now, or nullptr; never reads the file.
    std::shared_ptr<const Analysis> cached(const QString& path) const { return cache.cached(path); }
    // Starts analysing `path` on a worker, aborting the analysis under way: `containers` tells
    // whether it is a container and opens it (containerOpened), else it is analysed (finished).
    void start(const QString& path, const ContainerAccess& containers = {});
    // Starts taking a container's track out and analysing it (trackPrepared), in the first of
    // `folders` that takes a file, aborting the analysis under way.
    void prepare(const QString& path, const ContainerInfo& info, const ContainerTrack& track,
                 const QStringList& folders, const ContainerAccess& containers);
    // Aborts the analysis under way; its result is dropped.
    void cancel();
    bool busy() const { return !pendingPath.isEmpty(); }
    QString path() const { return pendingPath; }

signals:
    void progress(qint32 percent);
    void finished(const QString& path, std::shared_ptr<const Analysis> analysis);
    void containerOpened(const QString& path, std::shared_ptr<const OpenedContainer> container);
    void trackPrepared(const QString& path, std::shared_ptr<const PreparedTrack> prepared);

private:
    struct Job {
        QThread* thread = nullptr;
        std::shared_ptr<std::atomic<bool>> abort;
    };
    // What a worker hands back: the signal to emit, on the window's thread, if it is still wanted.
    using Delivery = std::function<void()>;
    void launch(const QString& path, std::function<Delivery(const AnalysisControl&)> work);
    void reap(QThread* thread);

    AnalysisCache cache;
    std::vector<Job> jobs;  // the latest last; older ones are aborted and ending
    quint64 generation = 0;
    QString pendingPath;  // the path of the latest request while it runs
};
