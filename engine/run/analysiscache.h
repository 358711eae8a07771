// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "bytes/byteio.h"
#include "values/analysis.h"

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
