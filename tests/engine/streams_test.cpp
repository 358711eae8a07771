// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QByteArray>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "bytes/streams.h"
#include "formats/ac3.h"
#include "formats/dts.h"
#include "formats/eac3.h"
#include "formats/mpa.h"
#include "loop/runlog.h"
#include "streamfixture.h"
#include "values/target.h"

namespace {

using Writer = OutputStream::Writer;
constexpr qint64 mebibyte = 1 << 20;

QByteArray pattern(qint64 n, int seed)
{
    QByteArray bytes(static_cast<int>(n), Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) bytes[static_cast<int>(i)] = static_cast<char>((i * 131 + seed) >> 3);
    return bytes;
}

// Takes what it is given until `limit` bytes, then fails as a full disk does; counts the calls
// that came after the failure. It may wait before each write, as a slow disk does.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(qint64 writable, std::chrono::milliseconds wait = {}) : limit(writable), delay(wait) {}
    bool writeAll(const quint8* from, qint64 n) override
    {
        std::this_thread::sleep_for(delay);
        if (failedOnce) ++callsAfterFailure;
        if (bytes.size() + n > limit) {
            failedOnce = true;
            errno = ENOSPC;
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(from), static_cast<int>(n));
        return true;
    }
    bool writeAt(const quint8*, qint64, qint64) override { return false; }
    bool seekable() const override { return false; }

    QByteArray bytes;
    int callsAfterFailure = 0;

private:
    const qint64 limit;
    const std::chrono::milliseconds delay;
    bool failedOnce = false;
};

// Waits for `condition`, looking again every millisecond; the test's own time limit is the only
// one, so that a loaded machine cannot make the wait fail.
bool becomes(const std::function<bool()>& condition)
{
    while (!condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

struct WriteCase {
    const char* name;
    std::vector<qint64> writes;  // sizes; 0 flushes; -n puts n bytes in the stream's room for them
};

// Both writers give the sink the same bytes in the same order, whatever the sizes of the writes
// against the buffers, with flushes and a header patch between them.
TEST(OutputStream, BothWritersGiveTheSameBytes)
{
    const WriteCase cases[] = {
        {"small writes across buffers", {7, 1000, 4096, 1, 3, mebibyte - 1, 2, 5000}},
        {"exactly one buffer, then one byte", {mebibyte, 1}},
        {"exactly one ring buffer, then one byte", {mebibyte / 4, 1}},
        {"writes larger than a buffer", {3 * mebibyte + 17, 5, 2 * mebibyte}},
        {"more than the whole ring", {9 * mebibyte + 3, 11 * mebibyte}},
        {"flushes between writes", {100, 0, 0, mebibyte + 1, 0, 3}},
        {"bytes put in place, across buffers",
         {mebibyte / 4 - 100, -1000, 7, -mebibyte / 4, 3, mebibyte - 10, -20, 0, -5}},
        {"nothing", {}},
    };
    for (const WriteCase& c : cases)
        for (Writer writer : {Writer::Inline, Writer::Thread}) {
            MemorySink sink;
            QByteArray expected;
            {
                OutputStream out(sink, writer);
                int seed = 0;
                for (qint64 n : c.writes) {
                    if (n == 0) {
                        ASSERT_TRUE(out.flush());
                        EXPECT_EQ(sink.bytes, expected) << c.name;
                        continue;
                    }
                    const QByteArray bytes = pattern(std::abs(n), ++seed);
                    if (n < 0) {
                        quint8* room = out.room(-n);
                        ASSERT_NE(room, nullptr) << c.name;
                        std::memcpy(room, bytes.constData(), static_cast<size_t>(-n));
                        out.commit(-n);
                    } else {
                        ASSERT_TRUE(out.write(bytes)) << c.name;
                    }
                    expected += bytes;
                    EXPECT_EQ(out.position(), expected.size()) << c.name;
                }
                if (expected.size() >= 4) {
                    const quint8 patch[4] = {0xDE, 0xAD, 0xBE, 0xEF};
                    ASSERT_TRUE(out.writeAt(0, patch, 4));
                    expected.replace(0, 4, QByteArray(reinterpret_cast<const char*>(patch), 4));
                    EXPECT_EQ(sink.bytes, expected) << c.name;  // writeAt writes all before it first
                    const QByteArray tail = pattern(10, 99);
                    ASSERT_TRUE(out.write(tail));
                    expected += tail;
                }
            }
            EXPECT_EQ(sink.bytes, expected) << c.name << (writer == Writer::Thread ? " (thread)" : " (inline)");
        }
}

// Room larger than a buffer is none; the stream goes on as before.
TEST(OutputStream, NoRoomBeyondABuffer)
{
    for (Writer writer : {Writer::Inline, Writer::Thread}) {
        MemorySink sink;
        {
            OutputStream out(sink, writer);
            ASSERT_TRUE(out.write(pattern(10, 1)));
            EXPECT_EQ(out.room(4 * mebibyte), nullptr);
            ASSERT_TRUE(out.write(pattern(10, 2)));
        }
        EXPECT_EQ(sink.bytes, pattern(10, 1) + pattern(10, 2));
    }
}

// A slow disk: flush() returns only when every byte has reached the sink, and so does the end of
// the stream.
TEST(OutputStream, FlushWaitsForTheWriterThread)
{
    FailingSink sink(1 << 30, std::chrono::milliseconds(5));
    const QByteArray bytes = pattern(5 * mebibyte + 123, 1);
    {
        OutputStream out(sink, Writer::Thread);
        ASSERT_TRUE(out.write(bytes));
        ASSERT_TRUE(out.flush());
        EXPECT_EQ(sink.bytes, bytes);
        ASSERT_TRUE(out.write(bytes));
    }
    EXPECT_EQ(sink.bytes, bytes + bytes);
}

// A write that fails on the writer thread shows in failed() without another call from the
// writer's side; later writes are refused and reach the sink no more, and the flush at the end
// reports the error. Inline, the failure shows at the first write that reaches the sink.
TEST(OutputStream, FirstFailedWriteStopsTheStream)
{
    for (Writer writer : {Writer::Inline, Writer::Thread}) {
        const char* name = writer == Writer::Thread ? "thread" : "inline";
        // A slow disk, so that the ring is full when the failure comes.
        FailingSink sink(2 * mebibyte + 5, std::chrono::milliseconds(5));
        OutputStream out(sink, writer);
        const QByteArray block = pattern(mebibyte, 3);
        bool refused = false;
        for (int i = 0; i < 12 && !refused; ++i) refused = !out.write(block);
        if (writer == Writer::Thread) {
            EXPECT_TRUE(becomes([&] { return out.failed(); })) << name;
        } else {
            EXPECT_TRUE(refused && out.failed()) << name;
        }
        EXPECT_EQ(out.failure(), ENOSPC) << name;
        EXPECT_FALSE(out.write(block)) << name;
        EXPECT_FALSE(out.flush()) << name;
        EXPECT_EQ(out.failure(), ENOSPC) << name;
        EXPECT_EQ(sink.bytes, block + block) << name;
        EXPECT_EQ(sink.callsAfterFailure, 0) << name;
    }
}

// Bytes in memory that fail to read from `limit` on; reading ahead on a thread when asked.
class TestSource : public MemorySource {
public:
    TestSource(QByteArray content, bool readAhead, qint64 readable = -1)
        : MemorySource(std::move(content)), limit(readable)
    {
        setReadAhead(readAhead);
    }
    qint64 readAt(quint8* to, qint64 n, qint64 offset) override
    {
        if (limit >= 0 && offset + n > limit) {
            if (offset < limit) return MemorySource::readAt(to, limit - offset, offset);
            errno = EIO;
            return -1;
        }
        return MemorySource::readAt(to, n, offset);
    }

private:
    const qint64 limit;
};

// What a stream shows after each step of a random walk over it: read, byte, peek, seek and skip
// in both directions, within a block and across blocks (a walk from frame to frame hops past a
// block's end into the next). A stream that reads ahead must show the
// same as one that reads on demand, the failure of a read at the same place included, also when
// the block after the one at hand is looked at before the stream gets to it (its bytes are the
// source's at the place it tells).
TEST(InputStream, ReadingAheadShowsTheSameAsReadingOnDemand)
{
    const QByteArray bytes = pattern(5 * mebibyte + 4321, 5);
    const struct {
        const char* name;
        qint64 start, end, failAt;
    } cases[] = {
        {"whole source", 0, InputStream::wholeSource, -1},
        {"a view of part of it", 1000, 4 * mebibyte + 77, -1},
        {"a read that fails", 0, InputStream::wholeSource, 3 * mebibyte + 500},
        {"less than a block", 0, 3000, -1},
    };
    for (const auto& c : cases) {
        TestSource onDemand(bytes, false, c.failAt), ahead(bytes, true, c.failAt);
        InputStream a(onDemand, c.start, c.end), b(ahead, c.start, c.end);
        std::mt19937 random(3);
        std::vector<quint8> fromA(InputStream::peekLimit), fromB(InputStream::peekLimit);
        BlockLease lookedAt;
        for (int step = 0; step < 6000; ++step) {
            if (random() % 5 == 0) {
                const InputStream::BlockAhead next = b.blockAhead();
                if (next.size > 0) {
                    const auto shown = [&](qint64 from, qint64 n) {
                        return QByteArray(reinterpret_cast<const char*>(next.data + from), static_cast<int>(n));
                    };
                    const qint64 n = std::min<qint64>(next.size, 4096);
                    const qint64 at = next.position + c.start;
                    ASSERT_EQ(shown(0, n), bytes.mid(static_cast<int>(at), static_cast<int>(n)))
                        << c.name << " step " << step;
                    ASSERT_EQ(shown(next.size - n, n),
                              bytes.mid(static_cast<int>(at + next.size - n), static_cast<int>(n)))
                        << c.name << " step " << step;
                    // Held a while, as the checks hold it.
                    if (random() % 2 == 0) lookedAt = next.lease;
                }
            }
            if (random() % 7 == 0) lookedAt.reset();
            const auto op = static_cast<unsigned>(random() % 10);
            const qint64 n = random() % 3 == 0 ? random() % InputStream::peekLimit : random() % 5000;
            if (op < 4) {
                // Mostly forward, in frame-sized steps, so that the walk crosses many blocks.
                ASSERT_EQ(a.read(fromA.data(), n), b.read(fromB.data(), n)) << c.name << " step " << step;
                ASSERT_EQ(fromA, fromB) << c.name << " step " << step;
            } else if (op < 6) {
                const InputStream::Bytes pa = a.peek(n), pb = b.peek(n);
                ASSERT_EQ(pa.size, pb.size) << c.name << " step " << step;
                const qint64 at = a.position() + c.start;
                ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(pb.data), static_cast<int>(pb.size)),
                          bytes.mid(static_cast<int>(at), static_cast<int>(pb.size)))
                    << c.name << " step " << step;
                a.skip(pa.size);
                b.skip(pb.size);
            } else if (op < 7) {
                ASSERT_EQ(a.readByte(), b.readByte()) << c.name << " step " << step;
            } else if (op < 8) {
                const qint64 back = -static_cast<qint64>(random() % 20000);
                a.skip(back);
                b.skip(back);
            } else if (op < 9 && random() % 8 == 0) {
                const qint64 to = static_cast<qint64>(random() % static_cast<quint64>(bytes.size() + 1000));
                a.seek(to);
                b.seek(to);
            } else if (op == 9) {
                const qint64 hop = static_cast<qint64>(random() % 5000);
                a.skip(hop);
                b.skip(hop);
            }
            ASSERT_EQ(a.position(), b.position()) << c.name << " step " << step;
            ASSERT_EQ(a.atEnd(), b.atEnd()) << c.name << " step " << step;
            ASSERT_EQ(a.failure(), b.failure()) << c.name << " step " << step;
        }
    }
}

// A search for the next frame steps back a few kilobytes, often into the block before the one at
// hand: the stream reads those bytes back in front of the block and keeps what it read ahead, so
// that the input is read about once however often the search steps back.
TEST(InputStream, AStepBackKeepsWhatWasReadAhead)
{
    class CountingSource : public MemorySource {
    public:
        using MemorySource::MemorySource;
        qint64 readAt(quint8* to, qint64 n, qint64 offset) override
        {
            const qint64 got = MemorySource::readAt(to, n, offset);
            if (got > 0) bytesRead += got;
            return got;
        }
        std::atomic<qint64> bytesRead{0};
    };
    const QByteArray bytes = pattern(8 * mebibyte, 4);
    for (bool ahead : {false, true}) {
        CountingSource source(bytes);
        source.setReadAhead(ahead);
        InputStream in(source);
        qint64 steppedBack = 0;
        while (true) {
            // Frames of 1792 bytes, and every tenth a step back of two frames and a bit.
            const InputStream::Bytes frame = in.peek(3840);
            if (frame.size == 0) break;
            ASSERT_EQ(QByteArray(reinterpret_cast<const char*>(frame.data), static_cast<int>(frame.size)),
                      bytes.mid(static_cast<int>(in.position()), static_cast<int>(frame.size)));
            in.skip(std::min<qint64>(frame.size, 1792));
            if (in.position() / 1792 % 10 == 0 && in.position() > 4000) {
                in.skip(-3586);
                const int byte = in.readByte();
                ASSERT_EQ(byte, static_cast<quint8>(bytes[static_cast<int>(in.position() - 1)]));
                in.skip(3585);
                steppedBack += 3586;
            }
        }
        EXPECT_LE(source.bytesRead.load(), bytes.size() + steppedBack) << (ahead ? "ahead" : "on demand");
    }
}

// A peek that reaches past the block shows the bytes across the boundary in one piece, and one
// at the end of the input shows what is left; the end stays the end.
TEST(InputStream, PeekJoinsBlocks)
{
    const QByteArray bytes = pattern(3 * mebibyte, 9);
    for (bool ahead : {false, true}) {
        TestSource source(bytes, ahead);
        InputStream in(source);
        for (qint64 at : {mebibyte - 3, 2 * mebibyte - 40000, 3 * mebibyte - 100}) {
            // Reading up to `at`, in order, as a run does.
            while (in.position() < at) in.skip(in.peek(std::min<qint64>(4096, at - in.position())).size);
            const InputStream::Bytes p = in.peek(InputStream::peekLimit);
            ASSERT_EQ(p.size, std::min<qint64>(InputStream::peekLimit, bytes.size() - at));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p.data), static_cast<int>(p.size)),
                      bytes.mid(static_cast<int>(at), static_cast<int>(p.size)));
            EXPECT_EQ(in.position(), at);
        }
        // At the end: nothing more, again and again, until a seek goes back.
        in.skip(in.peek(InputStream::peekLimit).size);
        quint8 byte = 0;
        EXPECT_EQ(in.read(&byte, 1), 0);
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(in.peek(10).size, 0);
        EXPECT_EQ(in.readByte(), -1);
        in.skip(-2);
        EXPECT_EQ(in.readByte(), static_cast<quint8>(bytes[bytes.size() - 2]));
        EXPECT_EQ(in.peek(5).size, 1);
    }
}

// copyThrough moves the bytes from the input's position on, across blocks, and stops at the end.
TEST(InputStream, CopyThroughCopiesFromThePosition)
{
    const QByteArray bytes = pattern(3 * mebibyte + 999, 4);
    for (bool threads : {false, true}) {
        TestSource source(bytes, threads);
        InputStream in(source);
        MemorySink sink;
        {
            OutputStream out(sink, threads ? Writer::Thread : Writer::Inline);
            in.seek(1234);
            EXPECT_EQ(copyThrough(in, out, 2 * mebibyte), 2 * mebibyte);
            EXPECT_EQ(in.position(), 1234 + 2 * mebibyte);
            EXPECT_EQ(copyThrough(in, out, 4 * mebibyte), bytes.size() - 1234 - 2 * mebibyte);
            EXPECT_EQ(copyThrough(in, out, 10), 0);
            EXPECT_EQ(threadsOutrunKernelCopy(in, out), threads);
        }
        EXPECT_EQ(sink.bytes, bytes.mid(1234));
    }
}

// copyByKernel copies between the files of two descriptors from the input's position, moves the
// input past the bytes and counts them as written; it stops at the end of a view of part of a file,
// and copies nothing for streams without descriptors.
TEST(InputStream, CopyByKernelCopiesBetweenFiles)
{
    const QByteArray bytes = pattern(100000, 7);
    FILE* inputFile = std::tmpfile();
    FILE* outputFile = std::tmpfile();
    ASSERT_TRUE(inputFile && outputFile);
    ASSERT_EQ(std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), inputFile),
              static_cast<size_t>(bytes.size()));
    std::fflush(inputFile);
    FileSource source(fileno(inputFile));
    InputStream in(source, 1000, 61000);  // bytes 1000 to 61000 of the file
    FileSink fileSink(fileno(outputFile));
    {
        OutputStream out(fileSink);
        out.write(reinterpret_cast<const quint8*>("head"), 4);  // flushed before the kernel's bytes
        in.seek(10);
        EXPECT_EQ(copyByKernel(in, out, 20000), 20000);
        EXPECT_EQ(in.position(), 20010);
        EXPECT_EQ(out.position(), 20004);
        EXPECT_EQ(copyByKernel(in, out, 100000), 60000 - 20010);
        EXPECT_EQ(copyByKernel(in, out, 10), 0);
        EXPECT_TRUE(out.flush());
    }
    QByteArray written(static_cast<int>(4 + 60000 - 10), '\0');
    std::rewind(outputFile);
    ASSERT_EQ(std::fread(written.data(), 1, static_cast<size_t>(written.size()), outputFile),
              static_cast<size_t>(written.size()));
    EXPECT_EQ(written, "head" + bytes.mid(1010, 60000 - 10));
    std::fclose(inputFile);
    std::fclose(outputFile);

    MemorySource memory(bytes);
    InputStream fromMemory(memory);
    MemorySink sink;
    OutputStream toMemory(sink);
    EXPECT_EQ(copyByKernel(fromMemory, toMemory, 10), -1);
    EXPECT_EQ(fromMemory.position(), 0);
}

// Bytes lent from the input's blocks reach the sink in their place among copied ones, also when
// the input is gone before the writer has written them; after a failed write the writer still
// hands every block back, so that the input reads on to its end.
TEST(InputStream, LentBlocksOutliveTheirStream)
{
    const QByteArray bytes = pattern(7 * mebibyte + 5, 6);
    MemorySink sink;
    {
        OutputStream out(sink, Writer::Thread);
        {
            TestSource source(bytes, true);
            InputStream in(source);
            EXPECT_EQ(copyThrough(in, out, 3 * mebibyte), 3 * mebibyte);
            ASSERT_TRUE(in.lendBlock());
            out.write(reinterpret_cast<const quint8*>("ab"), 2);
            EXPECT_EQ(copyThrough(in, out, bytes.size()), bytes.size() - 3 * mebibyte);
        }
        EXPECT_TRUE(out.flush());
    }
    EXPECT_EQ(sink.bytes, bytes.left(3 * mebibyte) + "ab" + bytes.mid(3 * mebibyte));

    FailingSink slow(mebibyte, std::chrono::milliseconds(2));
    OutputStream out(slow, Writer::Thread);
    TestSource source(bytes, true);
    InputStream in(source);
    EXPECT_EQ(copyThrough(in, out, bytes.size()), bytes.size());
    EXPECT_FALSE(out.flush());
    EXPECT_EQ(out.failure(), ENOSPC);
}

// Pieces lent from many blocks hold those blocks while a pipe whose reader takes nothing holds
// the writer thread: an abort still ends the copy, however few bytes the pieces add up to.
TEST(InputStream, AnAbortEndsACopyWhoseLentBlocksAStalledPipeHolds)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    std::atomic<bool> abort{false};
    std::thread raiser([&] {
        for (int held = 0; held < capacity;)
            if (::ioctl(ends[0], FIONREAD, &held) != 0) break;
        abort = true;
    });
    const QByteArray bytes = pattern(12 * mebibyte, 7);
    FileSink sink(ends[1], &abort);
    {
        OutputStream out(sink, Writer::Thread, &abort);
        TestSource source(bytes, true);
        InputStream in(source);
        // A piece from the start of each block, the rest of the block skipped.
        for (qint64 block = 0; block < 12 && !out.failed(); ++block) {
            in.seek(block * mebibyte);
            copyThrough(in, out, 300 * 1024);
        }
        EXPECT_FALSE(out.flush());
        EXPECT_EQ(out.failure(), ECANCELED);
    }
    raiser.join();
    ::close(ends[0]);
    ::close(ends[1]);
}

// The slack after the last bytes of a full block may be read (the address sanitizer would see a
// read past the block): a block read on demand, and one from the reading thread.
TEST(InputStream, SlackAfterAFullBlock)
{
    for (const qint64 size : {mebibyte, 3 * mebibyte}) {
        TestSource source(pattern(size, 2), true);
        InputStream in(source);
        std::vector<quint8> chunk(4096);
        while (in.position() < size - 4096) ASSERT_EQ(in.read(chunk.data(), 4096), 4096);
        const InputStream::Bytes last = in.peek(4096);
        ASSERT_EQ(last.size, 4096);
        unsigned sum = 0;
        for (qint64 i = 0; i < InputStream::peekSlack; ++i) sum += last.data[last.size + i];
        EXPECT_EQ(sum, 0u);
    }
}

// Whole runs over streams of several blocks, with damaged frames, garbage that makes the loop
// seek back, and tags around MPEG frames: threaded reading and writing change no output byte and
// no log line.
TEST(ThreadedStreams, RunsGiveTheSameOutputAndLog)
{
    QByteArray ac3 = makeAc3Stream(Ac3Fields{0, 30, 0, 7, 1, 2}, 3000);  // 1792-byte frames: 5.4 MB
    for (int at : {100000, 1048570, 1500003}) ac3[at] = static_cast<char>(ac3[at] ^ 0x40);
    ac3.insert(2097000, QByteArray("\x0B\x77 garbage \x0B", 12));
    MpegFields protectedLayer2;
    protectedLayer2.protection = 0;
    QByteArray mpa = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x10", 10) + QByteArray(16, 'a') +
                     makeMpegStream(protectedLayer2, 4000) + QByteArray("TAG") + QByteArray(125, 'x');
    // Allocation bits of three frames, which the CRC word covers.
    for (int frame : {520, 1820, 3472}) mpa[26 + 576 * frame + 7] = static_cast<char>(mpa[26 + 576 * frame + 7] ^ 0x08);

    // Units of an independent and a dependent syncframe; DTS core frames each with an extension
    // substream; both cut by garbage.
    QByteArray eac3;
    for (int i = 0; i < 2500; ++i)
        eac3 += makeEac3Frame(Eac3Fields{0, 0, 1536, 0, 3, 7, 1, 16, quint32(i + 1)}) +
                makeEac3Frame(Eac3Fields{1, 0, 640, 0, 3, 2, 0, 16, quint32(i + 7)});
    for (int at : {300000, 1048571, 2600001}) eac3[at] = static_cast<char>(eac3[at] ^ 0x10);
    eac3.insert(1572864 + 3, QByteArray("\x0B\x77\x00", 3));
    QByteArray dts;
    for (int i = 0; i < 1200; ++i)
        dts += makeDtsFrame(DtsFields{2012, 15, 9, 13, 24, 2, 0, quint32(i + 1)}) +
               makeDtsExtension(1000 + (i % 7) * 2, i % 2 == 1, quint32(i + 3));
    dts.insert(1048576 - 5, QByteArray("\x7F\xFE\x80\x01garbage", 11));

    const struct {
        const char* name;
        QByteArray input;
        Analysis (*analyse)(InputStream&);
        bool (*process)(const RunContext&);
        const char* damageSeen;  // a log line the damage leaves
    } cases[] = {
        {"AC3", ac3, analyseAc3, processAc3, "error"},
        {"MPEG audio", mpa, analyseMpa, processMpa, "error"},
        {"E-AC3", eac3, analyseEac3, processEac3, "error"},
        {"DTS", dts, analyseDts, processDts, "Unsynchronized"},
    };
    for (const auto& c : cases)
        for (CrcMode mode : {CrcMode::Fixed, CrcMode::Silenced}) {
            ASSERT_GT(c.input.size(), 2 * mebibyte) << c.name;  // blocks from the reading thread
            const Analysis analysis = analyseBytes(c.analyse, c.input);
            ASSERT_TRUE(analysis.recognised()) << c.name;
            const Target target = computeTarget(analysis.info, Settings{250, -100, 0, 0});
            QByteArray outputs[2], logs[2];
            for (int threaded = 0; threaded < 2; ++threaded) {
                TestSource source(c.input, threaded == 1);
                InputStream in(source);
                MemorySink output, logSink;
                {
                    OutputStream out(output, threaded == 1 ? Writer::Thread : Writer::Inline);
                    OutputStream logStream(logSink);
                    RunLog log(logStream);
                    const std::atomic<bool> abortFlag{false};
                    EXPECT_TRUE(c.process(RunContext{in, out, log, analysis, target, mode, abortFlag, {}})) << c.name;
                }
                outputs[threaded] = output.bytes;
                logs[threaded] = logSink.bytes;
            }
            EXPECT_GE(logs[0].count(c.damageSeen), 1) << c.name;  // the damage was seen
            EXPECT_EQ(outputs[1], outputs[0]) << c.name;
            EXPECT_EQ(logs[1], logs[0]) << c.name;
        }
}

}  // namespace
