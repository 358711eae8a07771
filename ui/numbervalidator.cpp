#include "numbervalidator.h"

#include <algorithm>

void NumberValidator::fixup(QString& input) const
{
    bool ok = false;
    const qlonglong value = input.trimmed().toLongLong(&ok);
    input = QString::number(ok ? std::clamp<qlonglong>(value, bottom(), top()) : 0);
}
