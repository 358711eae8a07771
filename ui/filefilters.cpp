// SPDX-License-Identifier: GPL-3.0-or-later
#include "filefilters.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

#include "formats/formats.h"

namespace {

// The dialogs' name for each format, in the order they list the formats. A format of the table
// that is not named here follows the others as "<its name> files".
struct KindName {
    FormatId format;
    const char* name;
};

const std::array<KindName, 6> kindNames = {{
    {FormatId::Wav, QT_TRANSLATE_NOOP("Halvora", "wave files")},
    {FormatId::Mpa, QT_TRANSLATE_NOOP("Halvora", "mpeg1 files")},
    {FormatId::Ac3, QT_TRANSLATE_NOOP("Halvora", "dolby files")},
    {FormatId::Eac3, QT_TRANSLATE_NOOP("Halvora", "eac3 files")},
    {FormatId::Dts, QT_TRANSLATE_NOOP("Halvora", "dts files")},
    {FormatId::Aac, QT_TRANSLATE_NOOP("Halvora", "aac files")},
}};

// The extensions of the containers whose tracks Halvora takes out: Matroska and WebM, MP4 and
// QuickTime, MPEG transport and program streams.
inline constexpr std::array<const char*, 13> containerExtensions = {
    "mkv", "mka", "webm", "mp4", "m4a", "m4v", "mov", "ts", "m2ts", "mts", "vob", "mpg", "mpeg",
};

QString tr(const char* text)
{
    return QCoreApplication::translate("Halvora", text);
}

QString kindName(const StreamFormat& format)
{
    for (const KindName& kind : kindNames)
        if (kind.format == format.id) return tr(kind.name);
    return tr("%1 files").arg(QLatin1String(format.name));
}

// An extension as the dialog's patterns, in lower and in upper case: some platforms' dialogs (GTK's)
// match case-sensitively, and "SONG.AC3" is as much a stream as "song.ac3".
void addPatterns(QStringList& list, const char* extension)
{
    const QString lower = QStringLiteral("*.") + QLatin1String(extension);
    list << lower;
    if (lower.toUpper() != lower) list << lower.toUpper();
}

// The format's extensions as the dialog's patterns: "*.mpa *.MPA *.mp2 *.MP2 *.mp3 *.MP3".
QString patterns(const StreamFormat& format)
{
    QStringList list;
    for (const char* extension : format.extensions)
        if (extension) addPatterns(list, extension);
    return list.join(QLatin1Char(' '));
}

QString filter(const StreamFormat& format)
{
    return QStringLiteral("%1 (%2)").arg(kindName(format), patterns(format));
}

// The table's formats in the dialogs' order.
std::vector<const StreamFormat*> dialogOrder()
{
    std::vector<const StreamFormat*> formats;
    for (const KindName& kind : kindNames)
        if (const StreamFormat* format = formatById(kind.format)) formats.push_back(format);
    for (const StreamFormat& format : streamFormats())
        if (std::find(formats.begin(), formats.end(), &format) == formats.end()) formats.push_back(&format);
    return formats;
}

QString containerPatterns()
{
    QStringList list;
    for (const char* extension : containerExtensions) addPatterns(list, extension);
    return list.join(QLatin1Char(' '));
}

QString allFiles()
{
    return tr("All Files (*)");
}

}  // namespace

QString inputFileFilter()
{
    QStringList all, filters;
    for (const StreamFormat* format : dialogOrder()) {
        all << patterns(*format);
        filters << filter(*format);
    }
    all << containerPatterns();
    filters << tr("container files (%1)").arg(containerPatterns());
    filters.prepend(tr("All supported files (%1)").arg(all.join(QLatin1Char(' '))));
    filters << allFiles();
    return filters.join(QStringLiteral(";;"));
}

bool isContainerExtension(const QString& extension)
{
    return std::any_of(containerExtensions.begin(), containerExtensions.end(),
                       [&](const char* e) { return extension.compare(QLatin1String(e), Qt::CaseInsensitive) == 0; });
}

QString outputFileFilter(const QString& extension)
{
    const StreamFormat* format = formatForExtension(extension);
    return format ? filter(*format) + QStringLiteral(";;") + allFiles() : allFiles();
}
