// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes/writerring.h"

namespace {

// A sink whose first write waits until the test opens it, so that what is handed meanwhile
// stays waiting in the ring.
class GateSink : public ByteSink {
public:
    bool writeAll(const quint8*, qint64 n) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        bytes += n;
        ++writes;
        return true;
    }
    bool writeAt(const quint8*, qint64, qint64) override { return false; }
    bool seekable() const override { return false; }

    void waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void openGate()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    qint64 bytes = 0;
    std::atomic<int> writes{0};
};

}  // namespace

// Lent bytes waiting to be written stay within the ring's limit: a lend that would pass it waits
// until the bytes before it are written, and the lease of each piece is let go once it is.
TEST(WriterRing, LentBytesStayWithinTheLimit)
{
    GateSink sink;
    static const quint8 block[64] = {};
    std::atomic<int> released{0};
    const auto lease = [&released] { return BlockLease(block, [&released](const void*) { ++released; }); };
    {
        WriterRing ring(sink, 2, 4096, 100);
        ring.lend(block, 60, lease());  // taken at once: nothing waits
        sink.waitUntilEntered();        // the thread holds the first piece at the gate
        int writesBeforeSecondLend = -1;
        std::atomic<bool> secondDone{false};
        std::thread second([&] {
            ring.lend(block, 60, lease());  // 60 + 60 > 100: waits for the first piece
            writesBeforeSecondLend = sink.writes.load();
            secondDone = true;
        });
        // The gate opens once the second lend waits (or, were there no limit, once it is done).
        while (!secondDone && ring.lendsWaiting() == 0) std::this_thread::yield();
        sink.openGate();
        second.join();
        EXPECT_GE(writesBeforeSecondLend, 1);
        EXPECT_EQ(ring.drain(), 0);
    }
    EXPECT_EQ(sink.bytes, 120);
    EXPECT_EQ(released.load(), 2);
}

// A pipe whose reader takes nothing holds the writer thread in its write and the producer in its
// wait for a free buffer; raising the abort flag ends both: the write is given up, the ring fails.
TEST(WriterRing, AnAbortEndsAWriteThatWaitsForAStalledPipe)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    // A buffer twice the pipe: once the pipe is full, its write has yet to end.
    const auto bufferBytes = static_cast<std::size_t>(capacity) * 2;
    std::atomic<bool> abort{false};
    std::thread raiser([&] {
        for (int held = 0; held < capacity;)
            if (::ioctl(ends[0], FIONREAD, &held) != 0) break;
        abort = true;
    });
    FileSink sink(ends[1], &abort);
    int failure = 0;
    {
        WriterRing ring(sink, 2, bufferBytes, 0, &abort);
        // The third take waits for a buffer the writer still holds.
        for (int i = 0; i < 3; ++i) {
            quint8* buffer = ring.take();
            std::memset(buffer, 'x', bufferBytes);
            ring.hand(buffer, bufferBytes);
        }
        failure = ring.drain();
    }
    raiser.join();
    EXPECT_EQ(failure, ECANCELED);
    ::close(ends[0]);
    ::close(ends[1]);
}

namespace {

extern "C" void ignoreSignal(int) {}

}  // namespace

// Pieces written in one call land whole and in order even where a signal cuts the call short
// part-way: the rest is written from the byte after the last one that went.
TEST(FileSink, PiecesInterruptedPartWayAreWrittenOnFromWhereTheyStopped)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &before), 0);  // no SA_RESTART: the write returns

    // 200 pieces of uneven sizes, more than three pipes' worth, each byte telling its place.
    std::vector<quint8> bytes;
    std::vector<ByteSpan> pieces;
    std::vector<size_t> starts;
    for (int i = 0; bytes.size() < static_cast<size_t>(capacity) * 3 || i < 200; ++i) {
        starts.push_back(bytes.size());
        for (int k = 0; k < 1 + (i * 977) % 4000; ++k) bytes.push_back(static_cast<quint8>(bytes.size() * 7 / 5));
    }
    for (size_t i = 0; i < starts.size(); ++i) {
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
        pieces.push_back({bytes.data() + starts[i], static_cast<qint64>(end - starts[i])});
    }

    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        FileSink sink(ends[1]);
        written = sink.writePieces(pieces.data(), static_cast<int>(pieces.size()));
        done = true;
    });
    std::vector<quint8> got;
    std::vector<quint8> chunk(static_cast<size_t>(capacity));
    int interruptions = 0;
    while (got.size() < bytes.size()) {
        // Each time the pipe is full, the writer waits in its write: a signal ends that call.
        // (A pipe counts whole pages: it may take no more with a page short of its capacity.)
        int held = 0;
        while (!done && held < capacity - 4096 && ::ioctl(ends[0], FIONREAD, &held) == 0) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!done && interruptions < 5) {
            ::pthread_kill(writer.native_handle(), SIGUSR2);
            ++interruptions;
        }
        const ssize_t n = ::read(ends[0], chunk.data(), chunk.size());
        ASSERT_GT(n, 0);
        got.insert(got.end(), chunk.begin(), chunk.begin() + n);
    }
    writer.join();
    ::sigaction(SIGUSR2, &before, nullptr);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_TRUE(written);
    EXPECT_GE(interruptions, 1);
    EXPECT_TRUE(got == bytes);
}

// Lent pieces, buffers and a skip between them reach the file in the order they were handed,
// however the writer thread gathers them.
TEST(WriterRing, PiecesGoToTheFileInTheirOrder)
{
    char name[] = "/tmp/halvora-writerring-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    static quint8 block[4096];
    for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<quint8>(i * 13);
    std::vector<quint8> expected;
    {
        FileSink sink(fd);
        WriterRing ring(sink, 2, 1000, 1 << 20);
        for (int i = 0; i < 300; ++i) {
            const size_t at = (static_cast<size_t>(i) * 131) % 3000, n = 1 + (static_cast<size_t>(i) * 37) % 900;
            ring.lend(block + at, n, BlockLease(block, [](const void*) {}));
            expected.insert(expected.end(), block + at, block + at + n);
            if (i == 150) {
                quint8* buffer = ring.take();
                std::memset(buffer, 0xA5, 1000);
                ring.hand(buffer, 1000);
                expected.insert(expected.end(), 1000, 0xA5);
            }
            if (i == 200) {
                // Bytes already in place, after a hole: the file keeps what it holds there.
                ring.drain();
                ASSERT_EQ(::pwrite(fd, block, 500, static_cast<off_t>(expected.size() + 100000)), 500);
                ring.skip(100500);
                expected.insert(expected.end(), 100000, 0);
                expected.insert(expected.end(), block, block + 500);
            }
        }
        EXPECT_EQ(ring.drain(), 0);
    }
    std::vector<quint8> got(expected.size() + 1);
    EXPECT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(expected.size()));
    got.resize(expected.size());
    EXPECT_TRUE(got == expected);
    ::close(fd);
}
