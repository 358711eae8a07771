// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// A CLI run held at a known point until release(): its standard error is a pseudo-terminal whose
// output is stopped, as Ctrl-S stops it. The CLI draws its progress bar there once its temporary
// output exists and before it writes the first frame, and that write waits for the terminal; so
// whatever the test does while the run is held (a signal, a change to the input) meets the run at
// that point, however loaded the machine. Unheld, the terminal takes what the program writes.
class HeldRun {
public:
    enum class Start { Held, Unheld };
    // `command`: the program and its arguments.
    explicit HeldRun(const QStringList& command, Start start = Start::Held);
    ~HeldRun();
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    bool started() const;
    // Waits until `ready` holds; false when the run ended first. The test's own time limit is the
    // only one.
    bool waitFor(const std::function<bool()>& ready);
    // The terminal takes output again; its buffer holds far more than a progress bar draws.
    void release();
    bool finished() { return process.waitForFinished(-1); }
    void signal(int number);
    // Whether the program has the file at `path` open.
    bool hasOpen(const QString& path) const;
    // What the run wrote on its standard error so far, read off the terminal.
    QByteArray errorText();

    QProcess process;

private:
    int master = -1;
    int terminal = -1;
};
