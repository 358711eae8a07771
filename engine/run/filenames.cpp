// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/filenames.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/formats.h"
#include "values/settings.h"

namespace {

QString withoutExtension(const QString& path)
{
    // Only a dot in the file name counts, not one in a folder name.
    const auto slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const auto dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.left(dot) : path;
}

}  // namespace

QString defaultLogPath(const QString& inputPath)
{
    return withoutExtension(inputPath) + QStringLiteral("_log.txt");
}

QString suggestedOutputPath(const QString& inputPath)
{
    return withoutExtension(inputPath) + QStringLiteral("_fixed.") + extensionOf(inputPath);
}

QString delayTextFromFileName(const QString& path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    const auto word = name.indexOf(QLatin1String("delay"));
    if (word < 0) return {};
    const auto start = word + 6;  // the character after "delay" is skipped
    if (start > name.size()) return {};
    const auto end = name.indexOf(QLatin1String("ms"), start);
    return end < 0 ? name.mid(start) : name.mid(start, end - start);
}

bool FileNameDelay::taken() const
{
    return number && value >= -longestSettingMs && value <= longestSettingMs;
}

FileNameDelay fileNameDelay(const QString& path)
{
    FileNameDelay delay;
    delay.text = delayTextFromFileName(path);
    // A decimal number, a fraction rounded to the nearest millisecond; too many digits for any
    // integer is still a number, and far out of range.
    static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)\\s*$"));
    if (!decimal.match(delay.text).hasMatch()) return delay;
    delay.number = true;
    const double value = std::round(delay.text.trimmed().toDouble());
    constexpr double largest = 9.0e18;
    delay.value = value > largest    ? std::numeric_limits<qint64>::max()
                  : value < -largest ? std::numeric_limits<qint64>::min()
                                     : static_cast<qint64>(value);
    return delay;
}

int delayFromFileName(const QString& path)
{
    const FileNameDelay delay = fileNameDelay(path);
    return delay.taken() ? static_cast<int>(delay.value) : 0;
}
