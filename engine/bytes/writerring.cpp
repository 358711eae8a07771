#include "bytes/writerring.h"

#include <cerrno>

#include "bytes/checks.h"

WriterRing::WriterRing(ByteSink& to, int buffers, std::size_t bufferBytes, std::size_t lentLimit)
    : sink(to), bytesPerBuffer(bufferBytes), mostLent(lentLimit)
{
    for (int i = 0; i < buffers; ++i) {
        storage.emplace_back(newPageAlignedBlock(bufferBytes));
        freeBuffers.push_back(storage.back().get());
    }
    thread = std::thread([this] { run(); });
}

WriterRing::~WriterRing()
{
    drain();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    handedOver.notify_one();
    thread.join();
}

quint8* WriterRing::take()
{
    std::unique_lock<std::mutex> lock(mutex);
    given.wait(lock, [this] { return !freeBuffers.empty(); });
    quint8* buffer = freeBuffers.back();
    freeBuffers.pop_back();
    return buffer;
}

void WriterRing::hand(quint8* buffer, std::size_t n)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        queue.push_back({buffer, n, buffer, {}});
    }
    handedOver.notify_one();
}

void WriterRing::lend(const quint8* bytes, std::size_t n, BlockLease keep)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto room = [this, n] { return lentWaiting == 0 || lentWaiting + n <= mostLent; };
        if (!room()) {
            ++lendsHeld;
            given.wait(lock, room);
            --lendsHeld;
        }
        lentWaiting += n;
        queue.push_back({bytes, n, nullptr, std::move(keep)});
    }
    handedOver.notify_one();
}

int WriterRing::drain()
{
    std::unique_lock<std::mutex> lock(mutex);
    given.wait(lock, [this] { return queue.empty() && !writing; });
    return failure();
}

void WriterRing::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        handedOver.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
        Handed next = std::move(queue.front());
        queue.pop_front();
        writing = true;
        lock.unlock();
        if (failure() == 0 && !sink.writeAll(next.bytes, static_cast<qint64>(next.n)))
            error.store(errno != 0 ? errno : EIO, std::memory_order_release);
        next.keep.reset();  // outside the lock: it may hand a block back to a reading ring
        lock.lock();
        writing = false;
        if (next.buffer) {
            freeBuffers.push_back(next.buffer);
        } else {
            HALVORA_ASSERT(lentWaiting >= next.n);
            lentWaiting -= next.n;
        }
        given.notify_all();
    }
}
