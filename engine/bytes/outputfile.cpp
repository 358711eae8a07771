// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/outputfile.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "bytes/descriptorpath.h"
#include "bytes/stickyfolder.h"
#include "bytes/systempath.h"

namespace {

// The temporary files of the runs under way (several when inputs run side by side), where a
// signal handler can reach them without taking a lock or allocating. A slot is free, being
// filled by its run, or holds a path to remove.
enum SlotState { slotFree, slotFilling, slotHeld };
constexpr int pendingSlots = 64;
struct PendingSlot {
    std::atomic<int> state{slotFree};
    char path[4096];
};
PendingSlot pending[pendingSlots];

// The slot the path is kept in, or -1 (all slots taken, or a path too long: a signal then leaves
// that temporary file, which a later run of the same output removes).
int registerTemporary(const QByteArray& path)
{
    if (path.size() >= static_cast<qsizetype>(sizeof pending[0].path)) return -1;
    for (int i = 0; i < pendingSlots; ++i) {
        int expected = slotFree;
        if (!pending[i].state.compare_exchange_strong(expected, slotFilling)) continue;
        std::memcpy(pending[i].path, path.constData(), static_cast<size_t>(path.size()) + 1);
        pending[i].state.store(slotHeld, std::memory_order_release);
        return i;
    }
    return -1;
}

void unregisterTemporary(int& slot)
{
    if (slot >= 0) pending[slot].state.store(slotFree, std::memory_order_release);
    slot = -1;
}

bool isDevice(mode_t mode)
{
    return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

QByteArray encoded(const QString& path)
{
    return pathBytes(path);
}

// The longest part of an output's file name that its hidden name keeps.
constexpr qsizetype keptNameBytes = 200;

// The hidden name of an output, up to its owner and random part: ".NAME.halvora-" beside it. The
// name is shortened so that the whole temporary name fits a file name.
QString temporaryPrefix(const QString& path)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    while (encoded(name).size() > keptNameBytes) {
        // A character written as two halves goes as a whole.
        const bool pair = name.size() > 1 && name.back().isLowSurrogate() && name.at(name.size() - 2).isHighSurrogate();
        name.chop(pair ? 2 : 1);
    }
    return info.dir().filePath(QLatin1Char('.') + name + QStringLiteral(".halvora-"));
}

constexpr int randomLetters = 6;
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The id of the process that wrote a temporary file named `prefix` + "PID-XXXXXX", or -1 when the
// name is not one of those.
pid_t ownerOf(const QByteArray& name, const QByteArray& prefix)
{
    if (!name.startsWith(prefix)) return -1;
    const QByteArray rest = name.mid(prefix.size());
    const auto dash = rest.indexOf('-');
    if (dash < 1 || dash > 9 || rest.size() - dash - 1 != randomLetters) return -1;
    for (const char c : rest.mid(dash + 1))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return -1;
    pid_t pid = 0;
    for (const char c : rest.left(dash)) {
        if (c < '0' || c > '9') return -1;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 ? pid : -1;
}

// Whether a process may still be writing the file: its process (or one under the same id) lives,
// or someone holds it locked (a process this one cannot see, in another container or on another
// machine of a network file system).
bool mayBeInUse(int folder, const char* name, pid_t owner)
{
    if (::kill(owner, 0) == 0 || errno != ESRCH) return true;
    int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) fd = ::openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

}  // namespace

void removeTemporaryOutput()
{
    for (PendingSlot& slot : pending)
        if (slot.state.load(std::memory_order_acquire) == slotHeld) ::unlink(slot.path);
}

QString OutputFile::refusal(const QString& path)
{
    if (descriptorNamedBy(path) >= 0) return {};
    struct stat st {};
    if (::stat(encoded(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return QStringLiteral("the output %1 is a folder").arg(path);
        if (S_ISBLK(st.st_mode))
            return QStringLiteral("the output %1 is a disk device; Halvora writes no disks").arg(path);
        // A device or a pipe is written where it is; nothing is renamed over it.
        if (isDevice(st.st_mode)) return {};
        struct stat link {};
        const bool replacesLink = ::lstat(encoded(path).constData(), &link) == 0 && S_ISLNK(link.st_mode);
        // A file that may not be written stays as it is, as it would for a plain create.
        if (S_ISREG(st.st_mode) && !replacesLink && ::access(encoded(path).constData(), W_OK) != 0)
            return QStringLiteral("the output %1 is write-protected").arg(path);
    }
    // The finished output is renamed over whatever stands at the path (a file, a link).
    return stickyReplaceRefusal(path, QStringLiteral("the output"));
}

QString OutputFile::temporaryPath(const QString& path)
{
    thread_local std::mt19937 random(std::random_device{}());
    QString name = temporaryPrefix(path) + QString::number(::getpid()) + QLatin1Char('-');
    for (int i = 0; i < randomLetters; ++i) name += QLatin1Char(letters[random() % (sizeof letters - 1)]);
    return name;
}

QStringList OutputFile::removeLeftovers(const QString& path)
{
    QStringList removed;
    // A shortened name no longer tells which output a hidden file is of: another output whose
    // name starts with the same bytes has the same prefix. Such leftovers are not removed.
    if (encoded(QFileInfo(path).fileName()).size() > keptNameBytes) return removed;
    const QString prefixPath = temporaryPrefix(path);
    const QFileInfo prefixInfo(prefixPath);
    const QString folderPath = prefixInfo.path();
    const QByteArray prefix = encoded(prefixInfo.fileName());
    DIR* folder = ::opendir(encoded(folderPath).constData());
    if (!folder) return removed;
    const int folderFd = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray name(entry->d_name);
        const pid_t owner = ownerOf(name, prefix);
        if (owner < 0) continue;
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || mayBeInUse(folderFd, entry->d_name, owner))
            continue;
        // Named as the output is: beside it, in the folder its path gives.
        if (::unlinkat(folderFd, entry->d_name, 0) == 0)
            removed << path.left(path.lastIndexOf(QLatin1Char('/')) + 1) + pathFromBytes(name);
    }
    ::closedir(folder);
    return removed;
}

bool OutputFile::writesDirectly(const QString& path)
{
    struct stat st {};
    return descriptorNamedBy(path) >= 0 || (::stat(encoded(path).constData(), &st) == 0 && isDevice(st.st_mode));
}

bool OutputFile::open(const QString& outputPath, const std::atomic<bool>& abortFlag)
{
    discard();
    path = outputPath;
    // A descriptor already open (standard output) is written where it stands, not reopened.
    if (const int named = descriptorNamedBy(path); named >= 0) {
        fd = ::fcntl(named, F_DUPFD_CLOEXEC, 0);
        isDirect = fd >= 0;
        return isDirect;
    }
    if (writesDirectly(path)) {
        for (;;) {
            fd = ::open(encoded(path).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0 || errno != EINTR || abortFlag) break;
        }
        if (fd < 0) return false;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && isDevice(st.st_mode)) {
            isDirect = true;
            return true;
        }
        // It became a regular file meanwhile: that one is not written over either.
        close();
    }

    // The file being replaced lends its permissions, as it would keep them when written over.
    struct stat old {};
    const bool replacing = ::lstat(encoded(path).constData(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = temporaryPath(path);
        const QByteArray bytes = encoded(name);
        fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        temporary = name;
        pendingSlot = registerTemporary(bytes);
        if (replacing) ::fchmod(fd, old.st_mode & 0777);
        // Held while the descriptor is open, so that a later run sees the file in use whatever
        // the id in its name means where it looks. A file system without locks is written as
        // without.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &lock);
        return true;
    }
    errno = EEXIST;
    return false;
}

void OutputFile::reserve(qint64 bytes)
{
    if (fd < 0 || isDirect) return;
    cutAtClose = true;
    if (bytes <= 0) return;
    // The room set aside is the file's size for now: writes within it cost less than writes that
    // make the file longer. close() cuts the file where the writing ended.
    reserved = ::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) == 0;
}

int OutputFile::close()
{
    if (fd < 0) return 0;
    int error = 0;
    if (cutAtClose) {
        // The output's bytes end where the writing stopped (the writes go one after another); a
        // file that cannot be cut there would end in zeros, or in what the input's reading
        // threads wrote ahead of a run that then wrote otherwise, and fails.
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        if (end < 0 || ::ftruncate(fd, end) != 0) error = errno != 0 ? errno : EIO;
        reserved = false;
        cutAtClose = false;
    }
    const int result = ::close(fd);
    fd = -1;
    if (error != 0) return error;
    return result == 0 ? 0 : errno;
}

bool OutputFile::commit()
{
    if (temporary.isEmpty()) return true;
    if (::rename(encoded(temporary).constData(), encoded(path).constData()) != 0) return false;
    unregisterTemporary(pendingSlot);
    temporary.clear();
    return true;
}

void OutputFile::discard()
{
    close();
    if (temporary.isEmpty()) return;
    ::unlink(encoded(temporary).constData());
    unregisterTemporary(pendingSlot);
    temporary.clear();
}
