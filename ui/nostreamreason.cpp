#include "nostreamreason.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstring>

#include "bytes/systempath.h"
#include "filefilters.h"
#include "formats/formats.h"

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Halvora", text);
}

// The extensions Halvora reads, in the format table's order: ".ac3, .eac3, ... and .wav".
QString extensionsRead()
{
    QStringList list;
    for (const StreamFormat& format : streamFormats())
        for (const char* extension : format.extensions)
            if (extension) list << QLatin1Char('.') + QLatin1String(extension);
    const QString last = list.takeLast();
    return tr("%1 and %2").arg(list.join(QStringLiteral(", ")), last);
}

}  // namespace

QString noStreamReason(const QString& path, Analysis::Outcome outcome, const QString& problem)
{
    if (isFolder(path)) return tr("This is a folder, not a file.");
    if (outcome == Analysis::Outcome::Unreadable) {
        if (const int error = readingError(path); error != 0)
            return tr("The file cannot be read: %1.").arg(QString::fromLocal8Bit(std::strerror(error)));
        return tr("The file cannot be read.");
    }
    const QString extension = QFileInfo(path).suffix();
    // Containers are told by their content: this one's did not say so.
    if (isContainerExtension(extension))
        return tr("The file is named as a .%1 container, but its content is no container Halvora opens.")
            .arg(extension);
    if (!formatForExtension(extension))
        return extension.isEmpty() ? tr("The file name has no extension; Halvora takes the format from it.")
                                   : tr("Halvora reads no .%1 files (it reads %2).").arg(extension, extensionsRead());
    if (!problem.isEmpty()) return tr("No usable stream: %1.").arg(problem);
    return tr("No %1 stream found in this file.").arg(extension.toUpper());
}
