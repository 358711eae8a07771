// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/descriptorpath.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "bytes/systempath.h"

namespace {

// The folder of a path with every link in it resolved, or an empty text.
QString resolvedFolder(const QString& path)
{
    char* resolved = ::realpath(pathBytes(folderOf(path)).constData(), nullptr);
    if (!resolved) return {};
    const QString folder = pathFromBytes(resolved);
    std::free(resolved);
    return folder;
}

}  // namespace

int descriptorNamedBy(const QString& path)
{
    const QString ownDescriptors = QStringLiteral("/proc/%1/fd").arg(::getpid());
    QString current = path;
    // Each step follows one link of the last name; as many as the system itself follows.
    for (int step = 0; step < 40; ++step) {
        if (resolvedFolder(current) == ownDescriptors) {
            bool number = false;
            const int fd = QFileInfo(current).fileName().toInt(&number);
            return number && fd >= 0 ? fd : -1;
        }
        struct stat st {};
        const QByteArray name = pathBytes(current);
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target - 1);
        if (length <= 0) return -1;
        const QString next = pathFromBytes(QByteArray(target, static_cast<qsizetype>(length)));
        // A relative target is read from the link's folder.
        if (!next.startsWith(QLatin1Char('/'))) {
            const QString folder = folderOf(current);
            current = folder.endsWith(QLatin1Char('/')) ? folder + next : folder + QLatin1Char('/') + next;
        } else {
            current = next;
        }
    }
    return -1;
}
