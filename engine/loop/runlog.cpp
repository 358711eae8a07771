// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/runlog.h"

#include "bytes/streams.h"
#include "bytes/systempath.h"
#include "values/numbers.h"
#include "values/timetext.h"

void RunLog::heading()
{
    line(QStringLiteral("====== PROCESSING LOG ======================"));
}

void RunLog::closing()
{
    resume();
    const bool samples = tally.unit == RunCounts::Unit::SampleFrames;
    line((samples ? QStringLiteral("Number of written samples = %1") : QStringLiteral("Number of written frames = %1"))
             .arg(tally.written));
    line(QStringLiteral("Number of Errors= %1").arg(errorCount()));
}

void RunLog::line(const QString& text)
{
    if (stopped) return;
    // A path in a line shows its bytes that are not UTF-8 escaped.
    output.write(displayPath(text).toUtf8() + '\n');
}

QString RunLog::framePrefix(qint64 position) const
{
    // Frame times in the log are 32-bit milliseconds; frame numbers count from 1.
    const auto ms = static_cast<qint32>(truncToInt64(static_cast<double>(position) * frameDuration));
    return QStringLiteral("Time %1; Frame#= %2.").arg(timeText(ms)).arg(position + 1);
}

void RunLog::event(RunEvent kind, qint64 position, const QString& text)
{
    tally.add(kind);
    if (!stopped) line(framePrefix(position) + text);
}

void RunLog::checkErrorLimit()
{
    if (!stopped && errorCount() > errorLimit) {
        line(QStringLiteral("Too Many Errors. Stop Logging."));
        stopped = true;
    }
}
