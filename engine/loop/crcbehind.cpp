// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/crcbehind.h"

#include <system_error>
#include <utility>

namespace {

// Bytes copied into one piece at most: a run of silent or repaired frames is taken in a few
// kilobytes at a time, not a frame at a time.
constexpr size_t mostCopied = 64 << 10;

}  // namespace

CrcBehind::CrcBehind(Step crcStep, quint16 start) : step(crcStep), crc(start)
{
    try {
        thread = std::thread(&CrcBehind::work, this);
    } catch (const std::system_error&) {
        // No thread: add() takes each piece in at once.
    }
}

CrcBehind::~CrcBehind()
{
    if (!thread.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
}

void CrcBehind::add(const quint8* bytes, qint64 n, const BlockLease& keep)
{
    if (n <= 0) return;
    if (!thread.joinable()) {
        crc = step(crc, bytes, static_cast<std::size_t>(n));
        return;
    }
    bool wakeThread = false;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!keep && !pieces.empty() && !pieces.back().keep && pieces.back().copy.size() < mostCopied) {
            pieces.back().copy.insert(pieces.back().copy.end(), bytes, bytes + n);
        } else {
            Piece p;
            if (keep) {
                p.bytes = bytes;
                p.n = n;
                p.keep = keep;
            } else {
                p.copy.assign(bytes, bytes + n);
            }
            pieces.push_back(std::move(p));
        }
        wakeThread = threadWaits;
    }
    if (wakeThread) wake.notify_one();
}

quint16 CrcBehind::value()
{
    if (!thread.joinable()) return crc;
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this] { return pieces.empty() && !busy; });
    return crc;
}

void CrcBehind::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        threadWaits = true;
        wake.wait(lock, [this] { return stopping || !pieces.empty(); });
        threadWaits = false;
        if (pieces.empty()) return;  // stopping, and nothing waits
        Piece p = std::move(pieces.front());
        pieces.pop_front();
        busy = true;
        quint16 value = crc;
        lock.unlock();
        if (p.keep)
            value = step(value, p.bytes, static_cast<std::size_t>(p.n));
        else
            value = step(value, p.copy.data(), p.copy.size());
        p = Piece{};  // the block goes back before the lock is taken
        lock.lock();
        crc = value;
        busy = false;
        if (pieces.empty()) idle.notify_all();
    }
}
