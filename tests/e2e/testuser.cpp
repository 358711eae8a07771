// SPDX-License-Identifier: GPL-3.0-or-later
#include "testuser.h"

#include <pwd.h>
#include <unistd.h>

#include "oracle.h"

namespace {

// Gives tests a way to run commands without root's rights. testUser settles once per program which
// user that is, and asTestUser puts the setpriv call in front of a command when the tests run as
// root. Root's supplementary groups are dropped with the ids, as they could still grant access.
QStringList throughSetpriv(uid_t uid, gid_t gid, const QStringList& command)
{
    return QStringList{"setpriv", "--reuid", QString::number(uid), "--regid", QString::number(gid), "--clear-groups"} +
           command;
}

}  // namespace

const TestUser& testUser()
{
    static const TestUser user = [] {
        TestUser u;
        u.asRoot = ::geteuid() == 0;
        if (!u.asRoot) {
            u.available = true;
            u.uid = ::geteuid();
            u.gid = ::getegid();
            return u;
        }
        const char* name = "halvora-test";
        if (!::getpwnam(name))
            runProgram("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
        // This second lookup decides, whatever useradd returned.
        const passwd* entry = ::getpwnam(name);
        if (!entry) {
            u.why = "no user halvora-test could be created (useradd)";
            return u;
        }
        u.uid = entry->pw_uid;
        u.gid = entry->pw_gid;
        // Calls throughSetpriv directly: asTestUser would enter testUser again while its static is
        // still being initialised.
        const QStringList version = throughSetpriv(u.uid, u.gid, {HALVORA_CLI, "--version"});
        const Process run = runProgram(version.first(), version.mid(1));
        if (run.exitCode != 0) {
            u.why = "halvora-test cannot run " HALVORA_CLI " through setpriv (" + QString::fromUtf8(run.err).trimmed() +
                    ")";
            return u;
        }
        u.available = true;
        return u;
    }();
    return user;
}

QStringList asTestUser(const QStringList& command)
{
    const TestUser& u = testUser();
    // With no user available under root, the command comes back unchanged and would run as root,
    // so callers check `available` first.
    if (!u.asRoot || !u.available) return command;
    return throughSetpriv(u.uid, u.gid, command);
}

QStringList cliAsTestUser(const QStringList& arguments)
{
    return asTestUser(QStringList{HALVORA_CLI} + arguments);
}
