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

#include "pagealigned.h"

class ByteSink;

// A writer thread over a ring of equal buffers. The producer takes a free buffer, fills it and
// hands it back; the thread writes the handed buffers (and bytes lent to it) to the sink in order
// while the producer goes on with the next. The first failed write is kept: the thread then writes nothing more and
// only returns the buffers it is handed.
class WriterRing {
public:
    WriterRing(ByteSink& sink, int buffers, std::size_t bufferBytes);
    ~WriterRing();
    WriterRing(const WriterRing&) = delete;
    WriterRing& operator=(const WriterRing&) = delete;

    std::size_t bufferBytes() const { return bytesPerBuffer; }
    // A free buffer of bufferBytes(); waits while every buffer is handed over.
    quint8* take();
    // Hands the first n bytes of a buffer from take() to the thread.
    void hand(quint8* buffer, std::size_t n);
    // Hands n bytes that the caller keeps valid as long as `keep` lives: the thread writes them
    // in their turn and then lets `keep` go.
    void lend(const quint8* bytes, std::size_t n, std::shared_ptr<const void> keep);
    // Waits until every handed buffer is written (or dropped after a failure); returns failure().
    int drain();
    // The errno of the first failed write, 0 while none failed; no waiting.
    int failure() const { return error.load(std::memory_order_acquire); }

private:
    struct Handed {
        const quint8* bytes;
        std::size_t n;
        quint8* buffer;                    // a ring buffer to free once written, or nullptr
        std::shared_ptr<const void> keep;  // what keeps lent bytes valid
    };

    void run();

    ByteSink& sink;
    const std::size_t bytesPerBuffer;
    std::vector<std::unique_ptr<quint8[], PageAlignedDelete>> storage;

    std::mutex mutex;
    std::condition_variable handedOver;  // to the thread: a buffer to write, or stop
    std::condition_variable given;       // to the producer: a buffer free, or the queue empty
    std::vector<quint8*> freeBuffers;
    std::deque<Handed> queue;
    bool writing = false;  // the thread holds a buffer outside the queue
    bool stopping = false;
    std::atomic<int> error{0};
    std::thread thread;
};
