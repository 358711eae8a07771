// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <type_traits>

#include "values/runresult.h"

class OutputStream;

// The processing section of a run's log: its heading, plain lines, events about a frame ("Time
// ...; Frame#= N." first), the limit after which the log falls silent, and the closing lines with
// the run's counts. It keeps what the run counted: the events by kind, and what the loops add
// (frames written, silence, frames left out), which the run hands back in its result.
class RunLog {
public:
    // After this many events the log says so once and takes no more lines until resumed.
    static constexpr qint32 errorLimit = 100;

    explicit RunLog(OutputStream& logOutput) : output(logOutput) {}

    // How long a frame lasts, for the times of events.
    void setFrameDuration(double ms) { frameDuration = ms; }

    // The heading of the processing section, before the processor's first line.
    void heading();
    // The closing lines after the processor's last: what was written and how many events were
    // counted. The log takes lines again for them.
    void closing();

    // A line, unless the log has fallen silent.
    void line(const QString& text);
    // An event of `kind` about the frame at `position` (0-based): counted, and logged with its
    // time and number; `text` follows the prefix as it stands.
    void event(RunEvent kind, qint64 position, const QString& text);
    // The same with the text made by `makeText()` only when the line is written: once the log has
    // fallen silent an event costs its count alone (a damaged stream has one in every frame).
    template <typename MakeText, typename = std::enable_if_t<std::is_invocable_r_v<QString, MakeText>>>
    void event(RunEvent kind, qint64 position, MakeText&& makeText)
    {
        tally.add(kind);
        if (!stopped) line(framePrefix(position) + makeText());
    }
    // Whether a line would be written now.
    bool writing() const { return !stopped; }
    // The prefix of an event line: "Time hh:mm:ss.mmm; Frame#= N."
    QString framePrefix(qint64 position) const;

    // Falls silent once more than errorLimit events were counted.
    void checkErrorLimit();
    // Takes lines again (for the closing lines of a run).
    void resume() { stopped = false; }

    qint64 errorCount() const { return tally.errors(); }
    // What the run counted so far; the loops add to it.
    RunCounts& counts() { return tally; }
    const RunCounts& counts() const { return tally; }

private:
    OutputStream& output;
    double frameDuration = 0;
    RunCounts tally;
    bool stopped = false;
};
