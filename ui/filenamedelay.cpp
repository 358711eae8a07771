/*
 * Reads a file name's delay strictly, then rounds and bounds it.
 */
#include "filenamedelay.h"

#include <QRegularExpression>

#include <cmath>

#include "filenames.h"

std::optional<int> fileNameDelay(const QString& path)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
    const QString text = delayTextFromFileName(path).trimmed();
    if (!number.match(text).hasMatch()) return std::nullopt;
    const double value = std::round(text.toDouble());
    // Checked before the cast, which is undefined beyond int's range.
    if (std::fabs(value) > 99999999.0) return std::nullopt;
    return static_cast<int>(value);
}
