// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "bytes/blocklease.h"
#include "bytes/byteio.h"
#include "bytes/pagealigned.h"

// The engine's own input and output streams over byte sources and sinks. Every format reads and
// writes through them; the reading and writing threads live behind them and nowhere else.

class ReaderRing;
class OutputMirror;

// A buffered reading stream over the bytes [start, end) of a source: position 0 is `start`. It
// lets a run go over the frames of a file that holds other data around them (an MP3 file's tags).
// A read that fails is kept apart from the end of the input. Over a source that reads ahead, the
// stream's blocks come from a reading thread from the second block in order on.
class InputStream {
public:
    static constexpr qint64 wholeSource = -1;
    // The most bytes peek() shows at once.
    static constexpr qint64 peekLimit = 1 << 16;
    // Bytes after those that peek() shows that may still be read, so that a header read near the
    // end of a frame stays in memory; what they hold has no meaning.
    static constexpr qint64 peekSlack = 16;

    explicit InputStream(ByteSource& source, qint64 start = 0, qint64 end = wholeSource);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Reads up to n bytes; fewer mean the end of the input or a failed read.
    qint64 read(quint8* to, qint64 n);
    // The next byte, or -1 at the end or after a failure.
    int readByte()
    {
        if (next < filled) return data[static_cast<size_t>(next++)];
        return refillAndReadByte();
    }
    // The next n bytes (n at most peekLimit) where they lie in the stream's block, without moving
    // past them; fewer at the end of the input or after a failure. The bytes stay valid until the
    // next read, peek, seek or skip.
    struct Bytes {
        const quint8* data;
        qint64 size;
    };
    Bytes peek(qint64 n)
    {
        if (filled - next >= n) return {data + next, n};
        return refillAndPeek(n);
    }
    // Up to n of the next bytes where they lie, refilling only an empty block: none at the end of
    // the input or after a failure. Valid as long as those of peek().
    Bytes peekSome(qint64 n)
    {
        if (next == filled && !refill()) return {data + next, 0};
        return {data + next, std::min(n, filled - next)};
    }
    // How many of the next bytes lie in the block at hand, after those peek() showed last: read
    // without a refill, so that the bytes shown stay valid.
    qint64 buffered() const { return filled - next; }
    // Moves to a position from the start (clamped at 0); clears the end state. A position a little
    // before the bytes at hand (less than the room in front of the block) is read in front of
    // them, so that a step back (a search for the next frame) keeps what was read ahead.
    void seek(qint64 position);
    void skip(qint64 delta) { seek(position() + delta); }
    qint64 position() const { return bufferStart + next; }
    // The stream's size: the source's size within [start, end).
    qint64 size() const;
    // Whether a read met the end; cleared by a seek.
    bool atEnd() const { return ended; }
    // Whether a read failed (not the end); kept for the rest of the run.
    bool failed() const { return error != 0; }
    int failure() const { return error; }
    // Takes over the failure of another stream on the same source (a view of part of it).
    void fail(int errorNumber) { error = errorNumber != 0 ? errorNumber : EIO; }

    ByteSource& byteSource() const { return source; }
    qint64 origin() const { return start; }

    // What keeps the block that peek() and peekSome() show valid beyond the next refill: held, it
    // lets a writer thread write from the block while this stream reads on. Empty when the block
    // is the stream's own (it does not read ahead), which is reused.
    BlockLease lendBlock() const { return heldLease; }
    // Tells the block apart from the others: equal for bytes of the same lent block.
    const void* blockIdentity() const { return heldLease.identity(); }
    // The block the reading threads read after the one at hand, looked at before the stream gets
    // to it (the stream moves on to it as it would have): the stream position of its first
    // byte, its bytes as read, and the lease that keeps them valid. None (no bytes) without
    // reading threads, at the end, after a failure, or while the block is not read yet: this
    // never waits.
    struct BlockAhead {
        qint64 position = 0;
        const quint8* data = nullptr;
        qint64 size = 0;
        BlockLease lease;
    };
    BlockAhead blockAhead();

    // Has the reading threads write each block they read from now on to the mirror as well;
    // false when this stream has no reading threads (yet).
    bool mirrorTo(const std::shared_ptr<OutputMirror>& mirror);
    bool readsAhead() const { return ring != nullptr; }
    // Whether the n bytes from `position` lie in the block at hand as it was read (not in the
    // room in front of it) and the mirror wrote that block.
    bool mirrored(qint64 position, qint64 n) const
    {
        if (position + n > bufferStart + filled) return false;
        if (position >= ownStart) return blockMirrored;
        // Bytes kept from the block before, in the room in front of this one.
        return keptMirrored && position >= keptStart && (position + n <= ownStart || blockMirrored);
    }

private:
    int refillAndReadByte();
    Bytes refillAndPeek(qint64 n);
    // Makes the bytes from position() on available, keeping those not yet read in front of the
    // new ones. Between calls these hold:
    //  - 0 <= next <= filled, and position() == bufferStart + next;
    //  - data[0, filled) are the stream's bytes [bufferStart, bufferStart + filled), in one piece,
    //    followed by peekSlack readable bytes;
    //  - at most peekLimit bytes are kept: the room in front of every block;
    //  - with a ring, the block data points into is held by heldLease, so that it is not read into
    //    while the stream (or a writer it was lent to) still uses it.
    // Returns false, with `ended` or `error` set, when no new byte came.
    bool refill();
    // Reads the bytes from `position` to bufferStart into the room in front of the block; false
    // when they do not fit there or could not be read.
    bool readBack(qint64 position);
    // Lets the block looked at ahead go: a restart reads elsewhere.
    void dropAhead();
    void checkInvariants() const;

    ByteSource& source;
    qint64 start;
    qint64 end;
    std::unique_ptr<quint8[], PageAlignedDelete> buffer;  // peekLimit bytes of room, then the block
    std::shared_ptr<ReaderRing> ring;
    BlockLease heldLease;  // the ring's block in use; it goes back when let go
    // The ring's next block, taken for blockAhead() while its lease is held: its offset in the
    // source, bytes read, and errno.
    qint64 aheadOffset = 0;
    qint64 aheadGot = 0;
    int aheadError = 0;
    bool aheadMirrored = false;
    quint8* aheadMemory = nullptr;
    BlockLease aheadLease;          // moved to heldLease when the stream gets to the block
    bool ringIdle = false;          // the ring delivered the end or a failure and reads no further
    bool threadRefused = false;     // the system would start no reading thread
    qint64 ringPosition = -1;       // the stream position the ring's next block starts at
    qint64 sequentialEnd = -1;      // where the last block ended: a refill there reads in order
    qint64 ownStart = 0;            // the stream position of the block's own first byte
    bool blockMirrored = false;     // the mirror wrote the block at hand
    qint64 keptStart = 0;           // the bytes kept from the block before begin here
    bool keptMirrored = false;      // and the mirror wrote that block
    quint8* blockMemory = nullptr;  // the current block's room, then the block
    const quint8* data = nullptr;   // byte 0 of the block at bufferStart
    qint64 capacity = 0;
    qint64 bufferStart = 0;  // stream position of data[0]
    qint64 next = 0;         // index of the next byte in the buffer
    qint64 filled = 0;       // bytes in the buffer
    bool ended = false;
    int error = 0;
};

class WriterRing;

// A buffered writing stream. After the first failed write it writes nothing more and says so.
// With a writer thread, full buffers go to a thread of their own that writes them while the
// caller fills the next; a write that fails there shows in failed() as soon as it has failed, and
// flush() waits until every byte is written. Given an abort flag, no wait for the writer thread
// outlasts the flag by more than a moment: once it is raised the stream fails, and the bytes not
// yet written are dropped (the sink is to give up too: see WriterRing).
class OutputStream {
public:
    enum class Writer { Inline, Thread };
    explicit OutputStream(ByteSink& sink, Writer writer = Writer::Inline, const std::atomic<bool>* abortFlag = nullptr);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    bool write(const quint8* from, qint64 n);
    bool write(const QByteArray& bytes)
    {
        return write(reinterpret_cast<const quint8*>(bytes.constData()), bytes.size());
    }
    // Writes n bytes that stay valid as long as `keep` lives (a block an input lent): a writer
    // thread writes them from where they are, without a copy; otherwise they are copied.
    bool writeLent(const quint8* from, qint64 n, BlockLease keep);
    // Room for the next n bytes in the stream's buffer, in one piece, for a caller that puts them
    // there itself (and may change them there) instead of copying them twice; they count as written
    // once taken with commit(n), which comes before any other write. Null when the stream failed
    // or n does not fit a buffer.
    quint8* room(qint64 n);
    void commit(qint64 n);
    // Writes the buffered bytes out.
    bool flush();
    // Writes at an absolute offset of the output (after a flush); for seekable outputs only.
    bool writeAt(qint64 offset, const quint8* from, qint64 n);
    // Bytes written so far.
    qint64 position() const { return written + static_cast<qint64>(pending); }
    bool seekable() const { return sink.seekable(); }
    // Whether full buffers go to a writer thread.
    bool threaded() const { return ring != nullptr; }
    bool failed() const { return failure() != 0; }
    int failure() const;
    ByteSink& byteSink() const { return sink; }
    // For in-kernel copies (after a flush): counts bytes that reached the sink by other means.
    void wroteDirectly(qint64 n) { written += n; }
    // Counts n bytes the mirror put in place, and moves the sink past them in their turn.
    bool skip(qint64 n);
    // The mirror whose failed writes are this stream's.
    void attachMirror(std::shared_ptr<OutputMirror> outputMirror) { mirror = std::move(outputMirror); }
    // Whether the input's reading threads may write to this stream's file (see OutputMirror): the
    // file is the run's own, written from its start, and cut where this stream ends.
    void allowMirror() { mirrorable = true; }
    bool mirrorAllowed() const { return mirrorable; }
    bool mirrored() const { return mirror != nullptr; }
    // Whether the mirror put source byte `offset` where this stream's byte `ahead` bytes after
    // the next goes.
    bool mirrorPlaces(qint64 offset, qint64 ahead = 0) const;
    // The mirror writes no more (before the stream writes what is not the input's).
    void stopMirror();
    void fail(int errorNumber) { error = errorNumber != 0 ? errorNumber : EIO; }

private:
    // Gives the stream a buffer to fill where it has none: the ring's next free one, or its own.
    void takeBuffer();
    bool writeThreaded(const quint8* from, qint64 n);
    void handOver();

    ByteSink& sink;
    std::unique_ptr<WriterRing> ring;
    std::shared_ptr<OutputMirror> mirror;
    bool mirrorable = false;
    std::unique_ptr<quint8[]> ownBuffer;
    quint8* buffer = nullptr;  // the own buffer, or the ring's buffer being filled
    size_t capacity = 0;
    size_t pending = 0;
    qint64 written = 0;
    int error = 0;
};

// Slides a window of `length` bytes (at most 4) over the input from its current position until
// `isSync` accepts it, and leaves the position at the window's first byte. Returns how many bytes
// the window moved, or -1 when the input ended (or failed) first.
template <typename SyncTest>
qint64 scanForSync(InputStream& input, int length, SyncTest isSync)
{
    quint8 window[4] = {};
    for (int filled = 0; filled < length; ++filled) {
        const int c = input.readByte();
        if (c < 0) return -1;
        window[filled] = static_cast<quint8>(c);
    }
    for (qint64 moved = 0;; ++moved) {
        if (isSync(window)) {
            input.skip(-length);
            return moved;
        }
        const int c = input.readByte();
        if (c < 0) return -1;
        for (int i = 1; i < length; ++i) window[i - 1] = window[i];
        window[length - 1] = static_cast<quint8>(c);
    }
}

// Reads one frame (or unit) that `measure(bytes, available, wantedMore)` delimits in the next
// `most` bytes of the input, as a reader that reads its parts one after another would: it returns
// how many of the bytes at hand belong to it, and sets wantedMore when one of those reads would
// have come back short. The bytes go to `buffer` followed by `zeros` zero bytes (what a header
// read just past them finds), and the input moves past them.
template <typename Measure>
int readMeasured(InputStream& input, quint8* buffer, qint64 most, int zeros, Measure measure)
{
    const InputStream::Bytes window = input.peek(most);
    bool wantedMore = false;
    const int n = measure(window.data, static_cast<int>(window.size), wantedMore);
    std::copy(window.data, window.data + n, buffer);
    std::fill_n(buffer + n, zeros, quint8(0));
    input.skip(n);
    return n;
}

// Copies `length` bytes from `offset` of the input to the output (a header, a tag); returns false
// when the input ends first.
bool copyBytes(InputStream& input, qint64 offset, qint64 length, OutputStream& output);

// From stream position `at` of the input on (the next byte the output gets), the blocks the
// input's reading threads read go to the output as they are read, at the place they take there
// (see OutputMirror): where the output allows it and the input reads ahead. Returns whether it
// does; false also while the reading threads have not started (a later call may succeed).
bool startMirror(InputStream& input, OutputStream& output, qint64 at);

// Copies up to n bytes from the input's position to the output straight from the input's blocks
// (only counting those the mirror put in place); returns how many (fewer at the end of the input
// or after a failed read).
qint64 copyThrough(InputStream& input, OutputStream& output, qint64 n);

// Copies up to n bytes from the input's position to the output in the kernel, between the files
// of their descriptors: the output is flushed first, the input moves past the bytes copied and the
// output counts them as written. Returns how many were copied, 0 at the end of the input, or -1
// when the kernel copied none: a stream without a descriptor, streams whose threads copy faster
// (threadsOutrunKernelCopy), a flush that failed, or a kernel that declines these two files.
qint64 copyByKernel(InputStream& input, OutputStream& output, qint64 n);

// Whether the streams copy faster through their threads than the kernel copies between their
// descriptors: so when the input reads ahead and the output has a writer thread. An in-kernel copy
// whose output offset is not a multiple of the page size copies page by page.
bool threadsOutrunKernelCopy(const InputStream& input, const OutputStream& output);
