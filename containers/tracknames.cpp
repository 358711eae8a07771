// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracknames.h"

namespace {

// The container's path up to its last dot, then the track's part of the name.
QString trackBase(const QString& container, const ContainerTrack& track)
{
    const qsizetype slash = container.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = container.lastIndexOf(QLatin1Char('.'));
    QString base = dot > slash + 1 ? container.left(dot) : container;
    base += QStringLiteral("_track%1").arg(track.index);
    for (const QString& part : {track.language, track.title}) {
        const QString safe = safeNamePart(part);
        if (!safe.isEmpty()) base += QLatin1Char('_') + safe;
    }
    return base;
}

}  // namespace

QString safeNamePart(const QString& text)
{
    // In bytes of the file name, so that two parts and the container's name stay within a name's
    // limit as far as they can.
    constexpr qsizetype longest = 60;
    QString safe;
    bool blank = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // One character: two UTF-16 units where it lies beyond the first plane, taken whole.
        const qsizetype units =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QString c = text.mid(i, units);
        i += units - 1;
        const QChar first = c[0];
        const bool control = first.category() == QChar::Other_Control || first.category() == QChar::Other_Format ||
                             (first.isSurrogate() && units == 1);
        if (c == QLatin1String("/") || c == QLatin1String("\\") || control || first.isSpace()) {
            blank = !safe.isEmpty();
            continue;
        }
        const QString next = safe + (blank ? QStringLiteral(" ") : QString()) + c;
        if (next.toUtf8().size() > longest) break;
        safe = next;
        blank = false;
    }
    while (safe.startsWith(QLatin1Char('.')) || safe.startsWith(QLatin1Char(' '))) safe.remove(0, 1);
    return safe.trimmed();
}

QString trackStreamExtension(const ContainerTrack& track)
{
    switch (track.format) {
        case FormatId::Ac3:
            return QStringLiteral("ac3");
        case FormatId::Eac3:
            return QStringLiteral("eac3");
        case FormatId::Dts:
            return QStringLiteral("dts");
        case FormatId::Aac:
            return QStringLiteral("aac");
        case FormatId::Wav:
            return QStringLiteral("wav");
        case FormatId::Mpa:
            if (track.codec == QLatin1String("mp1")) return QStringLiteral("mpa");
            if (track.codec == QLatin1String("mp2")) return QStringLiteral("mp2");
            return QStringLiteral("mp3");
        case FormatId::Unknown:
            break;
    }
    return QStringLiteral("bin");
}

QString trackOutputPath(const QString& container, const ContainerTrack& track)
{
    return trackBase(container, track) + QStringLiteral("_fixed.") + trackStreamExtension(track);
}

QString trackLogPath(const QString& container, const ContainerTrack& track)
{
    return trackBase(container, track) + QStringLiteral("_log.txt");
}
