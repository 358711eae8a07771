#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "analysis.h"
#include "streams.h"

// The identity of an input file: its path, size and modification time. While it stays the same
// the file's analysis stays the same, so that a front end that analyses again on every edit of a
// setting need not read the file again.
struct InputIdentity {
    QString path;
    qint64 size = -1;  // -1: the file could not be looked at
    qint64 modifiedNs = 0;

    static InputIdentity of(const QString& path);
    bool operator==(const InputIdentity& o) const
    {
        return path == o.path && size == o.size && modifiedNs == o.modifiedNs;
    }
};

// What the caller of an analysis may do while it runs: stop it, and hear how far it got (0 to
// 100, rising; on the analysing thread or on a thread that reads ahead for it, one call at a time).
struct AnalysisControl {
    const std::atomic<bool>* abort = nullptr;
    std::function<void(qint32 percent)> progress;
};

// A byte source that reports how far the reads got and fails them (ECANCELED) once the abort flag
// is set: an analysis run through it can be followed and stopped without knowing of either.
// It reads ahead when the source it wraps does, and so may be read from several threads at once.
class ObservedSource : public ByteSource {
public:
    ObservedSource(ByteSource& source, const AnalysisControl& given) : inner(source), control(given)
    {
        setReadAhead(source.readsAhead());
    }
    qint64 readAt(quint8* to, qint64 n, qint64 offset) override;
    qint64 size() const override { return inner.size(); }
    int descriptor() const override { return inner.descriptor(); }
    // Whether a read was refused because of the abort flag.
    bool aborted() const { return wasAborted; }

private:
    ByteSource& inner;
    const AnalysisControl& control;
    std::mutex reporting;  // keeps the percentages rising when reads end on several threads
    qint64 total = -1;     // the size, looked up at the first read that reports
    qint32 lastPercent = -1;
    std::atomic<bool> wasAborted{false};
};

// The analyses of the last few inputs, by identity. Safe to use from several threads: a first
// analysis may run on a worker while the window asks whether one is kept.
class AnalysisCache {
public:
    explicit AnalysisCache(size_t kept = 4) : capacity(kept) {}

    // The analysis of the file at `path`: the kept one when the file's identity is unchanged, else
    // a fresh one, which is kept unless it was aborted or the file could not be read.
    std::shared_ptr<const Analysis> analysis(const QString& path, const AnalysisControl& control = {});
    // The kept analysis for the file's present identity, or nullptr; never reads the file.
    std::shared_ptr<const Analysis> cached(const QString& path) const;
    void clear();

private:
    std::shared_ptr<const Analysis> find(const InputIdentity& identity) const;

    mutable std::mutex mutex;
    std::vector<std::pair<InputIdentity, std::shared_ptr<const Analysis>>> entries;  // the latest last
    size_t capacity;
};
