// SPDX-License-Identifier: GPL-3.0-or-later
// The file handling around a run: refusing to overwrite the input, failures to open or write,
// the log's layout, and what the result says the run did.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "../qstringprinter.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "values/target.h"

namespace {

// Every test starts from its own temporary folder holding a 20-frame AC-3 input that is already
// analysed, with a target for a 64 ms delay. A case then mostly varies the paths it hands to
// run(), so a failure it sees comes from file handling and not from the stream.
class Run : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion here keeps the test body from running, so the bodies can rely on the
        // analysis and the target being filled in.
        ASSERT_TRUE(dir.isValid());
        input = dir.filePath("in.ac3");
        stream = makeAc3Stream({0, 0, 0, 2, 0, 1}, 20);
        write(input, stream);
        analysis = analyseFile(input);
        ASSERT_TRUE(analysis.recognised());
        // AC-3 frames last 32 ms here, so 64 ms is exactly two frames of silence and leaves no
        // remainder.
        target = computeTarget(analysis.info, Settings{64, 0, 0, 0});
    }
    // The QFile closes when it goes out of scope, so the bytes have reached the file by the time
    // the helper returns. A failed ASSERT leaves this helper, not the calling test.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened gives empty bytes, just as an empty file does. Where the
    // difference matters, the tests ask QFile::exists instead.
    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Analysis and target are reused as SetUp made them, even if a test has changed or removed the
    // input since.
    RunResult run(const QString& output, const QString& log)
    {
        return runProcessing({input, output, log}, analysis, target, CrcMode::Silenced, abortFlag);
    }

    QTemporaryDir dir;
    Analysis analysis;
    Target target;
    std::atomic<bool> abortFlag{false};
    QString input;
    QByteArray stream;
};

TEST_F(Run, WritesOutputAndLog)
{
    const RunResult result = run(dir.filePath("out.ac3"), dir.filePath("in_log.txt"));
    EXPECT_TRUE(result.ok()) << result.failure.detail;
    EXPECT_EQ(result.failure.kind, RunFailure::Kind::None);
    EXPECT_EQ(result.outputPath, dir.filePath("out.ac3"));
    EXPECT_EQ(result.logPath, dir.filePath("in_log.txt"));
    // 64 ms at 32 ms a frame: two silent frames, then the twenty of the input.
    EXPECT_EQ(result.counts.unit, RunCounts::Unit::Frames);
    EXPECT_EQ(result.counts.written, 22);
    EXPECT_EQ(result.counts.silence, 2);
    EXPECT_EQ(result.counts.errors(), 0);
    // Silent frames have the size of the input's frames, 128 bytes, so the output is 2816 bytes.
    EXPECT_EQ(contents(dir.filePath("out.ac3")).size(), 22 * 128);
    const QStringList log = QString::fromUtf8(contents(dir.filePath("in_log.txt"))).split('\n');
    EXPECT_EQ(log[0], "[Input info]");
    EXPECT_EQ(log[12], "[Target info]");
    // Input frames count from 0, so the two silent frames in front are numbers -2 and -1.
    EXPECT_EQ(log[13], "StartFrame=-2");
    EXPECT_EQ(log[17], "====== PROCESSING LOG ======================");
    EXPECT_EQ(log[18], "Number of written frames = 22");
    // A second run writes a fresh log.
    EXPECT_TRUE(run(dir.filePath("out.ac3"), dir.filePath("in_log.txt")).ok());
    EXPECT_EQ(QString::fromUtf8(contents(dir.filePath("in_log.txt"))).count("[Input info]"), 1);
}

TEST_F(Run, RefusesEveryPathThatNamesTheInput)
{
    const QString link = dir.filePath("link.ac3");
    const QString hard = dir.filePath("hard.ac3");
    ASSERT_EQ(::symlink(input.toUtf8().constData(), link.toUtf8().constData()), 0);
    ASSERT_EQ(::link(input.toUtf8().constData(), hard.toUtf8().constData()), 0);
    const QString log = dir.filePath("in_log.txt");
    // The four spellings are the plain path, a path with detours, a symbolic link and a hard link.
    // A hard link has a different name and no link to resolve, so comparing path texts could not
    // find it.
    for (const QString& output : {input, dir.path() + "/./sub/../in.ac3", link, hard}) {
        // The folder must exist before the run, since the system resolves "sub" before it applies
        // the "..". In later rounds mkdir fails on the existing folder, which does no harm.
        QDir(dir.path()).mkdir("sub");
        const RunResult result = run(output, log);
        EXPECT_FALSE(result.ok()) << output.toStdString();
        EXPECT_EQ(result.failure.kind, RunFailure::Kind::PathConflict) << output.toStdString();
        EXPECT_TRUE(result.failure.detail.contains("would destroy the input")) << result.failure.detail;
    }
    // The log naming the input, and the output.
    EXPECT_EQ(run(dir.filePath("out.ac3"), input).failure.kind, RunFailure::Kind::PathConflict);
    EXPECT_EQ(run(dir.filePath("out.ac3"), dir.filePath("out.ac3")).failure.kind, RunFailure::Kind::PathConflict);
    // Comparing the bytes shows that no refusal came after the input had already been truncated.
    EXPECT_EQ(contents(input), stream);
    EXPECT_FALSE(QFile::exists(log));  // refused before anything was written
}

TEST_F(Run, FullDiskEndsWithError)
{
    const QString log = dir.filePath("in_log.txt");
    // Linux opens /dev/full without complaint and fails each write to it with ENOSPC, so this run
    // fails while writing and not while opening. The log lies in the temporary folder and can
    // still be completed.
    const RunResult result = run("/dev/full", log);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, RunFailure::Kind::OutputIncomplete);
    EXPECT_EQ(result.failure.path, "/dev/full");
    EXPECT_EQ(result.failure.detail, "No space left on device");
    EXPECT_TRUE(QString::fromUtf8(contents(log))
                    .endsWith("ERROR: the output file could not be written completely: No space left on device.\n"
                              "Run failed: the output is incomplete.\n"));
}

TEST_F(Run, FilesThatCannotBeOpened)
{
    using Kind = RunFailure::Kind;
    const RunResult noOutput = run(dir.filePath("no/such/folder/out.ac3"), dir.filePath("in_log.txt"));
    EXPECT_EQ(noOutput.failure.kind, Kind::OutputUncreatable);
    EXPECT_EQ(noOutput.failure.path, dir.filePath("no/such/folder/out.ac3"));
    EXPECT_EQ(noOutput.failure.detail, "No such file or directory");
    const RunResult noLog = run(dir.filePath("out.ac3"), dir.filePath("no/such/folder/log.txt"));
    EXPECT_EQ(noLog.failure.kind, Kind::LogUnwritable);
    EXPECT_EQ(noLog.failure.path, dir.filePath("no/such/folder/log.txt"));
    // No log was created, so the result must not name one.
    EXPECT_TRUE(noLog.logPath.isEmpty());
    // The input vanishing between analysis and run.
    ASSERT_TRUE(QFile::remove(input));
    // The analysis from SetUp is still valid in memory, so the missing input is noticed by the run
    // itself when it opens the file.
    const RunResult result = run(dir.filePath("out.ac3"), dir.filePath("in_log.txt"));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure.kind, Kind::InputUnreadable);
    EXPECT_EQ(result.failure.path, input);
    EXPECT_EQ(result.failure.detail, "No such file or directory");
}

TEST_F(Run, AnalysisOfWhatIsNoStream)
{
    using Outcome = Analysis::Outcome;
    write(dir.filePath("noise.ac3"), QByteArray(4000, '\x42'));
    // These are the bytes of a valid AC-3 stream; it is the extension that makes the analysis
    // refuse them.
    write(dir.filePath("text.txt"), stream);
    const Analysis noise = analyseFile(dir.filePath("noise.ac3"));
    EXPECT_EQ(noise.outcome, Outcome::Unrecognised);
    EXPECT_EQ(noise.info.fileType, "unknown");
    EXPECT_EQ(analyseFile(dir.filePath("text.txt")).outcome, Outcome::Unrecognised);
    EXPECT_EQ(analyseFile(dir.filePath("missing.ac3")).outcome, Outcome::Unreadable);
    // File names are case-sensitive on this file system, so this names a file that does not exist.
    // The extension, by contrast, is matched in either case, as upper.AC3 shows.
    EXPECT_EQ(analyseFile(dir.filePath("IN.AC3")).outcome, Outcome::Unreadable);
    write(dir.filePath("upper.AC3"), stream);
    EXPECT_EQ(analyseFile(dir.filePath("upper.AC3")).outcome, Outcome::Recognised);
}

}  // namespace
