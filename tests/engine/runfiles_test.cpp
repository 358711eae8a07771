// SPDX-License-Identifier: GPL-3.0-or-later
// The files of a run: what is refused before anything is written, what a failed or aborted run
// leaves (nothing new, and a file already at the output untouched), links and devices at the
// output, pipes written in one pass, the log's closing lines, and the first failed write ending
// a run.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "../qstringprinter.h"
#include "bytes/outputfile.h"
#include "bytes/streams.h"
#include "formats/formats.h"
#include "loop/runlog.h"
#include "run/filenames.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "values/target.h"

namespace {

// Copies the value as it lies in memory, which gives little-endian bytes on a little-endian
// machine.
QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}
QByteArray le16(quint16 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

// A PCM WAV file: RIFF header, "fmt " chunk and the sample bytes in a "data" chunk.
QByteArray makeWav(quint32 sampleRate, quint16 channels, quint16 bits, const QByteArray& samples, quint32 byteRate = 0)
{
    // Bits are rounded up to whole bytes for each channel: two channels of 16 bits give 2 * 2 = 4
    // bytes a sample frame.
    const quint16 blockAlign = static_cast<quint16>(channels * ((bits + 7) / 8));
    // A byte rate of 0 means that it is derived from the format, so a caller cannot ask for a
    // header that really states 0.
    if (byteRate == 0) byteRate = sampleRate * blockAlign;
    // These fields add up to 16 bytes, so the samples begin at byte 44: 12 for RIFF, size and
    // WAVE, 8 + 16 for the fmt chunk and 8 for the data chunk's head. The pipe test reads sizes at
    // fixed places that depend on this.
    const QByteArray fmt = le16(1) + le16(channels) + le32(sampleRate) + le32(byteRate) + le16(blockAlign) + le16(bits);
    const QByteArray body = QByteArray("fmt ", 4) + le32(static_cast<quint32>(fmt.size())) + fmt +
                            QByteArray("data", 4) + le32(static_cast<quint32>(samples.size())) + samples;
    // The added 4 is the word WAVE. The RIFF word and the size field itself are not counted.
    return QByteArray("RIFF", 4) + le32(static_cast<quint32>(4 + body.size())) + QByteArray("WAVE", 4) + body;
}

// The little-endian 32-bit word at `at`, 0 past the end.
quint32 le32At(const QByteArray& b, int at)
{
    quint32 v = 0;
    // Going from the highest byte down leaves the first byte lowest: 78 56 34 12 gives 0x12345678.
    // The cast to quint8 keeps a byte above 0x7F from spreading its sign over the rest of the
    // word.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<quint8>(at + i < b.size() ? b.at(at + i) : 0);
    return v;
}

// Neighbouring bytes differ and the pattern repeats only after 256 bytes, since 7 is odd. Samples
// that are lost, doubled or shifted by a few bytes therefore show in a comparison.
QByteArray rampSamples(int bytes)
{
    QByteArray samples(bytes, '\0');
    for (int i = 0; i < bytes; ++i) samples[i] = static_cast<char>(i * 7 + 3);
    return samples;
}

// Each case gets a fresh folder with an analysed 20-frame AC-3 input and a target of 22 frames,
// two of them silence. Tests build all paths with path(), so files() and leftovers() see whatever
// a run puts into the folder, and TearDown checks the input after each case.
class RunFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        input = path("in.ac3");
        stream = makeAc3Stream({0, 0, 0, 2, 0, 1}, 20);
        write(input, stream);
        analysis = analyseFile(input);
        ASSERT_TRUE(analysis.recognised());
        // 64 ms is two frames of 32 ms, so successful outputs are 22 * 128 bytes long.
        target = computeTarget(analysis.info, Settings{64, 0, 0, 0});
    }
    // Whatever a case did, the input is as it was.
    void TearDown() override { EXPECT_EQ(contents(input), stream); }

    QString path(const QString& name) const { return dir.filePath(name); }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hidden files are listed because a run's temporary output has a name starting with a dot.
    // Sorting by name makes two listings comparable with ==.
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    // Temporary outputs left in the folder.
    QStringList leftovers() const { return files().filter(QStringLiteral(".halvora-")); }
    // Uses the fixture's analysis and target, so the input in the paths has to be the fixture's
    // own. Tests with another input call runProcessing themselves.
    RunResult run(const RunPaths& paths, const ProgressReport& progress = {})
    {
        return runProcessing(paths, analysis, target, CrcMode::Silenced, abortFlag, progress);
    }

    QTemporaryDir dir;
    Analysis analysis;
    Target target;
    // All runs of one case share this flag. A case that raises it has to lower it again before its
    // next run.
    std::atomic<bool> abortFlag{false};
    QString input;
    QByteArray stream;
};

TEST_F(RunFiles, RefusalsWriteNothing)
{
    QDir(dir.path()).mkdir("folder");
    // Eight channels of 16 bits make 16-byte sample frames. The file itself holds just 100 of
    // them; the high sample rate is what makes a delay so large in bytes.
    const QByteArray huge = makeWav(10000000, 8, 16, rampSamples(16 * 100));
    write(path("huge.wav"), huge);
    const Analysis hugeAnalysis = analyseFile(path("huge.wav"));
    ASSERT_TRUE(hugeAnalysis.recognised());
    // The longest delay at ten million 16-byte sample frames a second: 16 TB of silence.
    const Target hugeTarget = computeTarget(hugeAnalysis.info, Settings{99999999, 0, 0, 0});
    // 99999.999 seconds times 160 million bytes a second is about 1.6e13 bytes. The check makes
    // sure that the row below really asks for more than a terabyte.
    ASSERT_GT(estimatedOutputBytes(hugeAnalysis.info, hugeTarget), 1e12);

    using Kind = RunFailure::Kind;
    // Each row brings its own analysis and target, so that the refusal it expects can be told from
    // the others. An empty path means that the failure names no single file.
    const struct {
        const char* name;
        RunPaths paths;
        Analysis analysis;
        Target target;
        Kind kind;
        QString path;  // the file the failure names
        const char* detail;
    } rows[] = {
        {"notAStream", {input, path("out.ac3"), {}}, Analysis::unrecognised(), target, Kind::NotRecognised, input, ""},
        {"rangeEndsBeforeItStarts",
         {input, path("out.ac3"), {}},
         analysis,
         computeTarget(analysis.info, Settings{-1000, 0, 0, 0}),
         Kind::NothingToWrite,
         {},
         ""},
        {"outputIsTheInput", {input, input, {}}, analysis, target, Kind::PathConflict, {}, "would destroy the input"},
        {"outputIsAFolder",
         {input, path("folder"), {}},
         analysis,
         target,
         Kind::OutputRefused,
         path("folder"),
         "is a folder"},
        {"noRoomForTheOutput",
         {path("huge.wav"), path("out.wav"), {}},
         hugeAnalysis,
         hugeTarget,
         Kind::NoRoom,
         path("out.wav"),
         ""},
        {"inputGoneAfterTheAnalysis",
         {path("gone.ac3"), path("out.ac3"), {}},
         analysis,
         target,
         Kind::InputUnreadable,
         path("gone.ac3"),
         "No such file or directory"},
        {"inputIsAFolder",
         {path("folder"), path("out.ac3"), {}},
         analysis,
         target,
         Kind::InputUnreadable,
         path("folder"),
         "it is a folder"},
    };
    // Taken after the folder and huge.wav were made, so that any difference later comes from a
    // run.
    const QStringList before = files();
    for (const auto& r : rows) {
        const RunResult result = runProcessing(r.paths, r.analysis, r.target, CrcMode::Ignored, abortFlag);
        EXPECT_FALSE(result.ok()) << r.name;
        EXPECT_EQ(result.failure.kind, r.kind) << r.name;
        EXPECT_EQ(result.failure.path, r.path) << r.name;
        // An empty detail in the table is contained in every text, so for those rows this line
        // checks nothing and the kind and path carry the test.
        EXPECT_TRUE(result.failure.detail.contains(QString::fromUtf8(r.detail)))
            << r.name << ": " << result.failure.detail;
        EXPECT_TRUE(result.logPath.isEmpty()) << r.name;
        // Compares names, so a log, an output or a hidden temporary would all show up here.
        EXPECT_EQ(files(), before) << r.name;
    }
    // The figures a text about the failure names.
    const RunResult nothing =
        runProcessing({input, path("out.ac3"), {}}, analysis, computeTarget(analysis.info, Settings{-1000, 0, 0, 0}),
                      CrcMode::Ignored, abortFlag);
    // Cutting 1000 ms skips 1000 / 32 = 31.25 frames, so the range starts at frame 31. The last of
    // the twenty input frames is number 19, which lies before it.
    EXPECT_EQ(nothing.failure.rangeStart, 31);
    EXPECT_EQ(nothing.failure.rangeEnd, 19);
    const RunResult noRoom =
        runProcessing({path("huge.wav"), path("out.wav"), {}}, hugeAnalysis, hugeTarget, CrcMode::Ignored, abortFlag);
    // The failure carries the very estimate that the caller can calculate, so a message built from
    // it agrees with one made beforehand.
    EXPECT_EQ(noRoom.failure.bytesNeeded, estimatedOutputBytes(hugeAnalysis.info, hugeTarget));
    // The free space depends on the machine, so the test can hold it only between 0 and the bytes
    // needed.
    EXPECT_GE(noRoom.failure.bytesFree, 0);
    EXPECT_LT(noRoom.failure.bytesFree, noRoom.failure.bytesNeeded);
    // The text gives a rounded figure and the exact count behind it. The expression is anchored at
    // both ends, so nothing else may stand around them.
    EXPECT_TRUE(sizeText(noRoom.failure.bytesNeeded).contains(QRegularExpression("^[0-9.]+ TB \\([0-9]+ bytes\\)$")))
        << sizeText(noRoom.failure.bytesNeeded);
}

TEST_F(RunFiles, FailedAndAbortedRunsKeepTheFileAlreadyThere)
{
    const QString output = path("out.ac3");
    using Kind = RunFailure::Kind;
    // Each row ends a run at a different point: when the log is opened, when the log is written,
    // in the middle of the frames and when the finished output is put in place. The old file at
    // the output must survive all four.
    const struct {
        const char* name;
        QString log;
        std::function<void(std::atomic<bool>&, qint32)> onProgress;
        bool aborted;
        Kind kind;
        QString path;        // the file the failure names
        const char* logEnd;  // nullptr: no log to read
    } rows[] = {
        {"logFolderMissing",
         path("no/such/folder/log.txt"),
         {},
         false,
         Kind::LogUnwritable,
         path("no/such/folder/log.txt"),
         nullptr},
        {"logOnAFullDisk", "/dev/full", {}, false, Kind::LogIncomplete, "/dev/full", nullptr},
        {"abortedInTheMiddle",
         path("in_log.txt"),
         [](std::atomic<bool>& flag, qint32 value) {
             // Waiting for a value above 0 lets the run get under way first, so there is a
             // temporary output to clean up and a log to close.
             if (value > 0) flag = true;
         },
         true,
         Kind::None,
         {},
         "Number of Errors= 0\nRun aborted: the output was not written.\n"},
        {"temporaryOutputRemovedBehindTheRun", path("in_log.txt"),
         [](std::atomic<bool>&, qint32 value) {
             // The run holds the file open and can go on writing after its name is gone. The loss
             // shows when the output is to be moved into place, hence OutputNotPlaced and no write
             // error.
             if (value == 50) removeTemporaryOutput();
         },
         false, Kind::OutputNotPlaced, output, "Run failed: the output was not written.\n"},
    };
    for (const auto& r : rows) {
        // Written anew for each row, so that one row's damage could not be taken for another's.
        write(output, "keep");
        // The aborting row leaves the flag raised; without this the row after it would be aborted
        // too.
        abortFlag = false;
        const auto progress = [&](qint32 value) {
            // Rows without a callback hold an empty std::function, and calling that would throw.
            if (r.onProgress) r.onProgress(abortFlag, value);
        };
        const RunResult result = run({input, output, r.log}, progress);
        EXPECT_FALSE(result.ok()) << r.name;
        // An abort is neither a success nor a failure with a kind: ok() is false, aborted() is
        // true and the kind stays None.
        EXPECT_EQ(result.aborted(), r.aborted) << r.name;
        EXPECT_EQ(result.failure.kind, r.kind) << r.name;
        EXPECT_EQ(result.failure.path, r.path) << r.name;
        EXPECT_EQ(contents(output), "keep") << r.name;
        EXPECT_EQ(leftovers(), QStringList()) << r.name;
        // The first two rows have no log that could be read back: one was never created, the other
        // is a device.
        if (r.logEnd) {
            EXPECT_TRUE(contents(r.log).endsWith(r.logEnd)) << r.name << ": " << contents(r.log).toStdString();
        }
    }
}

TEST_F(RunFiles, TheOutputAppearsOnlyWhenComplete)
{
    const QString output = path("out.ac3");
    write(output, "keep");
    bool sawOnlyTheOldFile = true;
    // At each report the old content must still be at the output, with exactly one hidden
    // temporary beside it. The && keeps an earlier bad sight from being overwritten by a later
    // good one.
    const RunResult result = run({input, output, {}}, [&](qint32) {
        sawOnlyTheOldFile = sawOnlyTheOldFile && contents(output) == "keep" && leftovers().size() == 1;
    });
    ASSERT_TRUE(result.ok()) << result.failure.detail;
    EXPECT_TRUE(sawOnlyTheOldFile);
    EXPECT_EQ(contents(output).size(), 22 * 128);
    EXPECT_EQ(leftovers(), QStringList());
    // With no log path given, the run derives one from the input's name: in.ac3 gives in_log.txt
    // in the input's folder.
    EXPECT_EQ(result.logPath, path("in_log.txt"));
    EXPECT_FALSE(result.logBesideOutput);
}

// Room set aside for an output that turns out smaller goes back to the file system: none of it
// stays behind the file's end.
TEST(OutputFile, RoomNotWrittenIsGivenBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.ac3");
    OutputFile output;
    const std::atomic<bool> abortFlag{false};
    ASSERT_TRUE(output.open(path, abortFlag));
    // Asks for 8 MiB, far more than the 1000 bytes written below.
    output.reserve(8 << 20);
    struct stat st {};
    ASSERT_EQ(::fstat(output.descriptor(), &st), 0);
    // st_blocks counts units of 512 bytes, whatever block size the file system uses. If less than
    // 8 MiB is allocated, there is nothing to give back and the test would prove nothing.
    if (st.st_blocks * 512 < (8 << 20)) GTEST_SKIP() << "this file system sets no room aside";
    const QByteArray bytes(1000, 'x');
    // Writes straight to the descriptor, so the file's length comes from these bytes and not from
    // the room set aside.
    ASSERT_EQ(::write(output.descriptor(), bytes.constData(), 1000), 1000);
    EXPECT_EQ(output.close(), 0);
    ASSERT_TRUE(output.commit());
    // Looks at the file by its final name, after close() and commit(), which is the state a user
    // is left with.
    ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_size, 1000);
    // The allocation is rounded up to whole blocks, so 1000 bytes may take more than 1000. The
    // limit of 64 KiB leaves space for that and is still far below the 8 MiB.
    EXPECT_LE(st.st_blocks * 512, 64 * 1024);
}

// Runs side by side each have a hidden output: a second signal's handler removes every one of
// them, and none that was put in place or removed already.
TEST(OutputFile, EveryTemporaryOfTheRunsUnderWayIsRemovedOnASignal)
{
    QTemporaryDir dir;
    const std::atomic<bool> abortFlag{false};
    // Two outputs stay open and one is finished, so the removal has to tell temporaries still in
    // use from those already placed.
    OutputFile first, second, done;
    ASSERT_TRUE(first.open(dir.filePath("a.ac3"), abortFlag));
    ASSERT_TRUE(second.open(dir.filePath("b.ac3"), abortFlag));
    ASSERT_TRUE(done.open(dir.filePath("c.ac3"), abortFlag));
    EXPECT_EQ(done.close(), 0);
    ASSERT_TRUE(done.commit());
    // Two hidden temporaries and the finished c.ac3. Without the Hidden filter the first two would
    // not be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    removeTemporaryOutput();
    // Committing took the third output off the list of files to remove, so it survives under its
    // final name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"c.ac3"});
}

TEST_F(RunFiles, LinksAtTheOutputAreReplacedNeverFollowed)
{
    write(path("victim.txt"), "important");
    const struct {
        const char* name;
        // Relative targets are resolved from the folder of the link, so both point into the
        // temporary folder.
        const char* linkTarget;
    } rows[] = {
        {"linkToAFile", "victim.txt"},
        {"linkToNothing", "nowhere.ac3"},
    };
    for (const auto& r : rows) {
        const QString output = path("out.ac3");
        // The row before left a regular file here, and symlink() fails on a name that exists.
        QFile::remove(output);
        ASSERT_EQ(::symlink(r.linkTarget, output.toUtf8().constData()), 0);
        const RunResult result = run({input, output, {}});
        EXPECT_TRUE(result.ok()) << r.name << ": " << result.failure.detail;
        struct stat st {};
        // lstat looks at the name itself. stat would follow a link that was still there and report
        // the regular file behind it, hiding the very thing tested.
        ASSERT_EQ(::lstat(output.toUtf8().constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << r.name;
        EXPECT_EQ(contents(output).size(), 22 * 128) << r.name;
        EXPECT_EQ(contents(path("victim.txt")), "important") << r.name;
        // Had the run written through the dangling link, this file would have been created.
        EXPECT_FALSE(QFileInfo::exists(path("nowhere.ac3"))) << r.name;
    }
}

TEST_F(RunFiles, ALinkAtTheLogIsRefused)
{
    write(path("victim.txt"), "important");
    // The run below gets no log path, so it chooses this name itself and meets the link.
    ASSERT_EQ(::symlink("victim.txt", path("in_log.txt").toUtf8().constData()), 0);
    const RunResult result = run({input, path("out.ac3"), {}});
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, RunFailure::Kind::LogIsSymbolicLink);
    EXPECT_EQ(result.failure.path, path("in_log.txt"));
    EXPECT_EQ(contents(path("victim.txt")), "important");
    // The refused log ends the run before an output appears, so there is never an output without
    // its log.
    EXPECT_FALSE(QFileInfo::exists(path("out.ac3")));
}

TEST_F(RunFiles, NewOutputsTakeTheUmaskAndReplacedOnesKeepTheirMode)
{
    // The umask belongs to the whole process, so the test sets a known one and puts the old one
    // back for the tests that follow.
    const mode_t previous = ::umask(022);
    EXPECT_TRUE(run({input, path("new.ac3"), {}}).ok());
    write(path("old.ac3"), "keep");
    // 0640 differs from the 0644 that this umask gives a new file, so a mode that was not carried
    // over would show.
    ASSERT_EQ(::chmod(path("old.ac3").toUtf8().constData(), 0640), 0);
    EXPECT_TRUE(run({input, path("old.ac3"), {}}).ok());
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(path("new.ac3").toUtf8().constData(), &st), 0);
    // A new file is created as 0666 less the umask 022, which leaves 0644.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(path("old.ac3").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Through a pipe the output is written in one pass; a WAV header carries the target's sizes
// from the start. The bytes are those a regular file gets.
TEST_F(RunFiles, APipeGetsWhatAFileGets)
{
    // 4800 sample frames of 4 bytes come to 19200 bytes. The size matters: the pipe below is read
    // only after the run has ended, so a whole output has to fit into the pipe's buffer, 64 KiB by
    // default on Linux, or the run would wait forever.
    const QByteArray wav = makeWav(48000, 2, 16, rampSamples(4 * 4800));  // 100 ms
    write(path("in.wav"), wav);
    const Analysis wavAnalysis = analyseFile(path("in.wav"));
    ASSERT_TRUE(wavAnalysis.recognised());
    const struct {
        const char* name;
        QString input;
        Analysis analysis;
        Settings settings;
    } rows[] = {
        {"wavDelayed", path("in.wav"), wavAnalysis, {50, 0, 0, 0}},
        {"wavToItsEnd", path("in.wav"), wavAnalysis, {-20, 0, 0, 0}},
        {"wavCut", path("in.wav"), wavAnalysis, {0, 10, 0.02, 0.07}},
        {"ac3", input, analysis, {64, 32, 0, 0}},
    };
    for (const auto& r : rows) {
        const Target t = computeTarget(r.analysis.info, r.settings);
        // The regular file is written first and serves as the expected result for the pipe.
        const RunResult toFile =
            runProcessing({r.input, path("file.out"), path("log.txt")}, r.analysis, t, CrcMode::Ignored, abortFlag);
        ASSERT_TRUE(toFile.ok()) << r.name << ": " << toFile.failure.detail;
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // The /proc path gives the pipe's write end a file name, so the run opens it as it would
        // any output.
        const RunResult toPipe =
            runProcessing({r.input, QStringLiteral("/proc/self/fd/%1").arg(ends[1]), path("log.txt")}, r.analysis, t,
                          CrcMode::Ignored, abortFlag);
        ::close(ends[1]);
        // The test's own write end has to be closed by now. read() returns 0 only once no writer
        // is left, so the loop below would otherwise never end.
        QByteArray piped;
        char buffer[65536];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) piped.append(buffer, static_cast<int>(n));
        ::close(ends[0]);
        EXPECT_TRUE(toPipe.ok()) << r.name << ": " << toPipe.failure.detail;
        EXPECT_EQ(piped, contents(path("file.out"))) << r.name;
        if (r.analysis.info.format == FormatId::Wav) {
            // The RIFF size leaves out the first 8 bytes and the data size the 44 of the header.
            // For wavDelayed, 9600 bytes of silence and 19200 of samples make a file of 28844
            // bytes, so the fields hold 28836 and 28800. A pipe cannot be corrected afterwards, so
            // they must be right when first written.
            EXPECT_EQ(le32At(piped, 4), quint32(piped.size() - 8)) << r.name;
            EXPECT_EQ(le32At(piped, 40), quint32(piped.size() - 44)) << r.name;
        }
    }
    EXPECT_EQ(contents(path("in.wav")), wav);
}

TEST_F(RunFiles, ADeviceIsWrittenDirectly)
{
    // A device cannot be replaced by renaming a finished file over it, as a regular output is. The
    // run has to write to it directly.
    const RunResult result = run({input, "/dev/null", path("log.txt")});
    EXPECT_TRUE(result.ok()) << result.failure.detail;
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // Still a character device, so no regular file was put in its place.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // No hidden temporary may have been made beside the device either.
    EXPECT_FALSE(QDir("/dev").entryList(QDir::Files | QDir::Hidden).join(' ').contains(".halvora-"));
}

TEST(CommandPaths, EveryFileOfOneRunAgainstEveryFileOfTheOthers)
{
    QTemporaryDir dir;
    const auto p = [&dir](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    for (const char* name : {"x.ac3", "x_fixed.ac3", "y.ac3", "y.wav", "z.ac3"}) {
        QFile f(p(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A second name for the same file, which no comparison of path texts would notice.
    ASSERT_EQ(::link(p("z.ac3").toUtf8().constData(), p("hard.ac3").toUtf8().constData()), 0);
    // Stands for a run where the user gave just the input: the output name is the suggested one,
    // x.ac3 giving x_fixed.ac3, and the log is left empty for the check to work out.
    const auto defaults = [&](const char* name) { return RunPaths{p(name), suggestedOutputPath(p(name)), {}}; };
    // Each row sets one kind of clash between two runs that would be fine alone. For example,
    // y.ac3 and y.wav have different outputs, but the log's name drops the extension, so both
    // would write y_log.txt.
    const struct {
        const char* name;
        std::vector<RunPaths> runs;
        const char* clash;  // nullptr: none
    } rows[] = {
        {"outputIsAnotherInput", {defaults("x.ac3"), defaults("x_fixed.ac3")}, "which is also an input"},
        {"twoInputsShareTheirLog", {defaults("y.ac3"), defaults("y.wav")}, "the log of"},
        {"sameInputTwice",
         {defaults("z.ac3"), RunPaths{dir.path() + "/./z.ac3", p("other.ac3"), p("o.txt")}},
         "are the same input"},
        {"sameInputThroughAHardLink", {defaults("z.ac3"), defaults("hard.ac3")}, "are the same input"},
        {"logIsAnotherOutput",
         {defaults("x.ac3"), RunPaths{p("y.ac3"), p("y_out.ac3"), p("x_fixed.ac3")}},
         "the log of"},
        {"separateFiles", {defaults("x.ac3"), defaults("y.ac3"), defaults("z.ac3")}, nullptr},
    };
    for (const auto& r : rows) {
        const QString clash = commandPathClash(r.runs);
        // A null clash marks the row where nothing may be reported. It guards against a check that
        // objects to everything.
        if (!r.clash) {
            EXPECT_TRUE(clash.isEmpty()) << r.name << ": " << clash.toStdString();
            continue;
        }
        EXPECT_TRUE(clash.contains(QString::fromUtf8(r.clash))) << r.name << ": " << clash.toStdString();
    }
}

TEST(AnalyseFile, RefusesWhatIsNoRegularFileAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("pipe.ac3");
    // Opening a pipe for reading normally waits until somebody writes, and nobody does here.
    // Without an early refusal this test would hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.toUtf8().constData(), 0600), 0);
    QDir(dir.path()).mkdir("folder.ac3");
    // The name has a known extension, but behind it lies a device that never reports an end, so an
    // analysis reading to the end would not finish.
    ASSERT_EQ(::symlink("/dev/zero", dir.filePath("zero.ac3").toUtf8().constData()), 0);
    const struct {
        const char* name;
        QString path;
        const char* reason;
    } rows[] = {
        {"pipeWithoutWriter", fifo, "not a regular file"},
        {"folder", dir.filePath("folder.ac3"), "it is a folder"},
        {"endlessDevice", dir.filePath("zero.ac3"), "not a regular file"},
        {"missing", dir.filePath("missing.ac3"), "No such file or directory"},
    };
    for (const auto& r : rows) {
        const Analysis a = analyseFile(r.path);
        EXPECT_EQ(a.outcome, Analysis::Outcome::Unreadable) << r.name;
        // The reason is text meant for the user, so the system's own wording and the program's
        // both appear in the table.
        EXPECT_TRUE(a.refusal.contains(QString::fromUtf8(r.reason))) << r.name << ": " << a.refusal.toStdString();
    }
}

TEST(AnalyseFile, EndsOnceTheAbortFlagIsRaised)
{
    QTemporaryDir dir;
    // A gigabyte of zeros (sparse): an AC3 analysis would search all of it for a sync word.
    const QString zeros = dir.filePath("zeros.ac3");
    QFile f(zeros);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Growing the file by resize writes no data, so on file systems with sparse files this takes
    // hardly any time or room.
    ASSERT_TRUE(f.resize(qint64(1) << 30));
    f.close();
    // Raised before the call, so the outcome does not depend on timing. The analysis must notice
    // it by itself while searching.
    const std::atomic<bool> raised{true};
    const Analysis a = analyseFile(zeros, raised);
    EXPECT_EQ(a.outcome, Analysis::Outcome::Aborted);
    EXPECT_EQ(a.refusal, "the analysis was aborted");
}

// A sink whose every write fails, noting how far the run had got.
class FullDisk : public ByteSink {
public:
    // Keeps a reference and no copy, so it sees the reports that arrive after it was made. The
    // vector has to outlive the sink.
    explicit FullDisk(const std::vector<qint32>& reported) : progress(reported) {}
    bool writeAll(const quint8*, qint64) override
    {
        // Only the first failure is noted. Later attempts must not move the mark, or reports made
        // in between would go unseen.
        if (progressAtFailure < 0) progressAtFailure = static_cast<qint64>(progress.size());
        // Sets errno as a real write on a full disk does, for callers that take the reason from
        // there.
        errno = ENOSPC;
        return false;
    }
    // Fails in the same way, so a header rewritten at its place cannot succeed after the rest has
    // failed.
    bool writeAt(const quint8*, qint64, qint64) override { return writeAll(nullptr, 0); }
    // Answers as a regular file would, not as a pipe.
    bool seekable() const override { return true; }
    const std::vector<qint32>& progress;
    // -1 means that no write has failed yet. Afterwards it holds the number of progress reports
    // made before the first failure.
    qint64 progressAtFailure = -1;
};

TEST(FirstFailedWrite, EndsTheRun)
{
    const QByteArray wav = makeWav(48000, 2, 16, rampSamples(4 * 48000));
    const struct {
        const char* name;
        FormatId format;
        QByteArray bytes;
    } rows[] = {
        {"ac3", FormatId::Ac3, makeAc3Stream({0, 0, 0, 2, 0, 1}, 200)},
        {"wav", FormatId::Wav, wav},
    };
    for (const auto& r : rows) {
        const StreamFormat* format = formatById(r.format);
        MemorySource source(r.bytes);
        // The analysis reads through a stream of its own. The run gets a second one on the same
        // bytes, so its position tells how far the run itself has read.
        InputStream analysed(source);
        const Analysis a = format->analyse(analysed, {});
        ASSERT_TRUE(a.recognised()) << r.name;
        // An hour of silence first, then the input: thousands of blocks to write.
        const Target t = computeTarget(a.info, Settings{3600000, 0, 0, 0});
        std::vector<qint32> progress;
        InputStream in(source);
        FullDisk disk(progress);
        OutputStream out(disk);
        // The log goes to memory and keeps working, so the failing output is the one thing that
        // can end the run.
        MemorySink logSink;
        OutputStream logStream(logSink);
        RunLog log(logStream);
        const std::atomic<bool> abortFlag{false};
        // The context refers to the objects above, so they all have to live until process() has
        // returned.
        const RunContext context{
            in, out, log, a, t, CrcMode::Ignored, abortFlag, [&progress](qint32 v) { progress.push_back(v); }};
        // An hour is 112500 silent AC-3 frames of 32 ms. A run that ignored the failure would
        // report progress many times on its way through them.
        EXPECT_FALSE(format->process(context)) << r.name;
        // Checked fatally because the value is used as an offset next; -1 would point before the
        // vector's start.
        ASSERT_GE(disk.progressAtFailure, 0) << r.name;
        // After the failure the run goes no further: only its closing report follows.
        EXPECT_EQ(std::vector<qint32>(progress.begin() + disk.progressAtFailure, progress.end()),
                  std::vector<qint32>{100})
            << r.name;
        // No input frame was reached (WAV goes on to the chunks after its data, which it copies last).
        if (r.format != FormatId::Wav) {
            // The silence comes before any input frame, so a run that stops at its first failed
            // write cannot have read past the stream's header.
            EXPECT_LE(in.position(), a.info.headerSize) << r.name;
        }
    }
}

}  // namespace

namespace {

// The id of a process that has ended (and been reaped): no process has it now.
pid_t goneProcessId()
{
    // The child leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test program.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Until it is waited for, an ended child still occupies its id, so the id is free only after
    // waitpid. A negative id from a failed fork would be returned as it is.
    return child;
}

}  // namespace

// A killed run's hidden output is removed by the next run of the same output, but not where the
// output's name is too long to be kept whole in the hidden name: there the name could be another
// output's whose name starts with the same 200 bytes.
TEST(Leftovers, OnlyAWholeNameTellsWhoseTheyAre)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The hidden name keeps 200 bytes of the output's name. With 200 equal letters, everything
    // that tells this output from a similar one, here "C_fixed.ac3", falls behind the cut.
    const QString stem(200, QLatin1Char('A'));
    // Both leftovers name a process that is gone, so the rows differ only in whether the output's
    // name is whole.
    const struct {
        const char* name;
        QString output;
        QString leftover;
        bool removed;
    } rows[] = {
        {"wholeName", dir.filePath("a_fixed.ac3"), QStringLiteral(".a_fixed.ac3.halvora-%1-abc123"), true},
        {"shortenedName", dir.filePath(stem + "C_fixed.ac3"), QLatin1Char('.') + stem + ".halvora-%1-abc123", false},
    };
    for (const auto& r : rows) {
        // The %1 becomes the id of an ended process, which marks the file as left by a run that
        // can no longer be using it.
        const QString leftover = dir.filePath(r.leftover.arg(goneProcessId()));
        QFile file(leftover);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << r.name;
        file.write("partial");
        file.close();
        // Needs no OutputFile object: it works from the output's path alone and returns the paths
        // it removed.
        const QStringList removed = OutputFile::removeLeftovers(r.output);
        // The returned list is checked as well as the disk, so a file that was kept is not
        // reported as removed.
        EXPECT_EQ(removed, r.removed ? QStringList{leftover} : QStringList{}) << r.name;
        EXPECT_EQ(QFile::exists(leftover), !r.removed) << r.name;
        // Clears away the leftover that was rightly kept; for the other row there is nothing to
        // remove.
        QFile::remove(leftover);
    }
}
