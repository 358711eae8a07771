// SPDX-License-Identifier: GPL-3.0-or-later
// halvora-cli and the user's files: runs refused before anything is written, failed and aborted
// runs that leave the file already at the output untouched, links that are never followed,
// devices and pipes, signals, and inputs that would make a run hang. Cases where permissions
// matter run as a user who is not root. After every case the inputs are as they were.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "heldrun.h"
#include "oracle.h"
#include "testuser.h"

extern char** environ;

namespace {

// The program and arguments that run the CLI as the test user.
QStringList commandLine(const QStringList& arguments)
{
    return cliAsTestUser(arguments);
}

Process runAsUser(const QStringList& arguments)
{
    const QStringList command = commandLine(arguments);
    return runProgram(command.first(), command.mid(1));
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}
QByteArray le16(quint16 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

// The little-endian 32-bit word at `at`, 0 past the end.
quint32 le32At(const QByteArray& b, int at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<quint8>(at + i < b.size() ? b.at(at + i) : 0);
    return v;
}

class CliFiles : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ac3Bytes = smallStreams().ac3;
        wavBytes = smallStreams().wav;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(ac3Bytes.size(), 32 * 768) << "ffmpeg made no AC3 stream";
        ASSERT_TRUE(wavBytes.startsWith("RIFF")) << "ffmpeg made no WAV file";
        ASSERT_EQ(::chmod(dir.path().toUtf8().constData(), 0755), 0);
        own(dir.path());
        input("a.ac3", ac3Bytes);
        input("w.wav", wavBytes);
    }
    // After every case the inputs hold what they held.
    void TearDown() override { checkInputs("at the end"); }

    QString p(const QString& name) const { return dir.filePath(name); }
    // Gives a file to the test user, so that it is theirs as it would be.
    void own(const QString& path) const
    {
        if (testUser().asRoot && testUser().available) {
            EXPECT_EQ(::lchown(path.toUtf8().constData(), testUser().uid, testUser().gid), 0) << path.toStdString();
        }
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        writeFile(p(name), bytes);
        own(p(name));
        return p(name);
    }
    // A file the runs read, whose hash is checked after each case.
    QString input(const QString& name, const QByteArray& bytes)
    {
        inputs[p(name)] = sha256(bytes);
        return file(name, bytes);
    }
    void checkInputs(const std::string& when)
    {
        for (const auto& [path, hash] : inputs) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) continue;  // a case that takes the read permission away
            EXPECT_EQ(sha256(f.readAll()), hash) << path.toStdString() << " changed " << when;
        }
    }
    void link(const QString& target, const QString& name)
    {
        ASSERT_EQ(::symlink(target.toUtf8().constData(), p(name).toUtf8().constData()), 0);
        own(p(name));
    }
    // Every entry of the folder and of its subfolders, with its name from the folder on.
    void forEachEntry(const std::function<void(const QString& name, const QFileInfo& entry)>& visit) const
    {
        const std::function<void(const QString&)> walk = [&](const QString& folder) {
            for (const QFileInfo& e :
                 QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                visit(QDir(dir.path()).relativeFilePath(e.filePath()), e);
                if (e.isDir() && !e.isSymLink()) walk(e.filePath());
            }
        };
        walk(dir.path());
    }
    // Every entry with what it holds, a link with where it leads.
    std::map<QString, QByteArray> snapshot() const
    {
        std::map<QString, QByteArray> entries;
        forEachEntry([&](const QString& name, const QFileInfo& e) {
            if (e.isSymLink()) {
                entries[name] = "link to " + e.symLinkTarget().toUtf8();
            } else if (e.isDir()) {
                entries[name] = "folder";
            } else if (e.isFile() && e.size() > (qint64(64) << 20)) {
                // Too large to read whole (a sparse file): its size and time.
                entries[name] =
                    QByteArray::number(e.size()) + " bytes of " + e.lastModified().toString(Qt::ISODateWithMs).toUtf8();
            } else if (e.isFile()) {
                entries[name] = sha256(fileBytes(e.filePath()));
            } else {
                entries[name] = "special";
            }
        });
        return entries;
    }
    // Temporary outputs left anywhere in the folder. Only the names are looked at: a run under way
    // writes its temporary output at gigabytes a second, and reading it whole (as it grows) can
    // take until the run is over.
    QStringList leftovers() const
    {
        QStringList names;
        forEachEntry([&](const QString& name, const QFileInfo&) {
            if (name.contains(".halvora-")) names << name;
        });
        return names;
    }
    bool needUser(const char* row)
    {
        if (testUser().available) return true;
        std::printf("[  SKIPPED ] %s: %s\n", row, qPrintable(testUser().why));
        return false;
    }
    // A WAV header for ten million sample frames of 16384 bytes (4096 channels of 32 bits) a second,
    // and a little data.
    QByteArray hugeRateWav() const
    {
        const QByteArray fmt = le16(1) + le16(4096) + le32(10000000) + le32(0xFFFFFFFFu) + le16(16384) + le16(32);
        const QByteArray samples(16384 * 2, '\0');
        const QByteArray body =
            "WAVEfmt " + le32(16) + fmt + "data" + le32(static_cast<quint32>(samples.size())) + samples;
        return "RIFF" + le32(static_cast<quint32>(body.size())) + body;
    }

    static inline QByteArray ac3Bytes, wavBytes;
    QTemporaryDir dir;
    std::map<QString, QByteArray> inputs;
};

struct Row {
    const char* name;
    std::function<void()> setUp;  // may be empty
    QStringList arguments;
    int exitCode;
    const char* err;  // in the standard error
    bool needsUser = false;
};

// Refused before the first byte: every file and link in the folder is as it was.
TEST_F(CliFiles, RefusedRunsWriteNothing)
{
    const Row rows[] = {
        {"outputIsAnotherInput",
         [&] { input("x.ac3", ac3Bytes), input("x_fixed.ac3", ac3Bytes); },
         {"-q", p("x.ac3"), p("x_fixed.ac3")},
         2,
         "which is also an input; writing it would destroy that input"},
        {"twoInputsShareTheirLog",
         [&] { input("y.ac3", ac3Bytes), input("y.wav", wavBytes); },
         {"-q", p("y.ac3"), p("y.wav")},
         2,
         "the log of"},
        {"sameInputTwice", {}, {"-q", p("a.ac3"), dir.path() + "/./a.ac3"}, 2, "are the same input"},
        {"pipeInput",
         [&] {
             ASSERT_EQ(::mkfifo(p("f.ac3").toUtf8().constData(), 0644), 0);
             own(p("f.ac3"));
         },
         {"-q", p("f.ac3")},
         1,
         "cannot read the input: it is not a regular file"},
        {"folderInput", [&] { QDir(dir.path()).mkdir("d.ac3"); }, {"-q", p("d.ac3")}, 1, "it is a folder"},
        {"endlessDeviceInput", [&] { link("/dev/zero", "z.ac3"); }, {"-q", p("z.ac3")}, 1, "not a regular file"},
        {"missingInput", {}, {"-q", p("m.ac3")}, 1, "cannot read the input: No such file or directory"},
        {"unreadableInput",
         [&] { input("r.ac3", ac3Bytes), ::chmod(p("r.ac3").toUtf8().constData(), 0); },
         {"-q", p("r.ac3")},
         1,
         "cannot read the input: Permission denied",
         true},
        {"nothingLeftToWrite",
         {},
         {"-q", "--cut", "300:300", "-e", "200", p("a.ac3")},
         1,
         "these settings leave nothing to write"},
        {"noRoomForTheOutput",
         [&] { input("huge.wav", hugeRateWav()); },
         {"-q", "-s", "99999999", p("huge.wav")},
         1,
         "not enough room for the output"},
        {"outputIsAFolder",
         [&] { QDir(dir.path()).mkdir("out"); },
         {"-q", "-o", p("out"), p("a.ac3")},
         1,
         "is a folder"},
        {"logIsALink",
         [&] { file("victim.txt", "important"), link("victim.txt", "a_log.txt"); },
         {"-q", p("a.ac3")},
         1,
         "is a symbolic link, which is not followed"},
        {"notAStreamWithADelay",
         [&] { input("junk.ac3", "x"); },
         {"-q", "-s", "-100", p("junk.ac3")},
         3,
         "not a stream Halvora recognises"},
        {"startDelayNotANumber", {}, {"-s", "abc", p("a.ac3")}, 2, "-s: 'abc' is not a whole number of milliseconds"},
        {"startDelayInHex", {}, {"-s", "0x10", p("a.ac3")}, 2, "-s: '0x10' is not a whole number of milliseconds"},
        {"endDelayWithAnExponent", {}, {"-e", "1e3", p("a.ac3")}, 2, "-e: '1e3' is not a whole number"},
        {"cutInHex", {}, {"--cut", "0x10:0", p("a.ac3")}, 2, "--cut: expected START:END"},
    };
    for (const Row& r : rows) {
        if (r.needsUser && !needUser(r.name)) continue;
        if (r.setUp) r.setUp();
        const auto before = snapshot();
        const Process run = runAsUser(r.arguments);
        EXPECT_EQ(run.exitCode, r.exitCode) << r.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(r.err)) << r.name << ": " << run.err.toStdString();
        // Usage errors stop before any input; every input that was looked at ends with its line.
        EXPECT_EQ(withoutSummary(run.out), r.exitCode == 2 ? "" : "Finished with error!\n") << r.name;
        EXPECT_EQ(snapshot(), before) << r.name;
        checkInputs(r.name);
    }
}

// A run that fails after it started leaves the file already at the output as it was, and no
// temporary file.
TEST_F(CliFiles, FailedRunsKeepTheOutputThere)
{
    const Row rows[] = {
        {"logInAMissingFolder",
         {},
         {"-q", "-o", p("keep.ac3"), "--log", p("nodir/l.txt"), p("a.ac3")},
         1,
         "cannot write the log"},
        {"logOnAFullDisk",
         {},
         {"-q", "-o", p("keep.ac3"), "--log", "/dev/full", p("a.ac3")},
         1,
         "the log /dev/full could not be written: No space left on device"},
        {"outputOnAFullDisk",
         {},
         {"-q", "-o", "/dev/full", p("a.ac3")},
         1,
         "the output /dev/full could not be written completely: No space left on device"},
        {"outputInAReadOnlyFolder",
         [&] { ::chmod(p("ro").toUtf8().constData(), 0555); },
         {"-q", "-o", p("ro/keep.ac3"), p("a.ac3")},
         1,
         "cannot write the output",
         true},
        {"writeProtectedOutput",
         [&] { ::chmod(p("keep.ac3").toUtf8().constData(), 0444); },
         {"-q", "-o", p("keep.ac3"), p("a.ac3")},
         1,
         "is write-protected",
         true},
    };
    for (const Row& r : rows) {
        if (r.needsUser && !needUser(r.name)) continue;
        QDir(dir.path()).mkdir("ro");
        own(p("ro"));
        file("keep.ac3", "keep");
        file("ro/keep.ac3", "keep");
        if (r.setUp) r.setUp();
        const Process run = runAsUser(r.arguments);
        EXPECT_EQ(run.exitCode, r.exitCode) << r.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(r.err)) << r.name << ": " << run.err.toStdString();
        EXPECT_EQ(withoutSummary(run.out), "Finished with error!\n") << r.name;
        EXPECT_EQ(fileBytes(p("keep.ac3")), "keep") << r.name;
        EXPECT_EQ(fileBytes(p("ro/keep.ac3")), "keep") << r.name;
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        ::chmod(p("ro").toUtf8().constData(), 0755);
        ::chmod(p("keep.ac3").toUtf8().constData(), 0644);
        checkInputs(r.name);
    }
}

TEST_F(CliFiles, ALinkAtTheOutputIsReplacedNotFollowed)
{
    file("victim.txt", "important");
    input("s.ac3", ac3Bytes);
    link("victim.txt", "s_fixed.ac3");
    const Process run = runAsUser({"-q", p("s.ac3")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(fileBytes(p("victim.txt")), "important");
    EXPECT_FALSE(QFileInfo(p("s_fixed.ac3")).isSymLink());
    EXPECT_EQ(fileBytes(p("s_fixed.ac3")), ac3Bytes);
    const Decoded decoded = decode(p("s_fixed.ac3"));
    EXPECT_TRUE(decoded.clean) << decoded.errors.toStdString();
}

TEST_F(CliFiles, TheLogGoesBesideTheOutputWhenTheInputsFolderTakesNone)
{
    if (!needUser("logBesideTheOutput")) return;
    QDir(dir.path()).mkdir("dvd");
    QDir(dir.path()).mkdir("out");
    own(p("dvd"));
    own(p("out"));
    input("dvd/in.ac3", ac3Bytes);
    ASSERT_EQ(::chmod(p("dvd").toUtf8().constData(), 0555), 0);
    const Process run = runAsUser({"-q", "-o", p("out/in_fixed.ac3"), p("dvd/in.ac3")});
    ::chmod(p("dvd").toUtf8().constData(), 0755);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(withoutSummary(run.out), "Finished OK!\n");
    EXPECT_TRUE(run.err.contains("the input's folder takes no log; the log went to " + p("out/in_log.txt").toUtf8()))
        << run.err.toStdString();
    EXPECT_TRUE(fileBytes(p("out/in_log.txt")).endsWith("Number of Errors= 0\n"));
    EXPECT_FALSE(QFileInfo::exists(p("dvd/in_log.txt")));
    // --log chooses outright: no other place is tried.
    ::chmod(p("dvd").toUtf8().constData(), 0555);
    const Process chosen = runAsUser({"-q", "-o", p("out/in_fixed.ac3"), "--log", p("dvd/l.txt"), p("dvd/in.ac3")});
    ::chmod(p("dvd").toUtf8().constData(), 0755);
    EXPECT_EQ(chosen.exitCode, 1);
    EXPECT_TRUE(chosen.err.contains("cannot write the log " + p("dvd/l.txt").toUtf8() + ": Permission denied"))
        << chosen.err.toStdString();
}

// Devices are written directly; the first failed write ends the run, which says so.
TEST_F(CliFiles, DevicesAreWrittenDirectly)
{
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* logEnd;
    } rows[] = {
        {"devNull", {"-q", "-o", "/dev/null", p("a.ac3")}, 0, "Number of Errors= 0\n"},
        // Hours of silence asked for: the run must end at the first write.
        {"fullDiskAc3",
         {"-q", "-s", "99999999", "-o", "/dev/full", p("a.ac3")},
         1,
         "ERROR: the output file could not be written completely: No space left on device.\n"
         "Run failed: the output is incomplete.\n"},
        {"fullDiskWav",
         {"-q", "-s", "99999999", "-o", "/dev/full", p("w.wav")},
         1,
         "ERROR: the output file could not be written completely: No space left on device.\n"
         "Run failed: the output is incomplete.\n"},
    };
    for (const auto& r : rows) {
        const Process run = runAsUser(r.arguments);
        EXPECT_EQ(run.exitCode, r.exitCode) << r.name << ": " << run.err.toStdString();
        const QString log =
            QFileInfo(r.arguments.last()).dir().filePath(QFileInfo(r.arguments.last()).baseName()) + "_log.txt";
        EXPECT_TRUE(fileBytes(log).endsWith(r.logEnd)) << r.name << ": " << fileBytes(log).toStdString();
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        checkInputs(r.name);
    }
}

TEST_F(CliFiles, AFileNameDelayBeyondTheLimitIsNotTaken)
{
    const QString named = input("c delay 2000000000ms.ac3", ac3Bytes);
    const Process info = runAsUser({"--info", named});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_TRUE(
        info.err.contains("the delay in the file name (2000000000 ms) lies outside -99999999 to 99999999 ms; "
                          "it is not taken"))
        << info.err.toStdString();
    EXPECT_TRUE(info.out.contains("Start Frame        0\n")) << info.out.toStdString();
}

// A WAV written to standard output carries its true sizes from the first byte; the result line
// goes to standard error, out of the stream's way.
TEST_F(CliFiles, AWavOnStandardOutputCarriesItsSizes)
{
    for (const char* delay : {"250", "-100"}) {
        const Process piped = runAsUser({"-q", "-s", delay, "-o", "/dev/stdout", p("w.wav")});
        EXPECT_EQ(piped.exitCode, 0) << delay << piped.err.toStdString();
        EXPECT_TRUE(piped.err.contains("Finished OK!\n"));
        const Process toFile = runAsUser({"-q", "-s", delay, "-o", p("file.wav"), p("w.wav")});
        ASSERT_EQ(toFile.exitCode, 0);
        EXPECT_EQ(piped.out, fileBytes(p("file.wav"))) << delay;
        EXPECT_EQ(le32At(piped.out, 4), quint32(piped.out.size() - 8)) << delay;
        writeFile(p("piped.wav"), piped.out);
        const Decoded decoded = decode(p("piped.wav"));
        EXPECT_TRUE(decoded.clean) << decoded.errors.toStdString();
    }
}

// Standard output is a pipe nobody reads any more: the result lines fail, the runs go on, and the
// command ends with status 1 for the lines it lost.
TEST_F(CliFiles, AClosedStandardOutputStopsNoInput)
{
    input("b.ac3", ac3Bytes);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const QStringList command = commandLine({"-q", p("a.ac3"), p("b.ac3")});
    std::vector<QByteArray> bytes;
    for (const QString& a : command) bytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(fileBytes(p("a_fixed.ac3")), ac3Bytes);
    EXPECT_EQ(fileBytes(p("b_fixed.ac3")), ac3Bytes);
}

// SIGINT, SIGTERM and SIGHUP stop the run at the next frame: the temporary output goes, the
// file already there stays, the log says why it ends.
TEST_F(CliFiles, SignalsStopTheRunAndLeaveNoOutput)
{
    const struct {
        const char* name;
        int signal;
    } rows[] = {{"interrupt", SIGINT}, {"terminate", SIGTERM}, {"hangUp", SIGHUP}};
    for (const auto& r : rows) {
        file("keep.ac3", "keep");
        HeldRun run(commandLine({"-o", p("keep.ac3"), p("a.ac3")}));
        ASSERT_TRUE(run.started()) << r.name;
        ASSERT_TRUE(run.waitFor([&] { return !leftovers().isEmpty(); })) << r.name;
        run.signal(r.signal);
        run.release();
        ASSERT_TRUE(run.finished()) << r.name;
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << r.name;
        EXPECT_EQ(run.process.exitCode(), 128 + r.signal) << r.name;
        EXPECT_EQ(withoutSummary(run.process.readAllStandardOutput()), "Aborted!\n") << r.name;
        EXPECT_EQ(fileBytes(p("keep.ac3")), "keep") << r.name;
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        EXPECT_TRUE(
            fileBytes(p("a_log.txt")).endsWith("Number of Errors= 0\nRun aborted: the output was not written.\n"))
            << r.name;
        checkInputs(r.name);
    }
}

// A second signal ends the program at once, and still takes the temporary output away. The two
// signals wait while the program is stopped, so that the second meets the first's handler.
TEST_F(CliFiles, ASecondSignalEndsAtOnce)
{
    file("keep.ac3", "keep");
    HeldRun run(commandLine({"-o", p("keep.ac3"), p("a.ac3")}));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor([&] { return !leftovers().isEmpty(); }));
    run.signal(SIGSTOP);
    run.signal(SIGTERM);
    run.signal(SIGHUP);
    run.signal(SIGCONT);
    run.release();
    ASSERT_TRUE(run.finished());
    EXPECT_TRUE(run.process.exitCode() == 128 + SIGTERM || run.process.exitCode() == 128 + SIGHUP)
        << run.process.exitCode();
    EXPECT_EQ(fileBytes(p("keep.ac3")), "keep");
    EXPECT_EQ(leftovers(), QStringList());
}

// Nothing survives SIGKILL, but the final name never holds a partial output.
TEST_F(CliFiles, AKilledRunLeavesTheFinalNameAlone)
{
    file("keep.ac3", "keep");
    HeldRun run(commandLine({"-o", p("keep.ac3"), p("a.ac3")}));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor([&] { return !leftovers().isEmpty(); }));
    run.signal(SIGKILL);
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(fileBytes(p("keep.ac3")), "keep");
}

// An input of zeros that would be searched for a sync word for minutes: Ctrl-C ends the analysis.
// The interrupt comes once the program has the input open, so with its handlers in place and the
// analysis under way.
TEST_F(CliFiles, TheAnalysisHonoursAnInterrupt)
{
    const QString zeros = p("zeros.ac3");
    {
        QFile f(zeros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64(256) << 30));  // 256 GiB, sparse
    }
    own(zeros);
    const auto before = snapshot();
    HeldRun run(commandLine({"-q", zeros}), HeldRun::Start::Unheld);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor([&] { return run.hasOpen(zeros); })) << "the analysis ended before the interrupt";
    run.signal(SIGINT);
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.process.exitCode(), 130);
    EXPECT_EQ(withoutSummary(run.process.readAllStandardOutput()), "Aborted!\n");
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
