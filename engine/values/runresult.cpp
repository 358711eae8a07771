// SPDX-License-Identifier: GPL-3.0-or-later
#include "values/runresult.h"

#include <array>
#include <numeric>

// Adds up a run's event counters and words byte counts as readable sizes.
qint64 RunCounts::errors() const
{
    // The qint64 start value sets the type of the sum; a plain 0 would add in int.
    return std::accumulate(events.begin(), events.end(), qint64(0));
}

QString sizeText(double bytes)
{
    static constexpr std::array<const char*, 7> units = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    double v = bytes;
    std::size_t unit = 0;
    // 1500 becomes 1.5 kB; the index test stops at EB, the table's last unit.
    while (v >= 1000 && unit + 1 < units.size()) {
        v /= 1000;
        ++unit;
    }
    const QString whole = QString::number(bytes, 'f', 0);
    if (unit == 0) return QStringLiteral("%1 bytes").arg(whole);
    return QStringLiteral("%1 %2 (%3 bytes)").arg(QString::number(v, 'f', 1), QLatin1String(units[unit]), whole);
}
