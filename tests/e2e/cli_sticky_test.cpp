// SPDX-License-Identifier: GPL-3.0-or-later
// halvora-cli and sticky folders (like /tmp): there a user may replace or write over another
// user's file only as the system allows, whatever the file's own permissions say. A run the
// system would stop at its end (the rename of the finished output) or that would write its log
// into another user's file is refused before anything is read or written; the runs it allows
// go through. The CLI runs as a user who is not root, and as root where the row says so.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "oracle.h"
#include "testuser.h"

namespace {

enum class Who { Root, TestUser, Other };
// What the row's file in the sticky folder stands for.
enum class Role {
    Output,      // the output asked for with -o
    OutputLink,  // a symbolic link at the output's path (the rename replaces links too)
    Log,         // the log asked for with --log
    DefaultLog,  // the default log beside an input in the sticky folder
};

struct StickyRow {
    const char* name;
    Who folderOwner;
    Who fileOwner;
    Role role;
    Who runner;
    bool refused;
};

// Who owns what: the sticky folder is mode 1777 and the file in it mode 666 (a link: its own
// owner), so that only ownership decides.
const StickyRow stickyRows[] = {
    // The rename of the finished output asks: does the caller own the file, or the folder?
    {"OutputOfAnotherUser", Who::Root, Who::Other, Role::Output, Who::TestUser, true},
    {"OutputOfTheFoldersOwner", Who::Root, Who::Root, Role::Output, Who::TestUser, true},
    {"LinkOfAnotherUserAtTheOutput", Who::Root, Who::Other, Role::OutputLink, Who::TestUser, true},
    {"OutputOfTheCaller", Who::Root, Who::TestUser, Role::Output, Who::TestUser, false},
    {"OutputInTheCallersFolder", Who::TestUser, Who::Other, Role::Output, Who::TestUser, false},
    // ... or may the caller replace any file (CAP_FOWNER)?
    {"OutputOfAnotherUserAsRoot", Who::TestUser, Who::Other, Role::Output, Who::Root, false},
    // The log is written over in place: only a file of the caller's own or of the folder's owner,
    // as systems that guard such folders allow, root included.
    {"LogOfAnotherUser", Who::Root, Who::Other, Role::Log, Who::TestUser, true},
    {"LogOfAnotherUserAsRoot", Who::TestUser, Who::Other, Role::Log, Who::Root, true},
    {"LogOfTheFoldersOwner", Who::Root, Who::Root, Role::Log, Who::TestUser, false},
    {"LogOfTheCaller", Who::Root, Who::TestUser, Role::Log, Who::TestUser, false},
    // The default log that the input's folder will not take goes beside the output.
    {"DefaultLogOfAnotherUserGoesBesideTheOutput", Who::Root, Who::Other, Role::DefaultLog, Who::TestUser, false},
};

std::string rowName(const testing::TestParamInfo<StickyRow>& info)
{
    return info.param.name;
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

const QByteArray othersText = "another user's file\n";

class CliSticky : public testing::TestWithParam<StickyRow> {
protected:
    static void SetUpTestSuite()
    {
        QTemporaryDir made;
        const QString ac3 = made.filePath("a.ac3");
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=0.5", "-c:a", "ac3", "-b:a", "192k",
                ac3});
        ac3Bytes = fileBytes(ac3);
    }

    void SetUp() override
    {
        // Files of other users can be made only by root, and the CLI run as another user only by root.
        if (!testUser().asRoot) GTEST_SKIP() << "making files of other users needs root; the tests run as a user";
        if (!testUser().available) GTEST_SKIP() << testUser().why.toStdString();
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(ac3Bytes.size(), 16 * 768) << "ffmpeg made no AC3 stream";
        const passwd* nobody = ::getpwnam("nobody");
        otherUid = nobody ? nobody->pw_uid : 65534;
        otherGid = nobody ? nobody->pw_gid : 65534;
        ASSERT_NE(otherUid, testUser().uid);
        ASSERT_NE(otherUid, uid_t(0));
        ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
        for (const char* name : {"in", "out", "sticky"}) ASSERT_TRUE(QDir(dir.path()).mkdir(name));
        give(p("in"), Who::TestUser);
        give(p("out"), Who::TestUser);
    }

    QString p(const QString& name) const { return dir.filePath(name); }
    void give(const QString& path, Who who) const
    {
        const uid_t uid = who == Who::Root ? 0 : who == Who::TestUser ? testUser().uid : otherUid;
        const gid_t gid = who == Who::Root ? 0 : who == Who::TestUser ? testUser().gid : otherGid;
        ASSERT_EQ(::lchown(path.toUtf8().constData(), uid, gid), 0) << path.toStdString();
    }
    // Every hidden entry of the folders: a temporary output left behind.
    QStringList hiddenEntries() const
    {
        QStringList hidden;
        for (const char* folder : {"in", "out", "sticky"})
            for (const QString& name :
                 QDir(p(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
                if (name.startsWith(QLatin1Char('.'))) hidden << QString::fromLatin1(folder) + '/' + name;
        return hidden;
    }

    static QByteArray ac3Bytes;
    QTemporaryDir dir;
    uid_t otherUid = 0;
    gid_t otherGid = 0;
};

QByteArray CliSticky::ac3Bytes;

TEST_P(CliSticky, TheRunIsRefusedBeforeItBeginsWhereTheSystemWouldStopIt)
{
    const StickyRow& row = GetParam();
    const QString sticky = p("sticky");
    give(sticky, row.folderOwner);
    ASSERT_EQ(::chmod(sticky.toUtf8().constData(), 01777), 0);

    // The input, the output and the log as the row's role places them.
    const QString input = row.role == Role::DefaultLog ? sticky + "/a.ac3" : p("in/a.ac3");
    const QString output =
        row.role == Role::Output || row.role == Role::OutputLink ? sticky + "/a.ac3" : p("out/a.ac3");
    const QString log = row.role == Role::DefaultLog ? sticky + "/a_log.txt"
                        : row.role == Role::Log      ? sticky + "/a.log"
                                                     : p("in/a_log.txt");
    writeFile(input, ac3Bytes);
    give(input, Who::TestUser);
    // The other user's file the row is about, and for a link the file it leads to.
    const QString file = row.role == Role::Output || row.role == Role::OutputLink ? output : log;
    const QString target = p("out/target.txt");
    if (row.role == Role::OutputLink) {
        writeFile(target, othersText);
        give(target, Who::TestUser);
        ASSERT_EQ(::symlink(target.toUtf8().constData(), file.toUtf8().constData()), 0);
    } else {
        writeFile(file, othersText);
        ASSERT_EQ(::chmod(file.toUtf8().constData(), 0666), 0);
    }
    give(file, row.fileOwner);

    QStringList arguments{"-q", "-o", output};
    if (row.role == Role::Log) arguments << "--log" << log;
    arguments << input;
    const QStringList command =
        row.runner == Who::Root ? QStringList{HALVORA_CLI} + arguments : cliAsTestUser(arguments);
    const Process run = runProgram(command.first(), command.mid(1));
    const QString err = QString::fromUtf8(run.err);
    SCOPED_TRACE(err.toStdString());

    EXPECT_EQ(sha256(fileBytes(input)), sha256(ac3Bytes)) << "the input changed";
    EXPECT_EQ(hiddenEntries(), QStringList()) << "a temporary output was left";
    struct stat st {};
    ASSERT_EQ(::lstat(file.toUtf8().constData(), &st), 0) << "the file in the sticky folder is gone";
    if (row.refused) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(withoutSummary(run.out), "Finished with error!\n");
        // The message names the file and why.
        EXPECT_TRUE(err.contains(file)) << "the message names no file";
        EXPECT_TRUE(err.contains("belongs to another user") && err.contains("sticky folder " + sticky)) << "no reason";
        // Nothing was written: the file is as it was, and no output and no log were made.
        if (row.role == Role::OutputLink) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(fileBytes(target), othersText);
        } else {
            EXPECT_EQ(fileBytes(file), othersText);
        }
        EXPECT_EQ(st.st_uid, row.fileOwner == Who::Other ? otherUid : row.fileOwner == Who::Root ? 0 : testUser().uid);
        if (file != output) {
            EXPECT_FALSE(QFileInfo::exists(output)) << "an output was written";
        }
        if (file != log) {
            EXPECT_FALSE(QFileInfo::exists(log)) << "a log was written";
        }
        if (file == output) {
            // The row's premise: the system would refuse the rename at the end of the run.
            const QString mine = sticky + "/mine";
            writeFile(mine, othersText);
            give(mine, Who::TestUser);
            const QStringList mv = asTestUser({"mv", "-fT", mine, file});
            EXPECT_NE(runProgram(mv.first(), mv.mid(1)).exitCode, 0) << "the system lets the rename through";
        }
        return;
    }

    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(withoutSummary(run.out), "Finished OK!\n");
    const Decoded decoded = decode(output);
    EXPECT_TRUE(decoded.clean) << decoded.errors.toStdString();
    EXPECT_FALSE(decoded.samples.empty());
    EXPECT_EQ(fileBytes(output), ac3Bytes) << "no delay: the output is the input's frames";
    const QString logWritten = row.role == Role::DefaultLog ? p("out/a_log.txt") : log;
    EXPECT_TRUE(fileBytes(logWritten).contains("Number of written frames = 16\n"))
        << "no log at " << logWritten.toStdString();
    if (row.role == Role::DefaultLog) {
        EXPECT_EQ(fileBytes(log), othersText) << "the other user's file was written over";
        EXPECT_TRUE(err.contains("the input's folder takes no log")) << "the log's place is not said";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliSticky, testing::ValuesIn(stickyRows), rowName);

}  // namespace
