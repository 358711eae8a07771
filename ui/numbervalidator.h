#pragma once

#include <QIntValidator>

// Whole milliseconds in a range. A field left empty or with only a sign reads 0 when its editing
// finishes; a number beyond the range is held to it.
class NumberValidator : public QIntValidator {
    Q_OBJECT

public:
    NumberValidator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {}

    void fixup(QString& input) const override;
};
