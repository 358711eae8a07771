// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes/blocklease.h"
#include "bytes/streams.h"
#include "loop/frameformat.h"

// The checks of the frames ahead of the loop, side by side on a few threads: where the loop meets
// a frame it has no checks for, the frames that follow it one after another in the bytes at hand
// are checked at once, each thread a stretch of them, and the loop then finds each frame's checks
// ready. For formats whose checks read only the frame (FrameFormat::checksAlone).
class CheckAhead {
public:
    struct Checks {
        qint64 offset = 0;
        int length = 0;
        QString damage;
        CrcWords words;
    };

    // `threads` counts the caller's: with fewer than two, no thread is started.
    CheckAhead(const FrameFormat& format, int threads);
    ~CheckAhead();
    CheckAhead(const CheckAhead&) = delete;
    CheckAhead& operator=(const CheckAhead&) = delete;

    // The checks of the complete frame of `length` bytes at stream offset `offset`, whose bytes
    // lie at `frame` in the block at hand of `input`, whose lease keeps them valid while threads
    // check them (without one, they are checked before this returns).
    const Checks& of(qint64 offset, int length, const quint8* frame, const InputStream& input);

    // The threads a run of this machine gives the checks: what the readers and the writer leave
    // of its share of the cores (runs side by side share them).
    static int threadsFor(const FrameFormat& format);

private:
    void checkFrom(qint64 offset, int length, const quint8* bytes, qint64 available, BlockLease block);
    void checkRange(size_t first, size_t end);
    // Waits until the checks of result i are done.
    void await(size_t i);
    void work(int worker);
    // Wakes the workers a round starts from `first` and `first + 1`, if there are such.
    void wakePair(size_t first);

    const FrameFormat& format;
    std::vector<Checks> results;  // never shrinks: the words keep their room
    size_t count = 0;             // results in use
    size_t cursor = 0;            // the next one the loop asks for
    size_t ready = 0;             // results before this one are done
    std::vector<const quint8*> frames;
    BlockLease held;  // the block the threads check in

    std::mutex mutex;
    // One per worker: a round wakes the first two, and each worker the two after it (2w + 2 and
    // 2w + 3), so that the loop pays for two wake-ups, not one for every thread.
    std::unique_ptr<std::condition_variable[]> starts;
    std::condition_variable done;
    std::vector<std::pair<size_t, size_t>> ranges;  // one per worker
    std::vector<char> finished;                     // per worker, this round
    quint64 round = 0;
    int pending = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
};
