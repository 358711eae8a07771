// SPDX-License-Identifier: GPL-3.0-or-later
#include "numbervalidator.h"

QValidator::State NumberValidator::validate(QString& input, int&) const
{
    const MsField::Reading reading = field.read(input, locale());
    // A number that rounds differently than it reads (40.5) is finished by fixup, which shows
    // the millisecond the run uses.
    switch (reading.form) {
        case MsField::Form::Number:
            return QString::number(reading.value) == input ? Acceptable : Intermediate;
        case MsField::Form::Partial:
            return Intermediate;
        case MsField::Form::Refused:
            break;
    }
    return Invalid;
}

void NumberValidator::fixup(QString& input) const
{
    input = normalised(input);
}

int NumberValidator::value(const QString& text) const
{
    return static_cast<int>(field.valueOf(text, locale()));
}
