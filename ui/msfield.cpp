// SPDX-License-Identifier: GPL-3.0-or-later
#include "msfield.h"

#include <algorithm>
#include <cmath>

// Turns a field's text into whole milliseconds in two steps. `read()` goes through the characters
// once, sorting the digits into whole and fraction, and tells refused text from text that is
// merely unfinished or out of range. `valueOf()` builds on it and clamps, so that "999" gives 500
// where `largest` is 500.
MsField::Reading MsField::read(const QString& text, const QLocale& locale) const
{
    const QChar comma = locale.decimalPoint().size() == 1 ? locale.decimalPoint().front() : QLatin1Char('.');
    qsizetype i = 0;
    bool minus = false;
    if (i < text.size() && text[i] == QLatin1Char('-')) {
        if (!negative) return {};
        minus = true;
        ++i;
    }
    QString whole, fraction;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            (point ? fraction : whole) += c;
        else if (fractions && !point && (c == QLatin1Char('.') || c == comma))
            point = true;
        else
            return {};
    }
    if (whole.isEmpty() && fraction.isEmpty()) return {Form::Partial, 0};
    // More whole digits than the largest value has can never come back into the range.
    const qsizetype digits = QString::number(largest).size();
    // Leading zeros don't count as digits: with `largest` 500, "0007" reads as 7, while "1000" is
    // refused. The limit also keeps the conversion to `qint64` below in range.
    QString significant = whole;
    while (significant.size() > 1 && significant.front() == QLatin1Char('0')) significant.remove(0, 1);
    if (significant.size() > digits) return {};
    // Rounded before the sign is applied, so "-2.5" becomes -3 just as "2.5" becomes 3.
    const double magnitude = std::round((whole.isEmpty() ? 0.0 : whole.toDouble()) +
                                        (fraction.isEmpty() ? 0.0 : (QStringLiteral("0.") + fraction).toDouble()));
    const auto value = static_cast<qint64>(minus ? -magnitude : magnitude);
    return {std::abs(value) > largest ? Form::Partial : Form::Number, value};
}

qint64 MsField::valueOf(const QString& text, const QLocale& locale) const
{
    const Reading reading = read(text, locale);
    if (reading.form == Form::Refused) return 0;
    return std::clamp(reading.value, negative ? -largest : qint64(0), largest);
}
