// SPDX-License-Identifier: GPL-3.0-or-later
// halvora-cli at the edges of a run: what a run killed outright leaves and the next run removes,
// a signal once the output is in place, an output pipe whose reader stopped reading, a file-size
// limit below the output, and standard output that takes nothing. After every case the inputs
// are as they were and no hidden output is left (unless the case leaves one there on purpose).

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "heldrun.h"
#include "oracle.h"

namespace {

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The CLI started with a change made in the child just before it runs (its standard streams
// replaced, a limit set). Standard output and error are read through the process object unless
// the change replaces them.
class Started {
public:
    explicit Started(const QStringList& arguments, const std::function<void()>& inChild = {})
    {
        if (inChild) process.setChildProcessModifier(inChild);
        process.start(QStringLiteral(HALVORA_CLI), arguments);
        process.closeWriteChannel();
        process.waitForStarted();
    }
    ~Started()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
    }
    bool running() const { return process.state() == QProcess::Running; }
    // Waits until `ready` holds; false when the program ended first. The test's own time limit
    // is the only one.
    bool waitFor(const std::function<bool()>& ready)
    {
        while (!ready()) {
            // The wait also lets the process object see whether the program ended.
            if (process.waitForFinished(5)) return false;
        }
        return true;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
    QProcess process;
};

// A pipe whose ends the test holds; closed when it goes.
struct Pipe {
    Pipe() { ok = ::pipe2(ends, O_CLOEXEC) == 0; }
    ~Pipe()
    {
        closeReading();
        closeWriting();
    }
    void closeReading()
    {
        if (ends[0] >= 0) ::close(ends[0]);
        ends[0] = -1;
    }
    void closeWriting()
    {
        if (ends[1] >= 0) ::close(ends[1]);
        ends[1] = -1;
    }
    // Fills the pipe until it takes no byte more, and leaves the writing end blocking, so that the
    // next write to it waits for a reader; returns how many bytes it holds.
    qint64 fill()
    {
        ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
        const QByteArray chunk(4096, 'x');
        qint64 held = 0;
        for (qint64 size = chunk.size(); size > 0; size /= 2) {
            for (;;) {
                const ssize_t n = ::write(ends[1], chunk.constData(), static_cast<size_t>(size));
                if (n <= 0) break;
                held += n;
            }
        }
        ::fcntl(ends[1], F_SETFL, 0);
        return held;
    }
    // Everything the pipe holds and will hold, until every writer closed it.
    QByteArray readAll() const
    {
        QByteArray all;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return all;
            all.append(chunk, static_cast<qsizetype>(n));
        }
    }
    bool ok = false;
    int ends[2] = {-1, -1};
};

class CliEdges : public testing::Test {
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
        input("a.ac3", ac3Bytes);
        input("b.ac3", ac3Bytes);
        input("w.wav", wavBytes);
    }
    void TearDown() override { checkInputs("at the end"); }

    QString p(const QString& name) const { return dir.filePath(name); }
    // A file the runs read, whose hash is checked after each case.
    QString input(const QString& name, const QByteArray& bytes)
    {
        writeFile(p(name), bytes);
        inputs[p(name)] = sha256(bytes);
        return p(name);
    }
    void checkInputs(const std::string& when) const
    {
        for (const auto& [path, hash] : inputs)
            EXPECT_EQ(sha256(fileBytes(path)), hash) << path.toStdString() << " changed " << when;
    }
    // The hidden outputs in the folder; only names are looked at, as a run under way may be
    // writing one at gigabytes a second.
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList({"*.halvora-*"}, QDir::Files | QDir::Hidden | QDir::System);
    }
    void removeOutputs() const
    {
        for (const char* name : {"a_fixed.ac3", "b_fixed.ac3", "w_fixed.wav", "a_log.txt", "b_log.txt", "w_log.txt"})
            QFile::remove(p(name));
    }

    static inline QByteArray ac3Bytes, wavBytes;
    QTemporaryDir dir;
    std::map<QString, QByteArray> inputs;
};

// The id of a process that has ended (and been reaped): no process has it now.
pid_t goneProcessId()
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// A run killed outright (SIGKILL) leaves its hidden output, with the room set aside for it; the
// next run of the same output removes it and says so. A hidden output that a process may still
// be writing stays: its process lives (or another one took its id), or someone holds it locked
// (a run in another container, where the id means nothing here).
TEST_F(CliEdges, LeftoversOfKilledRunsAreRemovedByTheNextRun)
{
    // A run held at its first progress bar, which it draws once its hidden output exists.
    const auto killedRunLeftover = [&]() -> QString {
        HeldRun run({HALVORA_CLI, "-s", "60000", p("a.ac3")});
        if (!run.started()) return {};
        const qint64 pid = run.process.processId();
        if (!run.waitFor([&] { return !leftovers().isEmpty(); })) return {};
        run.signal(SIGKILL);
        run.process.waitForFinished(-1);
        const QString left = leftovers().value(0);
        // The name tells whose it is.
        EXPECT_EQ(left.section('-', -2, -2), QString::number(pid)) << left.toStdString();
        return left;
    };
    int lockHolder = -1;
    const struct {
        const char* name;
        std::function<QString()> leave;  // leaves a hidden output; returns its name
        bool removed;
    } rows[] = {
        {"killedRun", killedRunLeftover, true},
        {"processGone",
         [&] {
             const QString name = QStringLiteral(".a_fixed.ac3.halvora-%1-abc123").arg(goneProcessId());
             writeFile(p(name), "partial");
             return name;
         },
         true},
        {"processAlive",
         [&] {
             const QString name = QStringLiteral(".a_fixed.ac3.halvora-%1-abc123").arg(::getpid());
             writeFile(p(name), "partial");
             return name;
         },
         false},
        {"heldLocked",
         [&] {
             const QString name = QStringLiteral(".a_fixed.ac3.halvora-%1-abc123").arg(goneProcessId());
             writeFile(p(name), "partial");
             lockHolder = ::open(p(name).toUtf8().constData(), O_WRONLY | O_CLOEXEC);
             struct flock lock {};
             lock.l_type = F_WRLCK;
             lock.l_whence = SEEK_SET;
             EXPECT_EQ(::fcntl(lockHolder, F_OFD_SETLK, &lock), 0);
             return name;
         },
         false},
        {"anotherOutputsLeftover",
         [&] {
             const QString name = QStringLiteral(".b_fixed.ac3.halvora-%1-abc123").arg(goneProcessId());
             writeFile(p(name), "partial");
             return name;
         },
         false},
        {"notAHiddenOutput",
         [&] {
             const QString name = QStringLiteral(".a_fixed.ac3.halvora-%1-abc").arg(goneProcessId());
             writeFile(p(name), "mine");
             return name;
         },
         false},
    };
    for (const auto& r : rows) {
        const QString left = r.leave();
        ASSERT_FALSE(left.isEmpty()) << r.name << ": no hidden output was left";
        ASSERT_EQ(leftovers(), QStringList{left}) << r.name;
        const Process next = runCli({"-q", p("a.ac3")});
        EXPECT_EQ(next.exitCode, 0) << r.name << ": " << next.err.toStdString();
        EXPECT_EQ(withoutSummary(next.out), "Finished OK!\n") << r.name;
        EXPECT_EQ(fileBytes(p("a_fixed.ac3")), ac3Bytes) << r.name;
        const QByteArray said = "removed the hidden output an earlier run left behind: " + p(left).toUtf8() + "\n";
        const QByteArray logged = "Removed the hidden output an earlier run left behind: " + p(left).toUtf8() + "\n";
        if (r.removed) {
            EXPECT_EQ(leftovers(), QStringList()) << r.name;
            EXPECT_EQ(next.err, "halvora-cli: " + p("a.ac3").toUtf8() + ": " + said) << r.name;
            EXPECT_TRUE(
                fileBytes(p("a_log.txt")).contains("Duration=00:00:01.024\n" + logged + "====== PROCESSING LOG"))
                << r.name << ": " << fileBytes(p("a_log.txt")).toStdString();
        } else {
            EXPECT_EQ(leftovers(), QStringList{left}) << r.name;
            EXPECT_EQ(next.err, "") << r.name;
            EXPECT_FALSE(fileBytes(p("a_log.txt")).contains("Removed")) << r.name;
        }
        if (lockHolder >= 0) ::close(lockHolder);
        lockHolder = -1;
        QFile::remove(p(left));
        removeOutputs();
        checkInputs(r.name);
    }
}

// Once the output is in place the run is finished: a signal then changes neither its line nor
// the exit status, and stops only the inputs after it. The window is held open by standard
// output: a pipe already full, which the result line waits for; the test empties it only after
// the signal.
TEST_F(CliEdges, ASignalOnceTheOutputIsInPlaceStopsOnlyLaterInputs)
{
    const struct {
        const char* name;
        int signal;
        QStringList inputs;
        int exitCode;
    } rows[] = {
        {"interruptAfterTheLastInput", SIGINT, {p("a.ac3")}, 0},
        {"terminateBeforeAnotherInput", SIGTERM, {p("a.ac3"), p("b.ac3")}, 128 + SIGTERM},
        {"hangUpAfterAWav", SIGHUP, {p("w.wav")}, 0},
    };
    for (const auto& r : rows) {
        Pipe out;
        ASSERT_TRUE(out.ok);
        const qint64 filler = out.fill();
        const int writing = out.ends[1];
        Started run(QStringList{"-q"} + r.inputs, [writing] { ::dup2(writing, STDOUT_FILENO); });
        out.closeWriting();
        ASSERT_TRUE(run.running()) << r.name;
        const QString placed = QFileInfo(r.inputs.first()).path() + "/" + QFileInfo(r.inputs.first()).baseName() +
                               "_fixed." + QFileInfo(r.inputs.first()).suffix();
        ASSERT_TRUE(run.waitFor([&] { return QFileInfo::exists(placed); })) << r.name;
        run.signal(r.signal);
        const QByteArray printed = out.readAll();
        ASSERT_TRUE(run.process.waitForFinished(-1)) << r.name;
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << r.name;
        EXPECT_EQ(run.process.exitCode(), r.exitCode)
            << r.name << ": " << run.process.readAllStandardError().toStdString();
        EXPECT_EQ(withoutSummary(printed.mid(filler)), "Finished OK!\n") << r.name;
        const QString log =
            QFileInfo(r.inputs.first()).path() + "/" + QFileInfo(r.inputs.first()).baseName() + "_log.txt";
        EXPECT_TRUE(fileBytes(log).endsWith("Number of Errors= 0\n")) << r.name << ": " << fileBytes(log).toStdString();
        EXPECT_EQ(fileBytes(placed), fileBytes(r.inputs.first())) << r.name;
        // A later input is not started: neither its output nor its log exists.
        EXPECT_FALSE(QFileInfo::exists(p("b_fixed.ac3"))) << r.name;
        EXPECT_FALSE(QFileInfo::exists(p("b_log.txt"))) << r.name;
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        removeOutputs();
        checkInputs(r.name);
    }
}

// An output pipe whose reader stopped reading holds the writer in its write; the first signal
// still ends the run at once, and the log gets its closing lines.
TEST_F(CliEdges, TheFirstSignalEndsARunWhoseOutputPipeIsStalled)
{
    const struct {
        const char* name;
        int signal;
        const char* input;
        const char* wrote;  // the count line of the log
    } rows[] = {
        {"ac3Interrupted", SIGINT, "a.ac3", "Number of written frames = "},
        {"wavTerminated", SIGTERM, "w.wav", "Number of written samples = "},
    };
    for (const auto& r : rows) {
        const QString fifo = p("stalled.pipe");
        ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0644), 0);
        const int reading = ::open(fifo.toUtf8().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reading, 0);
        const int capacity = ::fcntl(reading, F_GETPIPE_SZ);
        ASSERT_GT(capacity, 0);
        // Ten minutes of silence: far more than the pipe and the writer's buffers hold.
        Started run({"-q", "-s", "600000", "-o", fifo, p(r.input)});
        ASSERT_TRUE(run.running()) << r.name;
        // The reader takes a little, then stops; once the pipe is full the writer waits in its write.
        qint64 taken = 0;
        ASSERT_TRUE(run.waitFor([&] {
            char chunk[65536];
            if (taken < (qint64(1) << 20)) {
                const ssize_t n = ::read(reading, chunk, sizeof chunk);
                if (n > 0) taken += n;
                return false;
            }
            int held = 0;
            return ::ioctl(reading, FIONREAD, &held) == 0 && held >= capacity;
        })) << r.name
            << ": the run ended before its pipe was full";
        QElapsedTimer timer;
        timer.start();
        run.signal(r.signal);
        const bool ended = run.process.waitForFinished(10000);
        const qint64 took = timer.elapsed();
        ::close(reading);
        ASSERT_TRUE(ended) << r.name << ": the signal did not end the run";
        EXPECT_LT(took, 1000) << r.name;
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << r.name;
        EXPECT_EQ(run.process.exitCode(), 128 + r.signal) << r.name;
        EXPECT_EQ(withoutSummary(run.process.readAllStandardOutput()), "Aborted!\n") << r.name;
        const QByteArray log = fileBytes(p(QFileInfo(r.input).baseName() + "_log.txt"));
        EXPECT_TRUE(log.contains(r.wrote)) << r.name << ": " << log.toStdString();
        EXPECT_TRUE(log.endsWith("Number of Errors= 0\nRun aborted: the output is incomplete.\n"))
            << r.name << ": " << log.toStdString();
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        QFile::remove(fifo);
        removeOutputs();
        checkInputs(r.name);
    }
}

// A log that is a pipe nobody opened yet holds the run before it begins, in the open of the log:
// a signal then aborts the run, as it does everywhere else, and nothing is written.
TEST_F(CliEdges, ASignalWhileTheLogPipeWaitsForItsReaderAborts)
{
    const QString fifo = p("log.pipe");
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0644), 0);
    Started run({"-q", "--log", fifo, p("a.ac3")});
    ASSERT_TRUE(run.running());
    const QString wchan = QStringLiteral("/proc/%1/wchan").arg(run.process.processId());
    ASSERT_TRUE(run.waitFor([&] { return fileBytes(wchan) == "wait_for_partner"; }))
        << "the run ended before it opened its log";
    run.signal(SIGINT);
    ASSERT_TRUE(run.process.waitForFinished(-1));
    EXPECT_EQ(run.process.exitCode(), 128 + SIGINT) << run.process.readAllStandardError().toStdString();
    EXPECT_EQ(withoutSummary(run.process.readAllStandardOutput()), "Aborted!\n");
    EXPECT_FALSE(QFileInfo::exists(p("a_fixed.ac3")));
    EXPECT_EQ(leftovers(), QStringList());
    QFile::remove(fifo);
    checkInputs("log pipe");
}

// A file-size limit (ulimit -f) below the output: the run fails as on a full disk, with the
// system's reason, and leaves no hidden output; a file already at the output stays.
TEST_F(CliEdges, AFileSizeLimitIsAWriteError)
{
    const struct {
        const char* name;
        const char* input;
        const char* delay;
    } rows[] = {
        {"ac3", "a.ac3", "30000"},
        {"wav", "w.wav", "30000"},
    };
    for (const auto& r : rows) {
        writeFile(p("keep"), "keep");
        // The limit holds for the log too, which stays far below it.
        Started run({"-q", "-s", r.delay, "-o", p("keep"), p(r.input)}, [] {
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        });
        ASSERT_TRUE(run.process.waitForFinished(-1)) << r.name;
        const QByteArray err = run.process.readAllStandardError();
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << r.name << ": ended by a signal";
        EXPECT_EQ(run.process.exitCode(), 1) << r.name << ": " << err.toStdString();
        EXPECT_EQ(withoutSummary(run.process.readAllStandardOutput()), "Finished with error!\n") << r.name;
        EXPECT_TRUE(
            err.contains("the output " + p("keep").toUtf8() + " could not be written completely: File too large"))
            << r.name << ": " << err.toStdString();
        EXPECT_TRUE(fileBytes(p(QFileInfo(r.input).baseName() + "_log.txt"))
                        .endsWith("ERROR: the output file could not be written completely: File too large.\n"
                                  "Run failed: the output was not written.\n"))
            << r.name;
        EXPECT_EQ(fileBytes(p("keep")), "keep") << r.name;
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        removeOutputs();
        checkInputs(r.name);
    }
}

// What standard output does not take fails the command (exit 1) with the reason, for --info and
// --json as for the result line of a run; a run still writes its output and its log, and a
// closed standard output is never taken by a file the run opens.
TEST_F(CliEdges, LostStandardOutputFailsTheCommand)
{
    const auto toFullDisk = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, STDOUT_FILENO);
    };
    const auto closed = [] { ::close(STDOUT_FILENO); };
    const auto toClosedPipe = [] {
        int ends[2];
        if (::pipe(ends) != 0) return;
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
    };
    const struct {
        const char* name;
        QStringList arguments;
        std::function<void()> out;
        const char* reason;
        bool runs;  // a run, whose output is written all the same
    } rows[] = {
        {"infoToAFullDisk", {"--info", p("a.ac3")}, toFullDisk, "No space left on device", false},
        {"jsonToAFullDisk", {"--info", "--json", p("a.ac3"), p("w.wav")}, toFullDisk, "No space left on device", false},
        {"infoToAClosedOutput", {"--info", p("a.ac3")}, closed, "Bad file descriptor", false},
        {"jsonToAClosedPipe", {"--info", "--json", p("w.wav")}, toClosedPipe, "Broken pipe", false},
        {"runToAClosedOutput", {"-q", p("a.ac3")}, closed, "Bad file descriptor", true},
        {"runToAFullDisk", {"-q", p("w.wav")}, toFullDisk, "No space left on device", true},
    };
    for (const auto& r : rows) {
        Started run(r.arguments, r.out);
        ASSERT_TRUE(run.process.waitForFinished(-1)) << r.name;
        const QByteArray err = run.process.readAllStandardError();
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit) << r.name;
        EXPECT_EQ(run.process.exitCode(), 1) << r.name << ": " << err.toStdString();
        EXPECT_EQ(err, QByteArray("halvora-cli: cannot write to standard output: ") + r.reason + "\n") << r.name;
        if (r.runs) {
            const QString in = r.arguments.last();
            const QString placed =
                QFileInfo(in).path() + "/" + QFileInfo(in).baseName() + "_fixed." + QFileInfo(in).suffix();
            EXPECT_EQ(fileBytes(placed), fileBytes(in)) << r.name;
            const QByteArray log = fileBytes(QFileInfo(in).path() + "/" + QFileInfo(in).baseName() + "_log.txt");
            EXPECT_TRUE(log.endsWith("Number of Errors= 0\n")) << r.name << ": " << log.toStdString();
        }
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        removeOutputs();
        checkInputs(r.name);
    }
}

}  // namespace
