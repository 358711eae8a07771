// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes/blocklease.h"
#include "bytes/byteio.h"
#include "bytes/pagealigned.h"

// A writer thread over a ring of equal buffers. The producer takes a free buffer, fills it and
// hands it back; the thread writes the handed buffers (and bytes lent to it) to the sink in order
// while the producer goes on with the next. What waits to be written is bounded: the ring's
// buffers, and at most `lentLimit` lent bytes (one lent piece of any size when none waits), so
// that a drain (the end of an aborted run) is over quickly. The lent pieces hold at most
// `lentBlockLimit` blocks of their reading rings at once: a ring keeps a block to read into, so
// that a producer never waits for a block the thread holds (a wait that no abort would end). The
// first failed write is kept: the thread then writes nothing more and only returns the buffers
// and leases it is handed.
//
// With an abort flag, no wait for the thread outlasts the flag by more than a moment, even when
// the sink takes nothing (a pipe whose reader stopped reading): once a waiting producer sees the
// flag raised, the ring fails (ECANCELED) and the thread's write is interrupted by a signal
// (SIGURG, whose handler does nothing and restarts no call; installed once, where SIGURG has no
// handler of its own) until it returns. The sink is to give up when its write is interrupted
// with the flag raised (FileSink does so when given the same flag).
class WriterRing {
public:
    WriterRing(ByteSink& sink, int buffers, std::size_t bufferBytes, std::size_t lentLimit,
               const std::atomic<bool>* abortWhen = nullptr, std::size_t lentBlockLimit = SIZE_MAX);
    ~WriterRing();
    WriterRing(const WriterRing&) = delete;
    WriterRing& operator=(const WriterRing&) = delete;

    std::size_t bufferBytes() const { return bytesPerBuffer; }
    // A free buffer of bufferBytes(); waits while every buffer is handed over.
    quint8* take();
    // Hands the first n bytes of a buffer from take() to the thread.
    void hand(quint8* buffer, std::size_t n);
    // Hands n bytes that stay valid as long as `keep` holds their block: the thread writes them
    // in their turn and then lets `keep` go. Waits while the lent bytes waiting, or the blocks
    // they hold, would pass their limits.
    void lend(const quint8* bytes, std::size_t n, BlockLease keep);
    // Moves the sink on past n bytes that are already in place (see OutputMirror), in their turn.
    void skip(std::size_t n);
    // Waits until every handed buffer is written (or dropped after a failure); returns failure().
    int drain();
    // How many lend() calls wait for room now (for tests of the limit).
    int lendsWaiting() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lendsHeld;
    }
    // The errno of the first failed write (ECANCELED once an abort gave the ring up), 0 while none
    // failed; no waiting.
    int failure() const { return error.load(std::memory_order_acquire); }

private:
    struct Handed {
        const quint8* bytes;
        std::size_t n;
        quint8* buffer;     // a ring buffer to free once written, or nullptr
        BlockLease keep;    // what keeps lent bytes valid
        bool skip = false;  // n bytes to move past, none written
    };

    void run();
    // Waits on `cv` until `ready` holds; with the abort flag raised, first gives the ring up.
    template <typename Ready>
    void await(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready);

    ByteSink& sink;
    const std::size_t bytesPerBuffer;
    const std::size_t mostLent;
    const std::size_t mostLentBlocks;
    const std::atomic<bool>* abortFlag;
    std::vector<std::unique_ptr<quint8[], PageAlignedDelete>> storage;

    mutable std::mutex mutex;
    std::condition_variable handedOver;  // to the thread: a buffer to write, or stop
    std::condition_variable given;       // to the producer: a buffer free, or the queue empty
    std::vector<quint8*> freeBuffers;
    std::deque<Handed> queue;
    std::size_t lentWaiting = 0;            // lent bytes in the queue or being written
    std::map<const void*, int> lentBlocks;  // the blocks those hold, with their pieces
    int lendsHeld = 0;
    bool writing = false;  // the thread holds a buffer outside the queue
    bool stopping = false;
    std::atomic<int> error{0};
    std::thread thread;
};
