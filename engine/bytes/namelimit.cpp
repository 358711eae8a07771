// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/namelimit.h"

#include <unistd.h>

#include <climits>

#include "bytes/systempath.h"

NameLimit nameLimitFor(const QString& path)
{
    NameLimit result;
    const QByteArray bytes = pathBytes(path);
    const qint64 nameBytes = bytes.size() - (bytes.lastIndexOf('/') + 1);
    // The folder's file system says what it takes; NAME_MAX when it cannot be asked (a folder
    // that is not there yet, which the create then finds out about).
    const long asked = ::pathconf(pathBytes(folderOf(path)).constData(), _PC_NAME_MAX);
    const qint64 nameLimit = asked > 0 ? asked : NAME_MAX;
    if (nameBytes > nameLimit) {
        result.passed = NameLimit::Passed::FileName;
        result.bytes = nameBytes;
        result.limit = nameLimit;
    } else if (bytes.size() >= PATH_MAX) {
        result.passed = NameLimit::Passed::WholePath;
        result.bytes = bytes.size();
        result.limit = PATH_MAX - 1;
    }
    return result;
}
