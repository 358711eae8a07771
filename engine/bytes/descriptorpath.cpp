#include "bytes/descriptorpath.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

// The folder of a path with every link in it resolved, or an empty text.
QString resolvedFolder(const QString& path)
{
    char* resolved = ::realpath(QFileInfo(path).absolutePath().toUtf8().constData(), nullptr);
    if (!resolved) return {};
    const QString folder = QString::fromUtf8(resolved);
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
        if (::lstat(current.toUtf8().constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.toUtf8().constData(), target, sizeof target - 1);
        if (length <= 0) return -1;
        const QString next = QString::fromUtf8(target, static_cast<int>(length));
        current = QDir::isAbsolutePath(next) ? next : QFileInfo(current).absoluteDir().filePath(next);
    }
    return -1;
}
