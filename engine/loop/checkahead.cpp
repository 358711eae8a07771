// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/checkahead.h"

#include <algorithm>
#include <atomic>

namespace {

// Frames checked at once: a block's worth of the shortest frames, and few enough that their
// results stay small.
constexpr size_t mostFrames = 4096;
// The most threads the checks take, the loop's own among them.
constexpr int mostThreads = 12;
// The fewest frames a thread is woken for.
constexpr size_t framesPerThread = 32;
// Threads the reading and the writing take beside the loop.
constexpr int otherThreads = 3;
// Runs that check frames ahead at this moment (a batch's jobs side by side share the cores).
std::atomic<int> runsAtOnce{0};

}  // namespace

CheckAhead::CheckAhead(const FrameFormat& frameFormat, int threads) : format(frameFormat)
{
    ++runsAtOnce;
    frames.reserve(mostFrames);
    const int helpers = std::max(threads, 1) - 1;
    ranges.resize(static_cast<size_t>(helpers));
    starts = std::make_unique<std::condition_variable[]>(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
        try {
            workers.emplace_back(&CheckAhead::work, this, i);
        } catch (const std::system_error&) {
            break;  // the system would start no more: the loop checks on fewer
        }
    }
    ranges.resize(workers.size());
    finished.assign(workers.size(), 1);
}

CheckAhead::~CheckAhead()
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
        stopping = true;
    }
    for (size_t w = 0; w < workers.size(); ++w) starts[w].notify_all();
    for (std::thread& t : workers) t.join();
    --runsAtOnce;
}

int CheckAhead::threadsFor(const FrameFormat& format)
{
    if (!format.checksAlone()) return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const int share = std::clamp(cores / (runsAtOnce.load() + 1) - otherThreads, 1, mostThreads);
    return std::min(share, std::max(format.checkingCores(), 1));
}

const CheckAhead::Checks& CheckAhead::of(qint64 offset, int length, const quint8* frame, const InputStream& input)
{
    // The block's lease is taken only for a new stretch: most frames find their checks ready.
    if (cursor >= count || results[cursor].offset != offset || results[cursor].length != length)
        checkFrom(offset, length, frame, length + input.buffered(), input.lendBlock());
    await(cursor);
    return results[cursor++];
}

void CheckAhead::await(size_t i)
{
    if (i < ready) return;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // The stretches are done in any order; `ready` runs over those done one after another.
        size_t w = 0;
        while (w < ranges.size() && ranges[w].first <= ready && finished[w]) {
            ready = std::max(ready, ranges[w].second);
            ++w;
        }
        if (i < ready) return;
        done.wait(lock);
    }
}

// The frame the loop asks for and those that follow it one after another, as far as they lie
// whole in the bytes at hand; then their checks, a stretch on each thread.
void CheckAhead::checkFrom(qint64 offset, int length, const quint8* bytes, qint64 available, BlockLease block)
{
    // The threads are done with the frames before, and the block they lie in goes.
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
    }
    held = std::move(block);
    frames.assign(1, bytes);
    if (results.empty()) results.resize(1);
    results[0].offset = offset;
    results[0].length = length;
    // A frame is measured only where its largest size lies at hand: a format's header reader may
    // look that far (an E-AC3 unit's dependent frames). The lines ahead are asked for as the
    // headers are read: each header would otherwise wait for memory on its own.
    constexpr qint64 prefetchDistance = 8192;
    constexpr qint64 cacheLine = 64;
    qint64 prefetched = std::min(length + prefetchDistance, available);
    for (qint64 at = length; frames.size() < mostFrames && at + format.largestFrame() <= available;) {
        for (const qint64 until = std::min(at + prefetchDistance, available); prefetched < until;
             prefetched += cacheLine)
            __builtin_prefetch(bytes + prefetched);
        const quint8* frame = bytes + at;
        if (!format.looksLikeSync(frame)) break;
        const int next = format.announcedLength(frame);
        if (next < format.shortestFrame() || at + next > available) break;
        if (results.size() <= frames.size()) results.resize(frames.size() + 1);
        results[frames.size()].offset = offset + at;
        results[frames.size()].length = next;
        frames.push_back(frame);
        at += next;
    }
    count = frames.size();
    cursor = 0;

    const size_t parts = workers.size() + 1;
    const size_t each = (count + parts - 1) / parts;
    // A few frames (the garbage of a damaged stream comes soon) are checked here: waking the
    // threads would cost more.
    if (workers.empty() || !held || count < framesPerThread * parts) {
        checkRange(0, count);
        ready = count;
        return;
    }
    // This thread checks the first stretch, half as long as the others (it has the loop to run
    // beside it), and the loop goes on with it while the threads check the others.
    const size_t own = each / 2;
    const size_t rest = (count - own + workers.size() - 1) / workers.size();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (size_t w = 0; w < workers.size(); ++w) {
            ranges[w] = {std::min(count, own + w * rest), std::min(count, own + (w + 1) * rest)};
            finished[w] = 0;
        }
        pending = static_cast<int>(workers.size());
        ++round;
    }
    wakePair(0);
    checkRange(0, own);
    ready = own;
}

void CheckAhead::wakePair(size_t first)
{
    for (size_t w = first; w < first + 2 && w < workers.size(); ++w) starts[w].notify_one();
}

void CheckAhead::checkRange(size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i) {
        Checks& c = results[i];
        c.damage.clear();
        c.words.clear();
        format.checksOf(frames[i], c.length, c.damage, c.words);
    }
}

void CheckAhead::work(int worker)
{
    quint64 seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        starts[static_cast<size_t>(worker)].wait(lock, [&] { return stopping || round != seen; });
        if (stopping) return;
        seen = round;
        const auto range = ranges[static_cast<size_t>(worker)];
        lock.unlock();
        wakePair(2 * static_cast<size_t>(worker) + 2);
        checkRange(range.first, range.second);
        lock.lock();
        finished[static_cast<size_t>(worker)] = 1;
        --pending;
        done.notify_all();
    }
}
