// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/analysiscache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "bytes/systempath.h"
#include "run/processingrun.h"

InputIdentity InputIdentity::of(const QString& path)
{
    InputIdentity identity;
    identity.path = path;
    struct stat st {};
    // When stat fails the size stays -1, which the cache takes as a sign neither to look up nor to
    // keep an analysis.
    if (::stat(pathBytes(path).constData(), &st) == 0) {
        identity.size = static_cast<qint64>(st.st_size);
        identity.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return identity;
}

// Takes no lock itself: the caller must hold the mutex.
std::shared_ptr<const Analysis> AnalysisCache::find(const InputIdentity& identity) const
{
    for (const auto& entry : entries)
        if (entry.first == identity) return entry.second;
    return nullptr;
}

std::shared_ptr<const Analysis> AnalysisCache::cached(const QString& path) const
{
    const InputIdentity identity = InputIdentity::of(path);
    const std::lock_guard<std::mutex> lock(mutex);
    return identity.size >= 0 ? find(identity) : nullptr;
}

std::shared_ptr<const Analysis> AnalysisCache::analysis(const QString& path, const AnalysisControl& control)
{
    const InputIdentity identity = InputIdentity::of(path);
    if (identity.size >= 0) {
        const std::lock_guard<std::mutex> lock(mutex);
        // The shared pointer keeps the analysis alive for the caller even if its entry is dropped
        // later.
        if (auto kept = find(identity)) return kept;
    }
    // Analysed outside the lock: a long first analysis does not hold up questions about others.
    auto fresh = std::make_shared<const Analysis>(analyseFile(path, control));
    // The identity is taken again after the reading: a file that changed meanwhile would otherwise
    // have its analysis kept under an identity it no longer fits.
    const bool keep = identity.size >= 0 && fresh->outcome != Analysis::Outcome::Aborted &&
                      fresh->outcome != Analysis::Outcome::Unreadable && InputIdentity::of(path) == identity;
    if (keep) {
        const std::lock_guard<std::mutex> lock(mutex);
        // Leaves one entry per path, also when two threads analysed the same file at once.
        entries.erase(
            std::remove_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.first.path == path; }),
            entries.end());
        entries.emplace_back(identity, fresh);
        // The front is the entry stored longest ago; a hit does not move an entry back. With a
        // capacity of 4, storing a fifth path drops the first.
        if (entries.size() > capacity) entries.erase(entries.begin());
    }
    return fresh;
}

void AnalysisCache::clear()
{
    const std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
}
