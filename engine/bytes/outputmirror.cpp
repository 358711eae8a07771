// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/outputmirror.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Copies blocks of the source to their shifted places in the output with positioned writes, so
// several threads can write at once without sharing a file offset.
OutputMirror::OutputMirror(int descriptor, qint64 outputShift, qint64 first, qint64 end)
    : fd(descriptor), shift(outputShift), from(first), to(end)
{
}

bool OutputMirror::write(const quint8* bytes, qint64 offset, qint64 n)
{
    // With from 100, to 250 and 100 bytes at offset 200, only 200 to 250 is written.
    const qint64 begin = std::max(offset, from), stop = std::min(offset + n, to);
    {
        // Checked and counted under one lock, so a write either sees the halt or is waited for by
        // stop().
        const std::lock_guard<std::mutex> lock(mutex);
        if (stopped()) return false;
        ++writing;
    }
    int failed = 0;
    for (qint64 at = begin; at < stop && failed == 0;) {
        const ssize_t done = ::pwrite(fd, bytes + (at - offset), static_cast<size_t>(stop - at), at + shift);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) failed = done == 0 ? ENOSPC : errno;
        if (done > 0) at += done;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    int none = 0;
    if (failed != 0) error.compare_exchange_strong(none, failed, std::memory_order_acq_rel);
    if (--writing == 0) idle.notify_all();
    return failed == 0;
}

void OutputMirror::stop()
{
    std::unique_lock<std::mutex> lock(mutex);
    halted.store(true, std::memory_order_release);
    idle.wait(lock, [this] { return writing == 0; });
}
