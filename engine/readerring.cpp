/*
 * Reads a source ahead on one thread, passing a fixed set of memory blocks round in a circle. The
 * thread takes a free block, fills it and queues it; take() hands it to the consumer, who returns
 * it with giveBack(). Nothing is read before the first restart(). The mutex guards the queue, the
 * free list and the position, but is released during the read itself.
 */
#include "readerring.h"

#include <algorithm>
#include <cerrno>

#include "streams.h"

ReaderRing::ReaderRing(ByteSource& source, int blocks, std::size_t room, std::size_t blockBytes)
    : source(source), room(room), blockBytes(blockBytes)
{
    for (int i = 0; i < blocks; ++i) {
        // The first `room` bytes stay in front of the data, which starts at memory + room.
        storage.emplace_back(new quint8[room + blockBytes]);
        freeBlocks.push_back(storage.back().get());
    }
    // Started last, because run() uses the blocks set up above.
    thread = std::thread([this] { run(); });
}

ReaderRing::~ReaderRing()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void ReaderRing::restart(qint64 offset, qint64 endOffset)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Marks a read still under way as outdated, so run() drops its result.
        ++generation;
        for (const Block& b : queue) freeBlocks.push_back(b.memory);
        queue.clear();
        nextOffset = offset;
        end = endOffset;
        reading = true;
    }
    wake.notify_one();
}

ReaderRing::Block ReaderRing::take()
{
    std::unique_lock<std::mutex> lock(mutex);
    // After a block with no bytes or an error, nothing more arrives until restart(), so another
    // take() would wait.
    ready.wait(lock, [this] { return !queue.empty(); });
    const Block b = queue.front();
    queue.pop_front();
    return b;
}

void ReaderRing::giveBack(quint8* memory)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        freeBlocks.push_back(memory);
    }
    wake.notify_one();
}

void ReaderRing::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || (reading && !freeBlocks.empty()); });
        if (stopping) return;
        quint8* memory = freeBlocks.back();
        freeBlocks.pop_back();
        const qint64 offset = nextOffset;
        // A negative end means no limit. With blocks of 100 bytes and an end of 250, the reads
        // want 100, 100, 50 and then 0, which queues the empty end block.
        const qint64 want = end < 0 ? qint64(blockBytes) : std::min<qint64>(qint64(blockBytes), end - offset);
        const quint64 started = generation;
        lock.unlock();
        // Cleared so that a failure that sets no errno is reported as EIO, not as an older error.
        errno = 0;
        const qint64 got = want > 0 ? source.readAt(memory + room, want, offset) : 0;
        const int error = got < 0 ? (errno != 0 ? errno : EIO) : 0;
        lock.lock();
        if (started != generation) {
            freeBlocks.push_back(memory);
            continue;
        }
        queue.push_back({memory, offset, got, error});
        if (got > 0) {
            nextOffset += got;
        } else {
            reading = false;
        }
        ready.notify_one();
    }
}
