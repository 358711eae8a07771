// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

// How a millisecond field's text reads: digits, a leading minus where the field takes negative
// values and, where it takes fractions, one decimal point (".", or the locale's decimal comma).
// A fraction is rounded to the nearest millisecond, half away from zero, as a file name's delay
// is. Group separators, letters and anything else are no part of a number here.
struct MsField {
    bool negative = false;   // a leading minus is allowed
    bool fractions = false;  // a decimal point is allowed
    qint64 largest = 0;      // the largest magnitude the field takes

    enum class Form { Number, Partial, Refused };
    struct Reading {
        Form form = Form::Refused;
        qint64 value = 0;  // of a Number, rounded; beyond `largest` when Partial for that reason
    };
    // Partial: empty, a sign or a point alone, or a number beyond the range; what is typed on the
    // way to a number.
    Reading read(const QString& text, const QLocale& locale) const;
    // The value the text stands for once its editing is done: 0 for a partial text, a number
    // beyond the range held to it.
    qint64 valueOf(const QString& text, const QLocale& locale) const;
};
