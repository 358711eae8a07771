// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// A user who is not root, for the cases where permissions matter. When the tests run as root,
// the system user halvora-test is made for them (useradd) and the CLI runs as it through
// setpriv; when that cannot be done, `why` says so and the cases that need it are skipped.
struct TestUser {
    bool asRoot = false;  // the tests run as root
    bool available = false;
    uid_t uid = 0;
    gid_t gid = 0;
    QString why;  // why no such user is available
};
const TestUser& testUser();

// The program and arguments that run `command` (a program and its arguments) as the test user.
QStringList asTestUser(const QStringList& command);
// The same for the CLI with `arguments`.
QStringList cliAsTestUser(const QStringList& arguments);
