// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

#include "values/crcmode.h"

// Lets GoogleTest print Qt strings in its failure messages.
inline std::ostream& operator<<(std::ostream& os, const QString& s)
{
    return os << s.toStdString();
}
inline std::ostream& operator<<(std::ostream& os, const QStringList& l)
{
    // The separator closes one quote and opens the next, so each item stands in its own quotes: a
    // and b print as ["a", "b"]. An empty list prints [""], just as a list of one empty string.
    return os << "[\"" << l.join(QStringLiteral("\", \"")).toStdString() << "\"]";
}
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << s;
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << l;
}
inline std::ostream& operator<<(std::ostream& os, CrcMode m)
{
    return os << crcModeText(m);
}
