#pragma once

#include <QString>
#include <QtGlobal>

class OutputStream;

// The processing section of a run's log: plain lines, events about a frame ("Time ...; Frame#= N."
// first) with the run's error count, and the limit after which the log falls silent.
class RunLog {
public:
    // After this many events the log says so once and takes no more lines until resumed.
    static constexpr qint32 errorLimit = 100;

    explicit RunLog(OutputStream& logOutput) : output(logOutput) {}

    // How long a frame lasts, for the times of events.
    void setFrameDuration(double ms) { frameDuration = ms; }

    // A line, unless the log has fallen silent.
    void line(const QString& text);
    // An event about the frame at `position` (0-based): counted, and logged with its time and
    // number; `text` follows the prefix as it stands.
    void event(qint64 position, const QString& text);
    // The prefix of an event line: "Time hh:mm:ss.mmm; Frame#= N."
    QString framePrefix(qint64 position) const;

    // Falls silent once more than errorLimit events were counted.
    void checkErrorLimit();
    // Takes lines again (for the closing lines of a run).
    void resume() { stopped = false; }

    qint32 errorCount() const { return errors; }

private:
    OutputStream& output;
    double frameDuration = 0;
    qint32 errors = 0;
    bool stopped = false;
};
