#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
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
