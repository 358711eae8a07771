#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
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
// that a drain (the end of an aborted run) is over quickly. The first failed write is kept: the
// thread then writes nothing more and only returns the buffers and leases it is handed.
class WriterRing {
public:
    WriterRing(ByteSink& sink, int buffers, std::size_t bufferBytes, std::size_t lentLimit);
    ~WriterRing();
    WriterRing(const WriterRing&) = delete;
    WriterRing& operator=(const WriterRing&) = delete;

    std::size_t bufferBytes() const { return bytesPerBuffer; }
    // A free buffer of bufferBytes(); waits while every buffer is handed over.
    quint8* take();
    // Hands the first n bytes of a buffer from take() to the thread.
    void hand(quint8* buffer, std::size_t n);
    // Hands n bytes that stay valid as long as `keep` holds their block: the thread writes them
    // in their turn and then lets `keep` go. Waits while the lent bytes waiting would pass the limit.
    void lend(const quint8* bytes, std::size_t n, BlockLease keep);
    // Waits until every handed buffer is written (or dropped after a failure); returns failure().
    int drain();
    // How many lend() calls wait for room now (for tests of the limit).
    int lendsWaiting() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return lendsHeld;
    }
    // The errno of the first failed write, 0 while none failed; no waiting.
    int failure() const { return error.load(std::memory_order_acquire); }

private:
    struct Handed {
        const quint8* bytes;
        std::size_t n;
        quint8* buffer;   // a ring buffer to free once written, or nullptr
        BlockLease keep;  // what keeps lent bytes valid
    };

    void run();

    ByteSink& sink;
    const std::size_t bytesPerBuffer;
    const std::size_t mostLent;
    std::vector<std::unique_ptr<quint8[], PageAlignedDelete>> storage;

    mutable std::mutex mutex;
    std::condition_variable handedOver;  // to the thread: a buffer to write, or stop
    std::condition_variable given;       // to the producer: a buffer free, or the queue empty
    std::vector<quint8*> freeBuffers;
    std::deque<Handed> queue;
    std::size_t lentWaiting = 0;  // lent bytes in the queue or being written
    int lendsHeld = 0;
    bool writing = false;  // the thread holds a buffer outside the queue
    bool stopping = false;
    std::atomic<int> error{0};
    std::thread thread;
};
