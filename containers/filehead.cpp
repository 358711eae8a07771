// SPDX-License-Identifier: GPL-3.0-or-later
#include "filehead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bytes/systempath.h"

// Reads a regular file's start into a byte array, cut to what was really there.
QByteArray fileHead(const QString& path, int bytes)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat check then turns it
    // away.
    const int fd = ::open(pathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray head;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        head.resize(bytes);
        qsizetype got = 0;
        while (got < bytes) {
            const ssize_t n = ::read(fd, head.data() + got, static_cast<size_t>(bytes - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        // A failed read keeps the bytes got before it.
        head.resize(got);
    }
    ::close(fd);
    return head;
}
