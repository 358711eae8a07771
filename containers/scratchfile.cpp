// SPDX-License-Identifier: GPL-3.0-or-later
#include "scratchfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "bytes/systempath.h"

ScratchFile::~ScratchFile()
{
    if (fd >= 0) ::close(fd);
}

bool ScratchFile::create(const QString& folder)
{
    const QByteArray where = pathBytes(folder.isEmpty() ? QStringLiteral(".") : folder);
    fd = ::open(where.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return true;
    // A file system without unnamed files: a hidden name, taken away at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    QByteArray name = where + "/.halvora-track-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    ::unlink(name.constData());
    return true;
}
