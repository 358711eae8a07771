// SPDX-License-Identifier: GPL-3.0-or-later
#include "summary.h"

#include <QStringList>

#include <cmath>

namespace {

// Turns an input's report into the text lines that close its run. The entry point puts the input's
// name first and lets each run append its own lines to a shared list, which is joined and passed
// through printable() once at the end. A run always gives a delay line; the lines on frames,
// events, output and log follow only where it has a result. The CRC mode selects both the counts
// that are read and the words that describe them.
QString number(double value)
{
    // A whole number is written out in full, where the double overload's default of six
    // significant digits would give 1.23457e+06 for 1234567.
    return QString::number(std::llround(value));
}

// "1 CRC error", "2 CRC errors"
QString counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

const char* crcDone(CrcMode mode)
{
    switch (mode) {
        case CrcMode::Fixed:
            return "fixed";
        case CrcMode::Silenced:
            return "silenced";
        case CrcMode::Skipped:
            return "skipped";
        case CrcMode::Ignored:
            break;
    }
    return "ignored";
}

QString eventsText(const RunCounts& c, CrcMode mode)
{
    QStringList parts;
    // The CRC and damage counts are kept per mode, indexed by the enum's value, so only those of
    // the run's own mode are reported.
    const std::size_t m = static_cast<std::size_t>(mode);
    if (c.crcErrors[m] > 0)
        parts << counted(c.crcErrors[m], "CRC error", "CRC errors") + QStringLiteral(" (%1)").arg(crcDone(mode));
    // Fixed shares the word of Silenced here: a damaged frame is never reported as fixed.
    if (c.damagedFrames[m] > 0)
        parts << counted(c.damagedFrames[m], "damaged frame", "damaged frames") +
                     QStringLiteral(" (%1)").arg(mode == CrcMode::Skipped   ? "skipped"
                                                 : mode == CrcMode::Ignored ? "kept"
                                                                            : "silenced");
    if (c.bytesSkipped > 0) parts << counted(c.bytesSkipped, "byte skipped", "bytes skipped");
    if (c.resyncs() > 0) parts << counted(c.resyncs(), "resynchronisation", "resynchronisations");
    if (c.count(RunEvent::IncompleteFrame) > 0)
        parts << counted(c.count(RunEvent::IncompleteFrame), "incomplete frame", "incomplete frames") +
                     QStringLiteral(" (left out)");
    if (c.count(RunEvent::SyncNotFound) > 0) parts << QStringLiteral("a cut-short end");
    if (c.count(RunEvent::ParametersChanged) > 0)
        parts << counted(c.count(RunEvent::ParametersChanged), "change of parameters", "changes of parameters");
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QStringLiteral(", "));
}

void addRun(QStringList& lines, const StreamRunReport& r)
{
    const QString track = r.track ? QStringLiteral("Track %1 ").arg(*r.track) : QString();
    const QString trackOf = r.track ? QStringLiteral(" (track %1)").arg(*r.track) : QString();
    lines << QStringLiteral("Delay%1: %2 ms at the start, %3; %4 ms at the end")
                 .arg(trackOf)
                 .arg(r.delay.startMs)
                 .arg(delaySourceText(r.delay.source))
                 .arg(r.endDelayMs);
    // Without a result only the delay line above stands.
    if (!r.run) return;
    const RunResult& run = *r.run;
    const RunCounts& c = run.counts;
    const double ms = r.info.frameDuration;
    const QString what =
        c.unit == RunCounts::Unit::SampleFrames ? QStringLiteral("sample frames") : QStringLiteral("frames");
    // A run without a track number gives "Frames", one of track 2 gives "Track 2 frames".
    const QString label = track.isEmpty() ? what.left(1).toUpper() + what.mid(1) : track + what;
    // The figure joins two sources: 3 frames outside the target and 2 in c.dropped print as 5, at
    // 32 ms a frame 160 ms.
    const qint64 dropped = framesOutsideTarget(r.info, r.target) + c.dropped;
    lines << QStringLiteral("%1: %2 written (%3 ms): %4 silent put in (%5 ms), %6 dropped (%7 ms)")
                 .arg(label)
                 .arg(c.written)
                 .arg(number(double(c.written) * ms))
                 .arg(c.silence)
                 .arg(number(double(c.silence) * ms))
                 .arg(dropped)
                 .arg(number(double(dropped) * ms));
    // Rounded to thousandths: 10.66667 becomes 10667 / 1000 and prints as 10.667; a whole 8 prints
    // without decimals.
    lines << QStringLiteral("Not fixed%1: %2 ms of the start delay")
                 .arg(trackOf)
                 .arg(QString::number(std::round(run.notFixedDelay * 1000) / 1000));
    if (r.crcMode) lines << QStringLiteral("Events%1: %2").arg(trackOf, eventsText(c, *r.crcMode));
    lines << QStringLiteral("Output%1: %2").arg(trackOf, run.ok() ? run.outputPath : QStringLiteral("not written"));
    lines << QStringLiteral("Log%1: %2").arg(trackOf, run.logPath.isEmpty() ? QStringLiteral("none") : run.logPath);
}

}  // namespace

const char* crcModeKey(CrcMode mode)
{
    switch (mode) {
        case CrcMode::Fixed:
            return "fix";
        case CrcMode::Silenced:
            return "silence";
        case CrcMode::Skipped:
            return "skip";
        case CrcMode::Ignored:
            break;
    }
    return "ignore";
}

QByteArray summaryLines(const InputReport& report)
{
    QStringList lines{QStringLiteral("Input: ") + report.input};
    for (const StreamRunReport& r : report.runs) addRun(lines, r);
    return printable(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}
