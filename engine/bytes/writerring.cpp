// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/writerring.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "bytes/checks.h"

namespace {

// How often a producer waiting for the thread looks at the abort flag, and interrupts the
// thread's write again (a signal that came just before the write began did not).
constexpr std::chrono::milliseconds abortCheck{100};

// Having a handler at all is what matters, as an ignored signal would not interrupt a write. Its
// address is also how interruptsWrites() recognises a handler it has already set.
extern "C" void onInterruptWrite(int) {}

// The signal that interrupts a writer's blocked write gets a handler that does nothing, so that
// the write returns EINTR; false where the program handles that signal itself.
bool interruptsWrites()
{
    static const bool installed = [] {
        struct sigaction current {};
        if (::sigaction(SIGURG, nullptr, &current) != 0) return false;
        if (current.sa_handler == onInterruptWrite) return true;
        if ((current.sa_flags & SA_SIGINFO) != 0 || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
            return false;
        struct sigaction action {};
        action.sa_handler = onInterruptWrite;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the interrupted write returns
        return ::sigaction(SIGURG, &action, nullptr) == 0;
    }();
    return installed;
}

}  // namespace

WriterRing::WriterRing(ByteSink& to, int buffers, std::size_t bufferBytes, std::size_t lentLimit,
                       const std::atomic<bool>* abortWhen, std::size_t lentBlockLimit)
    : sink(to),
      bytesPerBuffer(bufferBytes),
      mostLent(lentLimit),
      mostLentBlocks(std::max<std::size_t>(1, lentBlockLimit)),
      abortFlag(abortWhen)
{
    if (abortFlag) interruptsWrites();
    for (int i = 0; i < buffers; ++i) {
        storage.emplace_back(newPageAlignedBlock(bufferBytes), PageAlignedDelete{bufferBytes});
        freeBuffers.push_back(storage.back().get());
    }
    thread = std::thread([this] { run(); });
}

WriterRing::~WriterRing()
{
    drain();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so that the change cannot fall between the thread's test of its
        // condition and its sleep, which would lose the wake-up and hang join().
        stopping = true;
    }
    handedOver.notify_one();
    thread.join();
}

// Returns only once ready() holds, even after an abort: the thread then drops what is queued and
// hands buffers and leases back, which lets the condition come true.
template <typename Ready>
void WriterRing::await(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Ready ready)
{
    if (!abortFlag) {
        cv.wait(lock, ready);
        return;
    }
    while (!ready()) {
        if (abortFlag->load()) {
            int none = 0;
            // Replaces only 0, so a write error already recorded is not overwritten by the
            // cancellation.
            error.compare_exchange_strong(none, ECANCELED, std::memory_order_acq_rel);
            // `writing` is read under the mutex, so the signal goes out only while a batch is out
            // of the queue, and again on each pass, up to 100 ms apart, until the wait ends.
            if (writing && interruptsWrites()) ::pthread_kill(thread.native_handle(), SIGURG);
        }
        cv.wait_for(lock, abortCheck, ready);
    }
}

quint8* WriterRing::take()
{
    std::unique_lock<std::mutex> lock(mutex);
    await(given, lock, [this] { return !freeBuffers.empty(); });
    quint8* buffer = freeBuffers.back();
    freeBuffers.pop_back();
    return buffer;
}

void WriterRing::hand(quint8* buffer, std::size_t n)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        queue.push_back({buffer, n, buffer, {}});
    }
    handedOver.notify_one();
}

void WriterRing::lend(const quint8* bytes, std::size_t n, BlockLease keep)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        const void* block = keep.identity();
        const auto room = [this, n, block] {
            // A block already counted takes no new place: with a limit of 2 and blocks A and B
            // held, another piece of A may enter but one of C waits.
            const bool blockHeld = lentBlocks.count(block) != 0 || lentBlocks.size() < mostLentBlocks;
            // With a limit of 100 bytes and 60 waiting, 40 more fit and 41 wait; with none waiting
            // any size enters, or a piece above the limit would wait for ever.
            return lentWaiting == 0 || (lentWaiting + n <= mostLent && blockHeld);
        };
        if (!room()) {
            ++lendsHeld;
            await(given, lock, room);
            --lendsHeld;
        }
        lentWaiting += n;
        ++lentBlocks[block];
        queue.push_back({bytes, n, nullptr, std::move(keep)});
    }
    handedOver.notify_one();
}

void WriterRing::skip(std::size_t n)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        queue.push_back({nullptr, n, nullptr, {}, true});
    }
    handedOver.notify_one();
}

int WriterRing::drain()
{
    std::unique_lock<std::mutex> lock(mutex);
    // An empty queue is not enough, since run() takes a batch out before it writes it.
    await(given, lock, [this] { return queue.empty() && !writing; });
    return failure();
}

void WriterRing::run()
{
    // Pieces waiting one after another go out in one call (a skip on its own).
    constexpr size_t mostGathered = 64;
    constexpr size_t mostGatheredBytes = std::size_t(1) << 20;
    std::vector<Handed> batch;
    std::vector<ByteSpan> spans;
    std::vector<const void*> blocks;
    batch.reserve(mostGathered);
    spans.reserve(mostGathered);
    blocks.reserve(mostGathered);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        handedOver.wait(lock, [this] { return stopping || !queue.empty(); });
        // Reached with an empty queue only when stopping, so whatever was queued before the stop
        // is still dealt with.
        if (queue.empty()) return;
        std::size_t gathered = 0;
        // The first piece is taken whatever its size; the limits apply to those after it: 600 KiB
        // and 300 KiB go together, a further 200 KiB would pass 1024 KiB and starts the next
        // batch.
        do {
            gathered += queue.front().n;
            batch.push_back(std::move(queue.front()));
            queue.pop_front();
        } while (!batch.front().skip && batch.size() < mostGathered && !queue.empty() && !queue.front().skip &&
                 gathered + queue.front().n <= mostGatheredBytes);
        writing = true;
        lock.unlock();
        if (failure() == 0) {
            spans.clear();
            for (const Handed& h : batch) spans.push_back({h.bytes, static_cast<qint64>(h.n)});
            const Handed& first = batch.front();
            const bool done = first.skip          ? sink.skip(static_cast<qint64>(first.n))
                              : batch.size() == 1 ? sink.writeAll(first.bytes, static_cast<qint64>(first.n))
                                                  : sink.writePieces(spans.data(), static_cast<int>(spans.size()));
            // A sink that fails with errno at 0 still counts as failed, since 0 in `error` means
            // no failure.
            if (!done) error.store(errno != 0 ? errno : EIO, std::memory_order_release);
        }
        blocks.clear();
        for (Handed& h : batch) {
            blocks.push_back(h.keep.identity());
            h.keep.reset();  // outside the lock: it may hand a block back to a reading ring
        }
        lock.lock();
        writing = false;
        for (size_t i = 0; i < batch.size(); ++i) {
            const Handed& h = batch[i];
            if (h.buffer) {
                freeBuffers.push_back(h.buffer);
            } else if (!h.skip) {
                HALVORA_ASSERT(lentWaiting >= h.n);
                lentWaiting -= h.n;
                // Erased at zero, since lend() takes the map's size as the number of blocks held.
                if (--lentBlocks[blocks[i]] == 0) lentBlocks.erase(blocks[i]);
            }
        }
        batch.clear();
        // take(), lend() and drain() wait on this one condition variable for different things, so
        // all waiters are woken.
        given.notify_all();
    }
}
