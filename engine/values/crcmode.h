// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// How frames with a bad CRC word are handled.
enum class CrcMode { Ignored, Fixed, Silenced, Skipped };

// The mode as the log and the window name it: "IGNORED", "FIXED", "SILENCED", "SKIPPED".
inline QString crcModeText(CrcMode mode)
{
    switch (mode) {
        case CrcMode::Fixed:
            return QStringLiteral("FIXED");
        case CrcMode::Silenced:
            return QStringLiteral("SILENCED");
        case CrcMode::Skipped:
            return QStringLiteral("SKIPPED");
        case CrcMode::Ignored:
            break;
    }
    return QStringLiteral("IGNORED");
}
