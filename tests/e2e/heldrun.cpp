// SPDX-License-Identifier: GPL-3.0-or-later
#include "heldrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// Runs a program with its standard error on a pseudo-terminal whose output can be stopped, so that
// the program waits at its writes there. The constructor stops the output before it starts the
// process, and release() lets it flow again. Both ends stay open in this object until the
// destructor has released and ended the run.
HeldRun::HeldRun(const QStringList& command, Start start)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || (start == Start::Held && ::tcflow(terminal, TCOOFF) != 0)) return;
    const int errorOut = terminal;
    // Runs in the child before exec. The copy made by dup2 is not close-on-exec, so it survives
    // while the two descriptors above close.
    process.setChildProcessModifier([errorOut] { ::dup2(errorOut, STDERR_FILENO); });
    process.start(command.first(), command.mid(1));
    process.waitForStarted();
}

HeldRun::~HeldRun()
{
    release();
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    }
    if (terminal >= 0) ::close(terminal);
    if (master >= 0) ::close(master);
}

bool HeldRun::started() const
{
    return terminal >= 0 && process.state() == QProcess::Running;
}

bool HeldRun::waitFor(const std::function<bool()>& ready)
{
    // `ready` is asked first, so a condition that already holds gives true even after the run has
    // ended.
    while (!ready()) {
        // The wait also lets the process object see whether the run ended.
        if (process.waitForFinished(5)) return false;
    }
    return true;
}

void HeldRun::release()
{
    if (terminal >= 0) ::tcflow(terminal, TCOON);
}

void HeldRun::signal(int number)
{
    ::kill(static_cast<pid_t>(process.processId()), number);
}

bool HeldRun::hasOpen(const QString& path) const
{
    // The links under /proc name resolved paths, so symbolic links in `path` must be resolved
    // before comparing.
    const QByteArray wanted = QFileInfo(path).canonicalFilePath().toLocal8Bit();
    const QString fds = QStringLiteral("/proc/%1/fd").arg(process.processId());
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target);
        if (n > 0 && QByteArray(target, static_cast<int>(n)) == wanted) return true;
    }
    return false;
}

QByteArray HeldRun::errorText()
{
    QByteArray text;
    if (master < 0) return text;
    char chunk[4096];
    // Without O_NONBLOCK the last read would wait for more: `terminal` is still open here, so no
    // end of file comes. What is read is gone from the terminal, and a second call returns only
    // newer text.
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<int>(n));
    return text;
}
