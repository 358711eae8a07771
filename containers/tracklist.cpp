// SPDX-License-Identifier: GPL-3.0-or-later
#include "tracklist.h"

#include <QStringList>

#include <cmath>

#include "bytes/systempath.h"
#include "values/timetext.h"

// Puts a container's tracks into words, from single labels up to the whole listing.
// containerInfoText joins the results of trackLine and trackVerdict for each track, and trackLine
// in turn draws on the kind, the delay and shownText. The functions keep no state. Titles and
// languages pass through shownText before they join a line, which keeps a track on one line.
QString shownText(const QString& text)
{
    QString shown;
    for (const QChar c : text) {
        // Two digits are the least width, not the most: a line feed becomes \x0a, while U+2028,
        // which is no control character but still separates lines, becomes \x2028.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QString trackKindName(ContainerTrack::Kind kind)
{
    switch (kind) {
        case ContainerTrack::Kind::Video:
            return QStringLiteral("video");
        case ContainerTrack::Kind::Audio:
            return QStringLiteral("audio");
        case ContainerTrack::Kind::Subtitle:
            return QStringLiteral("subtitle");
        case ContainerTrack::Kind::Attachment:
            return QStringLiteral("attachment");
        // Data leaves the switch so that the function ends in a return whatever the value.
        case ContainerTrack::Kind::Data:
            break;
    }
    return QStringLiteral("data");
}

QString trackDelayText(const ContainerTrack& track)
{
    if (!track.delayKnown) return QStringLiteral("unknown");
    // llround takes halves away from zero: 2.5 gives "3 ms" and -2.5 gives "-3 ms".
    return QStringLiteral("%1 ms").arg(std::llround(track.delayMs));
}

QString trackLine(const ContainerTrack& t)
{
    // Kind and codec go in with a single arg call, so a percent sign in one of them is not taken
    // for a place marker.
    QString line = QStringLiteral("%1: %2 %3").arg(t.index).arg(trackKindName(t.kind), t.codec);
    if (t.attachedPicture) line += QStringLiteral(" (cover picture)");
    if (!t.language.isEmpty()) line += QStringLiteral(", ") + shownText(t.language);
    if (!t.title.isEmpty()) line += QStringLiteral(", \"%1\"").arg(shownText(t.title));
    if (t.kind == ContainerTrack::Kind::Audio) {
        if (t.channels > 0) line += QStringLiteral(", %1 channels").arg(t.channels);
        if (t.sampleRate > 0) line += QStringLiteral(", %1 Hz").arg(t.sampleRate);
        line += QStringLiteral(", delay %1").arg(trackDelayText(t));
    }
    return line;
}

QString trackVerdict(const ContainerTrack& t)
{
    // The empty verdict makes containerInfoText leave out the colon as well.
    if (t.kind != ContainerTrack::Kind::Audio) return {};
    return t.fixable() ? QStringLiteral("Halvora fixes it") : t.notFixable;
}

QString containerContents(const ContainerInfo& info)
{
    QStringList held;
    for (const ContainerTrack& t : info.tracks) held << trackKindName(t.kind) + QLatin1Char(' ') + t.codec;
    return held.isEmpty() ? QStringLiteral("no streams") : held.join(QStringLiteral(", "));
}

QString containerInfoText(const QString& path, const ContainerInfo& info)
{
    QString text = QStringLiteral("[Container]\n");
    text += QStringLiteral("File=%1\n").arg(displayPath(path));
    text += QStringLiteral("Container=%1\n").arg(info.kind);
    text += QStringLiteral("Duration=%1\n").arg(timeText(std::llround(info.durationMs)));
    text += QStringLiteral("Delays against=%1\n")
                .arg(info.hasVideo ? QStringLiteral("the first video frame") : QStringLiteral("the container's start"));
    if (info.chapters > 0) text += QStringLiteral("Chapters=%1\n").arg(info.chapters);
    text += QStringLiteral("Tracks=%1\n").arg(info.tracks.size());
    for (const ContainerTrack& t : info.tracks) {
        text += QStringLiteral("Track ") + trackLine(t);
        const QString verdict = trackVerdict(t);
        if (!verdict.isEmpty()) text += QStringLiteral(": ") + verdict;
        text += QLatin1Char('\n');
    }
    return text;
}
