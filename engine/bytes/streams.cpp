// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "bytes/checks.h"
#include "bytes/outputmirror.h"
#include "bytes/readerring.h"
#include "bytes/writerring.h"

namespace {

// Frames are a few kilobytes: reading and writing a mebibyte at a time keeps the system calls
// far apart.
constexpr size_t blockBytes = 1 << 20;
// The writer thread's ring: enough buffers that the disk's pauses do not stop the caller, and
// few enough bytes in flight that a flush (the end of an aborted run) is over quickly.
constexpr int ringBuffers = 8;
constexpr size_t ringBufferBytes = 1 << 18;
// The reading threads and their blocks: one or two in use, the others read ahead. Copying from
// the page cache is the slowest of the three steps of a run; two threads share it.
constexpr int readAheadThreads = 2;
constexpr int readAheadBlocks = 8;

// The blocks of a reading ring that lent pieces may hold at once: the stream holds one more and
// the one after it that the checks of the frames ahead look at, those checks one more (the block
// before, until the loop is past it), and one stays free for the next block to be read into.
constexpr int lentBlockLimit = readAheadBlocks - 4;

// Lent bytes fewer than these are copied: a write of its own costs more than their copy.
constexpr qint64 minimumLent = 1 << 16;

// A thread that cannot be started leaves the stream reading or writing on the caller's thread.
template <typename Ring, typename... Arguments>
std::unique_ptr<Ring> startRing(Arguments&&... arguments)
{
    try {
        return std::make_unique<Ring>(std::forward<Arguments>(arguments)...);
    } catch (const std::system_error&) {
        return nullptr;
    }
}

}  // namespace

InputStream::InputStream(ByteSource& from, qint64 first, qint64 last)
    : source(from), start(first), end(last == wholeSource ? wholeSource : std::max(first, last))
{
}

InputStream::~InputStream()
{
    // Its blocks may live on in a writer's queue; the threads that read the source stop now.
    if (ring) ring->stop();
}

qint64 InputStream::size() const
{
    const qint64 total = source.size();
    const qint64 last = end == wholeSource ? total : std::min(total, end);
    return std::max<qint64>(0, last - start);
}

// Refills the block from the current position on, keeping the bytes not yet read (only peek()
// leaves any) in the room in front of it, so that they and the new bytes lie together.
bool InputStream::refill()
{
    if (error != 0) return false;
    const qint64 kept = filled - next;
    const qint64 from = position() + kept;  // the stream position of the first byte to read
    // The bytes kept are the mirror's where they are the block's own and the mirror wrote it.
    keptMirrored = kept > 0 && blockMirrored && position() >= ownStart;
    const quint8* keptBytes = data + next;
    // Only peek() keeps bytes, fewer than it shows at once: they fit the room in front of a block.
    HALVORA_ASSERT(kept >= 0 && kept < peekLimit);
    // In order: on from where the last block ended, or a hop over part of the next block.
    const bool inOrder = sequentialEnd >= 0 && from >= sequentialEnd && from - sequentialEnd < qint64(blockBytes);
    if (!ring && !threadRefused && inOrder && source.readsAhead()) {
        ring = startRing<ReaderRing>(source, readAheadThreads, readAheadBlocks, size_t(peekLimit), blockBytes,
                                     size_t(peekSlack));
        threadRefused = !ring;
    }

    quint8* block = nullptr;
    qint64 got = 0;
    int readError = 0;
    if (ring) {
        // A walk that hops from frame to frame lands past the block's end where a frame crosses
        // it: that position lies in the next block read ahead, not somewhere new.
        const qint64 into = from - ringPosition;
        const bool inNextBlock = ringPosition >= 0 && !ringIdle && into > 0 && into < qint64(blockBytes);
        if ((from != ringPosition && !inNextBlock) || ringIdle) {
            dropAhead();
            ring->restart(start + from, end);
        }
        // The block looked at ahead is the one the ring would hand over now, its lease with it.
        ReaderRing::Block b{};
        BlockLease lease;
        if (aheadLease) {
            b = {aheadMemory, aheadOffset, aheadGot, aheadError, aheadMirrored};
            lease = std::move(aheadLease);
        } else {
            b = ring->take();
            lease = ReaderRing::lease(ring, b.memory);
        }
        const qint64 skipped = inNextBlock && b.offset == start + ringPosition && b.got > into ? into : 0;
        if (b.offset + skipped != start + from) {
            // A short block before it: the ring reads on from where that one ended.
            lease.reset();
            ring->restart(start + from, end);
            b = ring->take();
            lease = ReaderRing::lease(ring, b.memory);
        }
        blockMemory = b.memory;
        blockMirrored = b.mirrored;
        block = b.memory + peekLimit + skipped;
        got = b.got - skipped;
        readError = b.error;
        ringIdle = got <= 0;
        ringPosition = from + std::max<qint64>(got, 0);
        if (kept > 0) std::memcpy(block - kept, keptBytes, static_cast<size_t>(kept));
        heldLease = std::move(lease);
        buffer.reset();  // the block read before the ring took over
    } else {
        if (!buffer) {
            // Small inputs get a block of their size.
            capacity = std::max<qint64>(4096, std::min<qint64>(blockBytes, size()));
            // The block starts on a page boundary (peekLimit is whole pages).
            const auto bytes = static_cast<size_t>(peekLimit + capacity + peekSlack);
            buffer = std::unique_ptr<quint8[], PageAlignedDelete>(newPageAlignedBlock(bytes), PageAlignedDelete{bytes});
            std::fill_n(buffer.get() + peekLimit + capacity, peekSlack, quint8(0));
        }
        blockMemory = buffer.get();
        blockMirrored = false;
        block = buffer.get() + peekLimit;
        if (kept > 0) std::memmove(block - kept, keptBytes, static_cast<size_t>(kept));
        qint64 want = capacity;
        if (end != wholeSource) want = std::min(want, end - start - from);
        got = want > 0 ? source.readAt(block, want, start + from) : 0;
        readError = errno;
    }
    bufferStart = from - kept;
    keptStart = bufferStart;
    ownStart = from;
    data = block - kept;
    next = 0;
    filled = kept;
    if (got < 0) {
        error = readError != 0 ? readError : EIO;
        return false;
    }
    if (got == 0) {
        ended = true;
        return false;
    }
    filled += got;
    sequentialEnd = from + got;
    checkInvariants();
    return true;
}

InputStream::BlockAhead InputStream::blockAhead()
{
    if (!ring || ringIdle || error != 0) return {};
    if (!aheadLease) {
        ReaderRing::Block b{};
        if (!ring->tryTake(b)) return {};
        aheadMemory = b.memory;
        aheadOffset = b.offset;
        aheadGot = b.got;
        aheadError = b.error;
        aheadMirrored = b.mirrored;
        aheadLease = ReaderRing::lease(ring, b.memory);
    }
    if (aheadGot <= 0) return {};
    return {aheadOffset - start, aheadMemory + peekLimit, aheadGot, aheadLease};
}

void InputStream::dropAhead()
{
    aheadLease.reset();
}

void InputStream::checkInvariants() const
{
    HALVORA_ASSERT(0 <= next && next <= filled);
    HALVORA_ASSERT(!ring || heldLease);
    HALVORA_ASSERT(ring || !buffer || (data >= buffer.get() && data + filled <= buffer.get() + peekLimit + capacity));
}

int InputStream::refillAndReadByte()
{
    if (!refill()) return -1;
    return data[static_cast<size_t>(next++)];
}

InputStream::Bytes InputStream::refillAndPeek(qint64 n)
{
    n = std::min(n, peekLimit);
    while (filled - next < n && refill()) {
    }
    return {data + next, std::min(n, filled - next)};
}

qint64 InputStream::read(quint8* to, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        if (next == filled && !refill()) break;
        const qint64 count = std::min(n - done, filled - next);
        std::memcpy(to + done, data + next, static_cast<size_t>(count));
        next += count;
        done += count;
    }
    return done;
}

void InputStream::seek(qint64 position)
{
    position = std::max<qint64>(0, position);
    ended = false;
    if (position >= bufferStart && position <= bufferStart + filled) {
        next = position - bufferStart;
        return;
    }
    if (position < bufferStart && readBack(position)) return;
    bufferStart = position;
    next = 0;
    filled = 0;
}

bool InputStream::readBack(qint64 position)
{
    // Only in front of bytes that are there, and into room that holds nothing in use: the block's
    // bytes (and those a writer was lent) start at `data`, the room before it is free.
    const qint64 gap = bufferStart - position;
    if (error != 0 || filled == 0 || blockMemory == nullptr || gap > data - blockMemory) return false;
    quint8* to = blockMemory + (data - blockMemory) - gap;
    if (source.readAt(to, gap, start + position) != gap) return false;
    data = to;
    bufferStart = position;
    filled += gap;
    next = 0;
    checkInvariants();
    return true;
}

OutputStream::OutputStream(ByteSink& to, Writer writer, const std::atomic<bool>* abortFlag) : sink(to)
{
    if (writer == Writer::Thread)
        ring = startRing<WriterRing>(sink, ringBuffers, ringBufferBytes, size_t(ringBuffers) * ringBufferBytes,
                                     abortFlag, size_t(lentBlockLimit));
}

OutputStream::~OutputStream()
{
    flush();
}

int OutputStream::failure() const
{
    if (error != 0) return error;
    if (const int own = ring ? ring->failure() : 0; own != 0) return own;
    return mirror ? mirror->failure() : 0;
}

bool OutputStream::skip(qint64 n)
{
    if (failed()) return false;
    if (ring) {
        if (pending > 0) handOver();
        ring->skip(static_cast<size_t>(n));
    } else if (!flush() || !sink.skip(n)) {
        fail(errno);
        return false;
    }
    written += n;
    return true;
}

bool InputStream::mirrorTo(const std::shared_ptr<OutputMirror>& outputMirror)
{
    if (!ring) return false;
    ring->mirrorTo(outputMirror);
    return true;
}

bool OutputStream::write(const quint8* from, qint64 n)
{
    if (failed()) return false;
    if (ring) return writeThreaded(from, n);
    takeBuffer();
    if (pending + static_cast<size_t>(n) > capacity) {
        if (!flush()) return false;
        if (static_cast<size_t>(n) >= capacity) {
            if (!sink.writeAll(from, n)) {
                fail(errno);
                return false;
            }
            written += n;
            return true;
        }
    }
    std::memcpy(buffer + pending, from, static_cast<size_t>(n));
    pending += static_cast<size_t>(n);
    return true;
}

bool OutputStream::writeLent(const quint8* from, qint64 n, BlockLease keep)
{
    if (!ring || !keep || n < minimumLent) return write(from, n);
    if (failed()) return false;
    if (pending > 0) handOver();  // the bytes before these go first
    ring->lend(from, static_cast<size_t>(n), std::move(keep));
    written += n;
    return true;
}

quint8* OutputStream::room(qint64 n)
{
    if (failed() || n <= 0) return nullptr;
    takeBuffer();
    if (static_cast<size_t>(n) > capacity) return nullptr;
    if (pending + static_cast<size_t>(n) > capacity) {
        if (ring) {
            handOver();
            takeBuffer();
        } else if (!flush()) {
            return nullptr;
        }
    }
    return buffer + pending;
}

void OutputStream::commit(qint64 n)
{
    HALVORA_ASSERT(buffer && pending + static_cast<size_t>(n) <= capacity);
    pending += static_cast<size_t>(n);
    if (ring && pending == capacity) handOver();
}

void OutputStream::takeBuffer()
{
    if (buffer) return;
    if (ring) {
        buffer = ring->take();
        capacity = ring->bufferBytes();
        return;
    }
    capacity = blockBytes;
    ownBuffer.reset(new quint8[capacity]);
    buffer = ownBuffer.get();
}

bool OutputStream::writeThreaded(const quint8* from, qint64 n)
{
    while (n > 0) {
        takeBuffer();
        const size_t count = std::min(static_cast<size_t>(n), capacity - pending);
        std::memcpy(buffer + pending, from, count);
        pending += count;
        from += count;
        n -= static_cast<qint64>(count);
        if (pending == capacity) handOver();
    }
    return true;
}

void OutputStream::handOver()
{
    ring->hand(buffer, pending);
    written += static_cast<qint64>(pending);
    pending = 0;
    buffer = nullptr;
}

bool OutputStream::flush()
{
    if (ring) {
        if (pending > 0) handOver();
        if (error == 0) error = ring->drain();
        return error == 0;
    }
    if (error != 0) return false;
    if (pending == 0) return true;
    if (!sink.writeAll(buffer, static_cast<qint64>(pending))) {
        fail(errno);
        pending = 0;
        return false;
    }
    written += static_cast<qint64>(pending);
    pending = 0;
    return true;
}

bool OutputStream::writeAt(qint64 offset, const quint8* from, qint64 n)
{
    // With the ring drained the thread holds no buffer, so the sink is this caller's alone.
    if (!flush()) return false;
    if (!sink.writeAt(from, n, offset)) {
        fail(errno);
        return false;
    }
    return true;
}

bool copyBytes(InputStream& input, qint64 offset, qint64 length, OutputStream& output)
{
    input.seek(offset);
    quint8 chunk[65536];
    while (length > 0) {
        const qint64 got = input.read(chunk, std::min<qint64>(length, qint64(sizeof chunk)));
        if (got == 0) return false;
        output.write(chunk, got);
        length -= got;
    }
    return true;
}

bool OutputStream::mirrorPlaces(qint64 offset, qint64 ahead) const
{
    return mirror && mirror->placesAt(offset, position() + ahead);
}

void OutputStream::stopMirror()
{
    if (mirror) mirror->stop();
}

bool startMirror(InputStream& input, OutputStream& output, qint64 at)
{
    if (output.mirrored() || !input.readsAhead() || !output.mirrorAllowed() || !output.threaded() || !output.flush())
        return false;
    // The stream's bytes and the file's agree: the file's offset is where the stream stands.
    const int fd = output.byteSink().descriptor();
    if (fd < 0 || ::lseek(fd, 0, SEEK_CUR) != output.position()) return false;
    const qint64 from = input.origin() + at;
    auto mirror = std::make_shared<OutputMirror>(fd, output.position() - from, from, input.origin() + input.size());
    if (!input.mirrorTo(mirror)) return false;
    output.attachMirror(std::move(mirror));
    return true;
}

qint64 copyThrough(InputStream& input, OutputStream& output, qint64 n)
{
    qint64 done = 0;
    while (done < n) {
        const InputStream::Bytes bytes = input.peekSome(n - done);
        if (bytes.size == 0) break;
        if (input.mirrored(input.position(), bytes.size) && output.mirrorPlaces(input.origin() + input.position()))
            output.skip(bytes.size);
        else
            output.writeLent(bytes.data, bytes.size, input.lendBlock());
        input.skip(bytes.size);
        done += bytes.size;
    }
    return done;
}

bool threadsOutrunKernelCopy(const InputStream& input, const OutputStream& output)
{
    return input.byteSource().readsAhead() && output.threaded();
}

qint64 copyByKernel(InputStream& input, OutputStream& output, qint64 n)
{
    const int in = input.byteSource().descriptor(), out = output.byteSink().descriptor();
    if (in < 0 || out < 0 || threadsOutrunKernelCopy(input, output) || !output.flush()) return -1;
    // Not past the end of a stream that is a view of part of its source.
    n = std::min(n, input.size() - input.position());
    if (n <= 0) return 0;
    off64_t offset = input.origin() + input.position();
    const ssize_t copied = copy_file_range(in, &offset, out, nullptr, static_cast<size_t>(n), 0);
    if (copied <= 0) return copied < 0 ? -1 : 0;
    input.seek(offset - input.origin());
    output.wroteDirectly(copied);
    return copied;
}
