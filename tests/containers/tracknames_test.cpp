// SPDX-License-Identifier: GPL-3.0-or-later
// The texts a container gives (titles, languages) as they become parts of file names and lines.

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "tracklist.h"
#include "tracknames.h"

namespace {

TEST(TrackNames, TitlesAreMadeSafeForAFileName)
{
    const struct {
        const char* name;
        QString title;
        QString safe;
    } rows[] = {
        {"slashes and blanks", QStringLiteral("Kommentar / Regie"), QStringLiteral("Kommentar Regie")},
        {"leading dots", QStringLiteral("..hidden"), QStringLiteral("hidden")},
        {"control characters", QStringLiteral("a\nb\x1b[31mc"), QStringLiteral("a b [31mc")},
        {"backslash", QStringLiteral("a\\b"), QStringLiteral("a b")},
        {"empty", QString(), QString()},
    };
    for (const auto& r : rows) EXPECT_EQ(safeNamePart(r.title), r.safe) << r.name;

    // Long titles are cut by the bytes of the name, at whole characters: never half of a
    // character of two UTF-16 units, never half of a multi-byte one.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");  // U+1F3B5, 4 bytes in UTF-8
    QString many;
    for (int i = 0; i < 40; ++i) many += emoji;
    const QString cut = safeNamePart(many);
    EXPECT_EQ(cut, many.left(30));
    EXPECT_LE(cut.toUtf8().size(), 60);
    const QString umlauts = QString(100, QChar(0xE4));  // 2 bytes each
    EXPECT_EQ(safeNamePart(umlauts), umlauts.left(30));
}

TEST(TrackNames, TrackFilesAreNamedAfterTheContainerAndTheTrack)
{
    ContainerTrack t;
    t.index = 2;
    t.format = FormatId::Ac3;
    t.language = QStringLiteral("ger");
    t.title = QStringLiteral("Kommentar / Regie");
    EXPECT_EQ(trackOutputPath(QStringLiteral("/m/movie.mkv"), t),
              QStringLiteral("/m/movie_track2_ger_Kommentar Regie_fixed.ac3"));
    EXPECT_EQ(trackLogPath(QStringLiteral("/m/movie.mkv"), t),
              QStringLiteral("/m/movie_track2_ger_Kommentar Regie_log.txt"));
    t.title.clear();
    t.language.clear();
    t.format = FormatId::Wav;
    EXPECT_EQ(trackOutputPath(QStringLiteral("/m/.hidden"), t), QStringLiteral("/m/.hidden_track2_fixed.wav"));
}

// A title cannot make a line of --info or of the log that is not its own.
TEST(TrackNames, ShownTextsKeepToTheirLine)
{
    EXPECT_EQ(shownText(QStringLiteral("a\nTrack 9: audio ac3")), QStringLiteral("a\\x0aTrack 9: audio ac3"));
    EXPECT_EQ(shownText(QStringLiteral("\x1b[2J")), QStringLiteral("\\x1b[2J"));
    ContainerTrack t;
    t.kind = ContainerTrack::Kind::Audio;
    t.codec = QStringLiteral("ac3");
    t.title = QStringLiteral("x\ny");
    EXPECT_FALSE(trackLine(t).contains(QLatin1Char('\n')));
}

}  // namespace
