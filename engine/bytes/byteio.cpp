// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/byteio.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Moves bytes between callers and an open descriptor or a byte array. File writes loop until every
// byte is taken, carrying on after a short write, while file reads may come back short and leave
// the rest to the caller. Failures travel as -1 or false with errno set. Sequential writes and
// skip() move the descriptor's own file offset; readAt() and writeAt() are given an offset and
// leave that one alone.
qint64 FileSource::readAt(quint8* to, qint64 n, qint64 offset)
{
    for (;;) {
        const ssize_t got = ::pread(fd, to, static_cast<size_t>(n), static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

qint64 FileSource::size() const
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

qint64 MemorySource::readAt(quint8* to, qint64 n, qint64 offset)
{
    if (offset >= bytes.size()) return 0;
    const qint64 count = std::min<qint64>(n, bytes.size() - offset);
    std::memcpy(to, bytes.constData() + offset, static_cast<size_t>(count));
    return count;
}

qint64 ObservedSource::readAt(quint8* to, qint64 n, qint64 offset)
{
    // Looked at before the inner read, so a read already under way finishes and the next one is
    // refused.
    if (control.abort && control.abort->load()) {
        wasAborted = true;
        errno = ECANCELED;
        return -1;
    }
    const qint64 got = inner.readAt(to, n, offset);
    if (got > 0 && control.progress) {
        // The callback runs under this lock, so it must not itself make a read that reports here:
        // that read would wait for the same lock.
        const std::lock_guard<std::mutex> lock(reporting);
        if (total < 0) total = inner.size();
        // The furthest byte read so far: a read back at a frame the walk found earlier does not
        // move the progress back.
        const auto percent =
            static_cast<qint32>(std::min<qint64>(100, (offset + got) * 100 / std::max<qint64>(total, 1)));
        // With 1000 bytes in total, 100 read at offset 400 give 500 * 100 / 1000 = 50; a later
        // read that ends at byte 300 gives 30 and is not reported.
        if (percent > lastPercent) {
            lastPercent = percent;
            control.progress(percent);
        }
    }
    return got;
}

FileSink::FileSink(int descriptorOfFile, const std::atomic<bool>* giveUp) : fd(descriptorOfFile), giveUpFlag(giveUp)
{
    struct stat st {};
    isSeekable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool FileSink::givenUp() const
{
    if (!giveUpFlag || !giveUpFlag->load()) return false;
    errno = ECANCELED;
    return true;
}

bool FileSink::writeAll(const quint8* from, qint64 n)
{
    while (n > 0) {
        if (givenUp()) return false;
        const ssize_t done = ::write(fd, from, static_cast<size_t>(n));
        // Goes back to the give-up check, which is how a signal ends a write that waits.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write that returns 0 sets no errno, so the caller is given one here.
            if (done == 0) errno = ENOSPC;
            return false;
        }
        from += done;
        n -= done;
    }
    return true;
}

bool ByteSink::writePieces(const ByteSpan* pieces, int count)
{
    for (int i = 0; i < count; ++i)
        if (!writeAll(pieces[i].bytes, pieces[i].n)) return false;
    return true;
}

// Many short pieces (the frames between stretches of garbage) cost one call, and a page that two
// of them share is written once.
bool FileSink::writePieces(const ByteSpan* pieces, int count)
{
    constexpr int mostAtOnce = 64;
    iovec parts[mostAtOnce];
    int first = 0;
    qint64 into = 0;  // bytes of pieces[first] written already
    while (first < count) {
        if (givenUp()) return false;
        const int n = std::min(count - first, mostAtOnce);
        for (int i = 0; i < n; ++i) {
            const qint64 skipped = i == 0 ? into : 0;
            parts[i].iov_base = const_cast<quint8*>(pieces[first + i].bytes + skipped);
            parts[i].iov_len = static_cast<size_t>(pieces[first + i].n - skipped);
        }
        ssize_t done = ::writev(fd, parts, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            return false;
        }
        // With pieces of 10, 20 and 30 bytes and 25 written, the first piece is passed and `into`
        // becomes 15: the next call starts with the last 5 bytes of the second.
        while (first < count && done >= pieces[first].n - into) {
            done -= pieces[first].n - into;
            into = 0;
            ++first;
        }
        into += done;
    }
    return true;
}

bool FileSink::skip(qint64 n)
{
    return ::lseek(fd, static_cast<off_t>(n), SEEK_CUR) >= 0;
}

bool FileSink::writeAt(const quint8* from, qint64 n, qint64 offset)
{
    while (n > 0) {
        if (givenUp()) return false;
        const ssize_t done = ::pwrite(fd, from, static_cast<size_t>(n), static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            if (done == 0) errno = ENOSPC;
            return false;
        }
        from += done;
        offset += done;
        n -= done;
    }
    return true;
}

bool MemorySink::writeAll(const quint8* from, qint64 n)
{
    bytes.append(reinterpret_cast<const char*>(from), static_cast<int>(n));
    return true;
}

bool MemorySink::writeAt(const quint8* from, qint64 n, qint64 offset)
{
    // Grown before data() is taken, since growing may move the bytes.
    if (offset + n > bytes.size()) bytes.resize(static_cast<int>(offset + n));
    std::memcpy(bytes.data() + offset, from, static_cast<size_t>(n));
    return true;
}
