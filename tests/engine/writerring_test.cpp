// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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
