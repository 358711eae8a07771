#include "filefilters.h"

#include <QCoreApplication>
#include <QStringList>

#include <array>

namespace {

struct FileKind {
    const char* name;
    const char* patterns;
};

const std::array<FileKind, 5> kinds = {{
    {QT_TRANSLATE_NOOP("Halvora", "wave files"), "*.wav"},
    {QT_TRANSLATE_NOOP("Halvora", "mpeg1 files"), "*.mpa *.mp2 *.mp3"},
    {QT_TRANSLATE_NOOP("Halvora", "dolby files"), "*.ac3"},
    {QT_TRANSLATE_NOOP("Halvora", "eac3 files"), "*.eac3 *.ddp *.ec3 *.dd+"},
    {QT_TRANSLATE_NOOP("Halvora", "dts files"), "*.dts"},
}};

QString filter(const FileKind& kind)
{
    return QStringLiteral("%1 (%2)").arg(QCoreApplication::translate("Halvora", kind.name),
                                         QLatin1String(kind.patterns));
}

QString allFiles()
{
    return QCoreApplication::translate("Halvora", "All Files (*)");
}

}  // namespace

QString inputFileFilter()
{
    QStringList patterns, filters;
    for (const FileKind& kind : kinds) {
        patterns << QLatin1String(kind.patterns);
        filters << filter(kind);
    }
    filters.prepend(QCoreApplication::translate("Halvora", "All supported files (%1)").arg(patterns.join(' ')));
    filters << allFiles();
    return filters.join(QStringLiteral(";;"));
}

QString outputFileFilter(const QString& extension)
{
    const QString pattern = QStringLiteral("*.") + extension.toLower();
    for (const FileKind& kind : kinds)
        if (QString::fromLatin1(kind.patterns).split(' ').contains(pattern))
            return filter(kind) + QStringLiteral(";;") + allFiles();
    return allFiles();
}
