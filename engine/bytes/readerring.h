// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes/blocklease.h"
#include "bytes/byteio.h"
#include "bytes/outputmirror.h"
#include "bytes/pagealigned.h"

// Reading threads over a ring of equal blocks: they read a source in order from a given offset,
// block after block (each thread the next block not yet taken), while the caller works on the
// blocks already read, which it gets in order. Each block keeps `room` bytes in front of its
// data, where the caller may put the unread end of the block before, and `slack` zero bytes
// after it. A block may stay in use after the ring's stream is gone (a writer that writes straight
// from it): the ring then lives on, its threads stopped, until the last block comes back.
//
// Who owns a block: at any time each block is in exactly one of these states.
//  - free: in freeBlocks, for a thread to read into;
//  - being read: in `reads`, not yet read (a thread reads into it outside the lock), or dropped
//    from `reads` by a restart while being read (it goes back to free when that read ends);
//  - read: in `reads`, waiting in order for take();
//  - out: taken by the caller, held by the stream through a BlockLease and by the copies of that
//    lease lent to a writer; it comes back through giveBack() when the last copy goes.
// So free + reads + dropped + out is the number of blocks, which the lock's holders check.
class ReaderRing {
public:
    struct Block {
        quint8* memory;  // `room` bytes, then the data
        qint64 offset;   // of the data in the source
        qint64 got;      // bytes read; 0 at the end, -1 after a failed read
        int error;       // errno of a failed read
        bool mirrored;   // the mirror wrote its bytes in its range to the output
    };

    ReaderRing(ByteSource& source, int threadCount, int blocks, std::size_t room, std::size_t blockBytes,
               std::size_t slack);
    ~ReaderRing();
    ReaderRing(const ReaderRing&) = delete;
    ReaderRing& operator=(const ReaderRing&) = delete;

    // Drops what was read ahead and reads on from `offset`, up to `end` (-1: the source's end).
    void restart(qint64 offset, qint64 end);
    // The next block in order; waits for it. Each block is read at the offset after a whole block
    // before it: after a short one (got less than a block) the next may lie further on. After a
    // block with got <= 0 no further block is read until the next restart.
    Block take();
    // The next block in order when it is read already; false (and no block) without waiting.
    bool tryTake(Block& block);
    // Returns a block from take() once its bytes are no longer needed; also after stop().
    void giveBack(quint8* memory);
    // A lease on a block from take() that gives it back when its last copy goes, and keeps the
    // ring alive until then.
    static BlockLease lease(const std::shared_ptr<ReaderRing>& ring, quint8* memory);
    // Ends the reading threads (the source may go away after it); the blocks stay.
    void stop();
    // Each block read from now on goes to the mirror too, before it is handed on.
    void mirrorTo(std::shared_ptr<OutputMirror> outputMirror);

private:
    struct Slot {
        Block block;
        bool read;  // false while a thread reads it
    };

    void run();
    void checkOwnership() const;  // with the lock held

    ByteSource& source;
    const std::size_t room;
    const std::size_t blockBytes;
    std::vector<std::unique_ptr<quint8[], PageAlignedDelete>> storage;

    std::mutex mutex;
    std::condition_variable wake;   // to the threads: a free block, a restart, or stop
    std::condition_variable ready;  // to the caller: the next block read
    std::vector<quint8*> freeBlocks;
    std::deque<Slot> reads;  // the blocks being read or read, in order
    quint64 firstSlot = 0;   // the sequence number of reads.front()
    qint64 nextOffset = 0;
    qint64 end = -1;
    quint64 generation = 0;   // counts restarts, so that a read begun before one is dropped
    std::size_t out = 0;      // blocks taken and not yet given back
    std::size_t dropped = 0;  // blocks being read that a restart dropped from `reads`
    bool reading = false;
    bool stopping = false;
    std::shared_ptr<OutputMirror> mirror;
    qint64 mirrorFloor = 0;  // where the next block must start to go to the mirror
    std::vector<std::thread> threads;
};
