// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

// Truncates toward zero; values beyond the 64-bit range (or NaN, from a zero frame duration)
// saturate instead of being undefined.
inline qint64 truncToInt64(double v)
{
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (v <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}
