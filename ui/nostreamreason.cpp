// SPDX-License-Identifier: GPL-3.0-or-later
#include "nostreamreason.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstring>

#include "bytes/systempath.h"
#include "filefilters.h"
#include "formats/formats.h"
#include "formats/lookalikes.h"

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

// The analysis's reason as the window shows it: the window opens containers itself and lists
// their tracks, so the command line's hint for choosing one is left out.
QString windowReason(QString problem)
{
    return problem.remove(QLatin1String(trackHint));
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
    const QString content = windowReason(problem);
    // Containers are told by their content: this one's did not say so.
    if (isContainerExtension(extension)) {
        if (!content.isEmpty()) return tr("The file is named as a .%1 container, but %2.").arg(extension, content);
        return tr("The file is named as a .%1 container, but its content is no container Halvora opens.")
            .arg(extension);
    }
    if (!formatForExtension(extension)) {
        if (extension.isEmpty())
            return content.isEmpty() ? tr("The file name has no extension; Halvora takes the format from it.")
                                     : tr("The file name has no extension: %1.").arg(content);
        return content.isEmpty() ? tr("Halvora reads no .%1 files (it reads %2).").arg(extension, extensionsRead())
                                 : tr("Halvora reads no .%1 files: %2.").arg(extension, content);
    }
    if (!content.isEmpty()) return tr("No usable %1 stream: %2.").arg(extension.toUpper(), content);
    return tr("No %1 stream found in this file.").arg(extension.toUpper());
}

QString unreadableContainerReason(const QString& error)
{
    // A container whose demuxer failed names what it looks like; one that could not be opened
    // at all says why.
    if (error.startsWith(QLatin1String("it looks like ")))
        return windowReason(error).replace(0, 1, QLatin1Char('I')) + QLatin1Char('.');
    return tr("The container cannot be read: %1.").arg(error);
}
