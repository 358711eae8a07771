// SPDX-License-Identifier: GPL-3.0-or-later
// Paths as the system's bytes: the mapping to a QString and back for names that are UTF-8 and
// names that are not, how such names are shown, and the limits on the names a run creates.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "../qstringprinter.h"
#include "bytes/namelimit.h"
#include "bytes/outputfile.h"
#include "bytes/stickyfolder.h"
#include "bytes/systempath.h"
#include "run/filenames.h"

namespace {

TEST(SystemPath, EveryNameComesBackAsItsBytes)
{
    const struct {
        const char* what;
        QByteArray bytes;
        const char* shown;  // as displayPath shows it (UTF-8)
    } rows[] = {
        {"ascii with spaces", "clip delay 250ms.ac3", "clip delay 250ms.ac3"},
        {"cyrillic", "Звук дорожка.ac3", "Звук дорожка.ac3"},
        {"cjk", "音声トラック.ac3", "音声トラック.ac3"},
        // U+1F4A9's second half is U+DCA9, where the escapes lie: a whole pair is a character.
        {"emoji", "\xF0\x9F\x8E\xB5\xF0\x9F\x92\xA9.ac3", "\xF0\x9F\x8E\xB5\xF0\x9F\x92\xA9.ac3"},
        {"a literal backslash", "a\\xFF.ac3", "a\\xFF.ac3"},
        {"0xFF", "bad\xFF.ac3", "bad\\xFF.ac3"},
        {"lone continuation byte", "\x80.ac3", "\\x80.ac3"},
        {"overlong slash",
         "a\xC0\xAF"
         "b",
         "a\\xC0\\xAFb"},
        {"encoded surrogate", "a\xED\xA0\x80.ac3", "a\\xED\\xA0\\x80.ac3"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"cut short at the end", "a\xE2\x82", "a\\xE2\\x82"},
        {"cut short before a letter", "\xE2\x82x\xE2\x82\xAC", "\\xE2\\x82x\xE2\x82\xAC"},
        {"latin-1", "caf\xE9 d\xE9lai.ac3", "caf\\xE9 d\\xE9lai.ac3"},
        {"no lead byte at all", "\xF8\xFE", "\\xF8\\xFE"},
    };
    for (const auto& r : rows) {
        const QString path = pathFromBytes(r.bytes);
        EXPECT_EQ(pathBytes(path), r.bytes) << r.what;
        EXPECT_EQ(displayPath(path), QString::fromUtf8(r.shown)) << r.what;
        // Valid UTF-8 reads as it always did.
        if (QByteArray(r.shown) == r.bytes) {
            EXPECT_EQ(path, QString::fromUtf8(r.bytes)) << r.what;
        }
    }
}

// U+FEFF is a character like any other in a name: it is not taken for a byte-order mark and
// dropped, at the start of a name or anywhere in it.
TEST(SystemPath, ZeroWidthNoBreakSpaceStaysInTheName)
{
    for (const QByteArray& bytes : {QByteArray("\xEF\xBB\xBF.ac3"), QByteArray("/m/\xEF\xBB\xBF"
                                                                               "a\xEF\xBB\xBF"
                                                                               "b.ac3")}) {
        const QString path = pathFromBytes(bytes);
        EXPECT_EQ(path.count(QChar(0xFEFF)), bytes.count("\xEF\xBB\xBF")) << bytes.toHex().toStdString();
        EXPECT_EQ(pathBytes(path), bytes) << bytes.toHex().toStdString();
    }
}

// The names a run derives keep the input's bytes, and the file name's delay is still read.
TEST(SystemPath, DerivedNamesKeepTheBytes)
{
    const QString input = pathFromBytes("/m/bad\xFF delay 120ms.ac3");
    EXPECT_EQ(pathBytes(suggestedOutputPath(input)), QByteArray("/m/bad\xFF delay 120ms_fixed.ac3"));
    EXPECT_EQ(pathBytes(defaultLogPath(input)), QByteArray("/m/bad\xFF delay 120ms_log.txt"));
    EXPECT_EQ(delayFromFileName(input), 120);
    const QByteArray temporary = pathBytes(OutputFile::temporaryPath(pathFromBytes("/m/bad\xFF.ac3")));
    EXPECT_TRUE(temporary.startsWith("/m/.bad\xFF.ac3.halvora-")) << temporary.toStdString();
}

// A long name is shortened for its temporary name by whole characters: no half of an emoji stays.
TEST(SystemPath, TemporaryNameOfALongNameKeepsWholeCharacters)
{
    // Two letters, then four-byte characters: cut by halves, the 200 bytes would end in one half.
    QByteArray name = "ab";
    for (int i = 0; i < 60; ++i) name += "\xF0\x9F\x92\xA9";
    name += "\xFF.ac3";
    const QString temporary = OutputFile::temporaryPath(pathFromBytes("/m/" + name));
    const QByteArray bytes = pathBytes(temporary);
    EXPECT_EQ(pathFromBytes(bytes), temporary);
    EXPECT_FALSE(bytes.contains('?'));
    EXPECT_FALSE(displayPath(temporary).contains(QLatin1String("\\x"))) << displayPath(temporary);
}

// A sticky folder whose name is not UTF-8 is named with its bytes in the reason for a refusal.
TEST(SystemPath, AStickyFolderIsNamedWithItsBytes)
{
    if (::geteuid() != 0) GTEST_SKIP() << "making files of other users needs root";
    QTemporaryDir dir;
    const QByteArray folder = pathBytes(dir.path()) + "/sticky\xFF";
    ASSERT_EQ(::mkdir(folder.constData(), 0777), 0);
    ASSERT_EQ(::chmod(folder.constData(), 01777), 0);
    ASSERT_EQ(::chown(folder.constData(), 54321, 54321), 0);
    const QByteArray file = folder + "/log.txt";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(::chown(file.constData(), 54322, 54322), 0);
    const QString refusal = displayPath(stickyOverwriteRefusal(pathFromBytes(file)));
    EXPECT_TRUE(refusal.contains(QStringLiteral("sticky folder ") + displayPath(pathFromBytes(folder))))
        << refusal.toStdString();
}

TEST(NameLimit, FileNameAndWholePath)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString longest(NAME_MAX, QLatin1Char('a'));
    EXPECT_TRUE(nameLimitFor(folder + longest).fits());
    const NameLimit name = nameLimitFor(folder + longest + QLatin1Char('b'));
    EXPECT_EQ(name.passed, NameLimit::Passed::FileName);
    EXPECT_EQ(name.bytes, NAME_MAX + 1);
    EXPECT_EQ(name.limit, NAME_MAX);
    // Counted in bytes: 128 two-byte letters are 256 bytes.
    EXPECT_EQ(nameLimitFor(folder + QString(128, QChar(0x0416))).passed, NameLimit::Passed::FileName);
    // A byte that is not UTF-8 counts as one.
    EXPECT_TRUE(nameLimitFor(pathFromBytes(pathBytes(folder) + QByteArray(NAME_MAX, '\xFF'))).fits());

    QString deep = folder;
    while (pathBytes(deep).size() < PATH_MAX) deep += QString(200, QLatin1Char('d')) + QLatin1Char('/');
    const NameLimit whole = nameLimitFor(deep + QStringLiteral("x"));
    EXPECT_EQ(whole.passed, NameLimit::Passed::WholePath);
    EXPECT_EQ(whole.limit, PATH_MAX - 1);
    EXPECT_EQ(whole.bytes, pathBytes(deep).size() + 1);
}

}  // namespace
