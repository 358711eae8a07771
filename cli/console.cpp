// SPDX-License-Identifier: GPL-3.0-or-later
#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

std::atomic<int> outputFailure{0};
thread_local LineCapture* capture = nullptr;
// One input's lines at a time.
std::mutex printing;
// The width of the progress line drawn, 0 when none is.
qsizetype progressShown = 0;

// Writes every byte to the descriptor; the error number of the failed write, or 0.
int writeAll(int fd, const char* bytes, qint64 n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, static_cast<size_t>(n));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return done == 0 ? EIO : errno;
        bytes += done;
        n -= done;
    }
    return 0;
}

}  // namespace

void keepStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened for reading only: every write to it fails (EBADF), as on the closed descriptor.
        // The lowest free descriptor is this one, as the ones below it are open.
        const int placeholder = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (placeholder >= 0 && placeholder != fd) {
            ::dup2(placeholder, fd);
            ::close(placeholder);
        }
    }
}

LineCapture::LineCapture() : outer(capture)
{
    capture = this;
}

LineCapture::~LineCapture()
{
    release();
    capture = outer;
}

static void clearProgressLocked()
{
    if (progressShown == 0) return;
    const QByteArray blank = '\r' + QByteArray(progressShown, ' ') + '\r';
    writeAll(STDERR_FILENO, blank.constData(), blank.size());
    progressShown = 0;
}

void printProgress(const QByteArray& line)
{
    const std::lock_guard<std::mutex> lock(printing);
    const QByteArray drawn = '\r' + line.leftJustified(progressShown, ' ');
    writeAll(STDERR_FILENO, drawn.constData(), drawn.size());
    progressShown = std::max(progressShown, line.size());
}

void clearProgress()
{
    const std::lock_guard<std::mutex> lock(printing);
    clearProgressLocked();
}

void LineCapture::release()
{
    std::vector<Piece> held;
    held.swap(pieces);
    LineCapture* const self = capture;
    capture = nullptr;
    {
        const std::lock_guard<std::mutex> lock(printing);
        if (!held.empty()) clearProgressLocked();
        for (const Piece& p : held) p.toError ? printErr(p.bytes) : static_cast<void>(printOut(p.bytes));
    }
    capture = self;
}

bool printOut(const QByteArray& bytes)
{
    if (capture) {
        capture->pieces.push_back({false, bytes});
        return true;
    }
    const int error = writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
    int none = 0;
    if (error != 0) outputFailure.compare_exchange_strong(none, error);
    return error == 0;
}

void printErr(const QByteArray& bytes)
{
    if (capture) {
        capture->pieces.push_back({true, bytes});
        return;
    }
    writeAll(STDERR_FILENO, bytes.constData(), bytes.size());
}

int closeStandardOutput()
{
    int none = 0;
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR) outputFailure.compare_exchange_strong(none, errno);
    return outputFailure;
}
