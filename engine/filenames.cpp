/*
 * Builds output names from an input path, and reads a start delay out of it, by text search alone;
 * delayFromFileName() parses what delayTextFromFileName() cuts out.
 */
#include "filenames.h"

#include <QFileInfo>

#include <algorithm>

#include "formats.h"

namespace {

QString withoutExtension(const QString& path)
{
    // Only a dot in the file name counts, not one in a folder name.
    const auto slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const auto dot = path.lastIndexOf(QLatin1Char('.'));
    // With neither dot nor slash both positions are -1 and the path stays whole, as does "a.b/c"
    // (dot 1, slash 3).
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
    // A name that ends right after "delay" puts start one past its size.
    if (start > name.size()) return {};
    const auto end = name.indexOf(QLatin1String("ms"), start);
    return end < 0 ? name.mid(start) : name.mid(start, end - start);
}

int delayFromFileName(const QString& path)
{
    bool ok = false;
    const int value = delayTextFromFileName(path).toInt(&ok);
    return ok ? value : 0;
}
