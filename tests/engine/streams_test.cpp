#include <gtest/gtest.h>

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "streams.h"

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
    explicit FailingSink(qint64 limit, std::chrono::milliseconds delay = {}) : limit(limit), delay(delay) {}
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

// Waits up to a second for `condition`.
bool becomes(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

struct WriteCase {
    const char* name;
    std::vector<qint64> writes;  // sizes; 0 flushes
};

// Both writers give the sink the same bytes in the same order, whatever the sizes of the writes
// against the buffers, with flushes and a header patch between them.
TEST(OutputStream, BothWritersGiveTheSameBytes)
{
    const WriteCase cases[] = {
        {"small writes across buffers", {7, 1000, 4096, 1, 3, mebibyte - 1, 2, 5000}},
        {"exactly one buffer, then one byte", {mebibyte, 1}},
        {"writes larger than a buffer", {3 * mebibyte + 17, 5, 2 * mebibyte}},
        {"more than the whole ring", {9 * mebibyte + 3, 11 * mebibyte}},
        {"flushes between writes", {100, 0, 0, mebibyte + 1, 0, 3}},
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
                    const QByteArray bytes = pattern(n, ++seed);
                    ASSERT_TRUE(out.write(bytes)) << c.name;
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

// A slow disk: flush() returns only when every byte has reached the sink, and so does the end of
// the stream.
TEST(OutputStream, FlushWaitsForTheWriterThread)
{
    FailingSink sink(1 << 30, std::chrono::milliseconds(20));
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

}  // namespace
