// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/readerring.h"

#include <algorithm>
#include <cerrno>

#include "bytes/checks.h"

// Reads a source ahead with several threads: under the lock each claims a free block, the next
// offset and a place in the queue, then reads without the lock, so reads overlap while the caller
// still gets the blocks in order. Nothing is read until restart() sets a range. A restart cannot
// interrupt a read under way; it raises the generation, and the thread drops its result
// afterwards. Blocks taken must come back through giveBack(), or the threads have none left to
// read into.
ReaderRing::ReaderRing(ByteSource& from, int threadCount, int blocks, std::size_t roomBefore, std::size_t bytesPerBlock,
                       std::size_t slack)
    : source(from), room(roomBefore), blockBytes(bytesPerBlock)
{
    for (int i = 0; i < blocks; ++i) {
        storage.emplace_back(newPageAlignedBlock(room + blockBytes + slack),
                             PageAlignedDelete{room + blockBytes + slack});
        // A reused block holds old bytes, so the slack is zeroed here; once is enough, since no
        // read asks for more than blockBytes.
        std::fill_n(storage.back().get() + room + blockBytes, slack, quint8(0));
        freeBlocks.push_back(storage.back().get());
    }
    try {
        for (int i = 0; i < threadCount; ++i) threads.emplace_back([this] { run(); });
    } catch (...) {
        // The threads started so far go; the caller learns that the ring could not be made.
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        // No destructor runs for a ring whose constructor threw, and destroying a thread still
        // joinable would terminate the program.
        for (std::thread& t : threads) t.join();
        throw;
    }
}

ReaderRing::~ReaderRing()
{
    stop();
}

void ReaderRing::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : threads) t.join();
    // With the list empty, a second stop(), such as the destructor's, has nothing to join.
    threads.clear();
}

void ReaderRing::restart(qint64 offset, qint64 endOffset)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++generation;
        // Blocks still being read come back when their read ends.
        for (const Slot& slot : reads) {
            if (slot.read)
                freeBlocks.push_back(slot.block.memory);
            else
                ++dropped;
        }
        reads.clear();
        checkOwnership();
        firstSlot = 0;
        nextOffset = offset;
        end = endOffset;
        reading = true;
    }
    wake.notify_all();
}

ReaderRing::Block ReaderRing::take()
{
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [this] { return !reads.empty() && reads.front().read; });
    const Block b = reads.front().block;
    reads.pop_front();
    ++firstSlot;
    ++out;
    checkOwnership();
    return b;
}

bool ReaderRing::tryTake(Block& block)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (reads.empty() || !reads.front().read) return false;
    block = reads.front().block;
    reads.pop_front();
    ++firstSlot;
    ++out;
    checkOwnership();
    return true;
}

void ReaderRing::giveBack(quint8* memory)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        HALVORA_ASSERT(out > 0);
        --out;
        freeBlocks.push_back(memory);
        checkOwnership();
    }
    wake.notify_one();
}

void ReaderRing::mirrorTo(std::shared_ptr<OutputMirror> outputMirror)
{
    const std::lock_guard<std::mutex> lock(mutex);
    mirror = std::move(outputMirror);
    mirrorFloor = 0;
}

BlockLease ReaderRing::lease(const std::shared_ptr<ReaderRing>& ring, quint8* memory)
{
    return BlockLease(memory,
                      [ring](const void* block) { ring->giveBack(static_cast<quint8*>(const_cast<void*>(block))); });
}

void ReaderRing::checkOwnership() const
{
    HALVORA_ASSERT(freeBlocks.size() + reads.size() + out + dropped == storage.size());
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
        // With blocks of 100 bytes and an end at 250, the reads want 100, 100 and 50; the next
        // wants 0 and becomes the block that marks the end.
        const qint64 want = end < 0 ? qint64(blockBytes) : std::min<qint64>(qint64(blockBytes), end - offset);
        nextOffset += std::max<qint64>(want, 0);
        const quint64 started = generation;
        // The number stays valid while the caller takes blocks: slot 7, begun with firstSlot 5, is
        // found at index 1 once firstSlot is 6.
        const quint64 sequence = firstSlot + reads.size();
        reads.push_back({{memory, offset, 0, 0, false}, false});
        // Only blocks further on than any before go to the mirror: one read again after a restart
        // to an earlier offset may lie where the run already wrote otherwise (a repaired frame).
        const bool onward = mirror && offset >= mirrorFloor;
        if (onward) mirrorFloor = offset + std::max<qint64>(want, 0);
        const std::shared_ptr<OutputMirror> copyTo = onward ? mirror : nullptr;
        lock.unlock();
        // Cleared so that a failed read that sets no errno is reported as EIO, not as an older
        // error.
        errno = 0;
        const qint64 got = want > 0 ? source.readAt(memory + room, want, offset) : 0;
        const int error = got < 0 ? (errno != 0 ? errno : EIO) : 0;
        // Written at once by the thread that read the block (in pieces, it measured slower).
        const bool mirrored = got > 0 && copyTo && copyTo->write(memory + room, offset, got);
        lock.lock();
        // The slot went with the restart, so the sequence number no longer points to this read;
        // only the memory is returned.
        if (started != generation) {
            HALVORA_ASSERT(dropped > 0);
            --dropped;
            freeBlocks.push_back(memory);
            checkOwnership();
            wake.notify_one();
            continue;
        }
        reads[static_cast<size_t>(sequence - firstSlot)] = {{memory, offset, got, error, mirrored}, true};
        if (got <= 0) reading = false;
        // The caller waits for the front block alone; one finished early is found by its check
        // when its turn comes.
        if (sequence == firstSlot) ready.notify_one();
    }
}
