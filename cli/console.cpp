#include "console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

int outputFailure = 0;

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

bool printOut(const QByteArray& bytes)
{
    const int error = writeAll(STDOUT_FILENO, bytes.constData(), bytes.size());
    if (error != 0 && outputFailure == 0) outputFailure = error;
    return error == 0;
}

void printErr(const QByteArray& bytes)
{
    writeAll(STDERR_FILENO, bytes.constData(), bytes.size());
}

int closeStandardOutput()
{
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR && outputFailure == 0) outputFailure = errno;
    return outputFailure;
}
