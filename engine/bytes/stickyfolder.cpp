// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/stickyfolder.h"

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "bytes/systempath.h"

namespace {

// The entry at a path and the folder holding it, as the system sees them when it replaces the
// entry (the entry itself, not where a symbolic link leads).
struct Placement {
    bool found = false;
    struct stat entry {};
    struct stat folder {};
    QByteArray folderName;
};

Placement placementOf(const QString& path)
{
    Placement p;
    const QByteArray name = pathBytes(path);
    if (name.isEmpty() || ::lstat(name.constData(), &p.entry) != 0) return p;
    const qsizetype slash = name.lastIndexOf('/');
    p.folderName = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.left(slash);
    p.found = ::stat(p.folderName.constData(), &p.folder) == 0;
    return p;
}

// Whether the process holds a capability in its effective set.
bool holdsCapability(unsigned capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective >> (capability % 32) & 1u) != 0;
}

QString folderText(const Placement& p)
{
    return pathFromBytes(p.folderName);
}

}  // namespace

QString stickyReplaceRefusal(const QString& path, const QString& what)
{
    const Placement p = placementOf(path);
    if (!p.found || !(p.folder.st_mode & S_ISVTX)) return {};
    // Files are created and renamed with the effective user's rights.
    const uid_t caller = ::geteuid();
    if (p.entry.st_uid == caller || p.folder.st_uid == caller || holdsCapability(CAP_FOWNER)) return {};
    return QStringLiteral(
               "%1 %2 belongs to another user and lies in the sticky folder %3, where only the file's owner or "
               "the folder's owner may replace it")
        .arg(what, path, folderText(p));
}

QString stickyOverwriteRefusal(const QString& path)
{
    const Placement p = placementOf(path);
    if (!p.found || !S_ISREG(p.entry.st_mode) || !(p.folder.st_mode & S_ISVTX)) return {};
    if (!(p.folder.st_mode & (S_IWOTH | S_IWGRP))) return {};
    if (p.entry.st_uid == ::geteuid() || p.entry.st_uid == p.folder.st_uid) return {};
    return QStringLiteral(
               "it belongs to another user, and in the sticky folder %1 only files of your own or of the "
               "folder's owner are written over")
        .arg(folderText(p));
}
