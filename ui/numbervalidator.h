// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

#include "msfield.h"

// A millisecond field's validator: the keys that cannot lead to a number are refused (letters,
// group separators); a field left empty or with only a sign reads 0 when its editing finishes, a
// number beyond the range is held to it, and a fraction is rounded. The window reads the field
// through value(), so that what the field shows, the target and the run are one reading.
class NumberValidator : public QValidator {
    Q_OBJECT

public:
    NumberValidator(MsField reading, QObject* parent) : QValidator(parent), field(reading) {}

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
    // The whole milliseconds the text stands for.
    int value(const QString& text) const;
    // The text a field shows for what it stands for.
    QString normalised(const QString& text) const { return QString::number(value(text)); }

private:
    MsField field;
};
