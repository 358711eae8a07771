// SPDX-License-Identifier: GPL-3.0-or-later
#include "values/timetext.h"

// Splits the milliseconds by division and remainder into zero-padded fields: 3723004 gives
// "01:02:03.004".
QString timeText(qint64 t)
{
    return QStringLiteral("%1:%2:%3.%4")
        .arg(t / 3600000, 2, 10, QLatin1Char('0'))
        .arg((t % 3600000) / 60000, 2, 10, QLatin1Char('0'))
        .arg((t % 60000) / 1000, 2, 10, QLatin1Char('0'))
        .arg(t % 1000, 3, 10, QLatin1Char('0'));
}
