// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace rawfiles {

std::set<QByteArray> listing(const QByteArray& folder)
{
    std::set<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(d);
    }
    return names;
}

QByteArray readBytes(const QByteArray& path)
{
    QByteArray bytes;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char block[65536];
    // A read may give fewer bytes than the block holds, so only n are appended; 0 at the end of
    // the file or -1 on an error stops the loop.
    for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<qsizetype>(n));
    ::close(fd);
    return bytes;
}

bool writeBytes(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // One write takes the whole content: a short count or -1 differs from the size and counts as
    // failure.
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    // The close comes first in the test, so the descriptor is released even after a failed write.
    return ::close(fd) == 0 && written;
}

}  // namespace rawfiles
