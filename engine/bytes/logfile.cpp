// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bytes/descriptorpath.h"
#include "bytes/stickyfolder.h"
#include "bytes/systempath.h"

// Opens a log in up to two tries: the first creates or empties the file but refuses a link as the
// last name, and the second, made only when that link leads to a character device or a pipe,
// follows it and neither creates nor empties anything.
int openLogFile(const QString& path)
{
    // The caller can close this copy and the original descriptor stays open.
    if (const int named = descriptorNamedBy(path); named >= 0) return ::fcntl(named, F_DUPFD_CLOEXEC, 0);
    if (!stickyOverwriteRefusal(path).isEmpty()) {
        errno = EACCES;
        return -1;
    }
    const QByteArray name = pathBytes(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != ELOOP) return fd;
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        errno = ELOOP;
        return -1;
    }
    const int device = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (device < 0) return -1;
    // Checked on what was opened: the link may have been changed meanwhile.
    if (::fstat(device, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
        ::close(device);
        // Set after close(), which may change errno itself.
        errno = ELOOP;
        return -1;
    }
    return device;
}

bool folderTakesNoFiles(int errorNumber)
{
    return errorNumber == EACCES || errorNumber == EPERM || errorNumber == EROFS;
}
