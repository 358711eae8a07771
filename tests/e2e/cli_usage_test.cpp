// SPDX-License-Identifier: GPL-3.0-or-later
// halvora-cli on bad input, bad options and files it must not or cannot write: a clear message,
// the documented exit code, and nothing written but the output and the log.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

#include "failuretext.h"
#include "oracle.h"

namespace {

class Cli : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        stream = dir.filePath("in.ac3");
        const Process made = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=1", "-c:a",
                                     "ac3", "-b:a", "192k", stream});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    QString stream;
};

TEST_F(Cli, BadOptionsExit2AndNameTheOption)
{
    const struct {
        QStringList arguments;
        const char* message;
    } rows[] = {
        {{}, "INPUT"},
        {{"--crc", "sometimes", "x.ac3"}, "--crc"},
        {{"-s", "ten", "x.ac3"}, "-s: 'ten' is not a whole number of milliseconds"},
        {{"-s", "100000000", "x.ac3"}, "-s: 100000000 lies outside -99999999 to 99999999 ms"},
        {{"-e", "-5", "x.ac3"}, "-e: -5 lies outside 0 to 99999999 ms"},
        {{"--cut", "5", "x.ac3"}, "--cut"},
        {{"--cut", "2000:1000", "x.ac3"}, "--cut"},
        {{"--cut", "-1:1000", "x.ac3"}, "--cut"},
        {{"--original-length", "-e", "5", "x.ac3"}, "--end-delay"},
        {{"-o", "-", "--json", "x.ac3"}, "--json"},
        {{"-o", "/dev/stdout", "--json", "x.ac3"}, "--json"},
        {{"-j", "0", "x.ac3"}, "-j"},
        {{"-O", "d", "-o", "y.ac3", "x.ac3"}, "--output"},
        {{"-o", "out.ac3", "a.ac3", "b.ac3"}, "--output"},
        {{"--log", "l.txt", "a.ac3", "b.ac3"}, "--log"},
        {{"--frobnicate", "x.ac3"}, "--frobnicate"},
    };
    for (const auto& r : rows) {
        const Process p = runCli(r.arguments);
        EXPECT_EQ(p.exitCode, 2) << r.arguments.join(' ').toStdString();
        EXPECT_TRUE(p.err.contains(r.message)) << p.err.toStdString();
        EXPECT_TRUE(p.out.isEmpty());
    }
    EXPECT_EQ(files(), QStringList{"in.ac3"});
}

// The text for each kind of failure, as the CLI has always given it, from the values of the result.
TEST(CliTexts, EveryFailureKind)
{
    using Kind = RunFailure::Kind;
    const auto failure = [](Kind kind, const char* path, const char* detail) {
        RunFailure f;
        f.kind = kind;
        f.path = QString::fromUtf8(path);
        f.detail = QString::fromUtf8(detail);
        return f;
    };
    RunFailure nothing = failure(Kind::NothingToWrite, "", "");
    nothing.rangeStart = 31;
    nothing.rangeEnd = 19;
    RunFailure noRoom = failure(Kind::NoRoom, "o.wav", "");
    noRoom.bytesNeeded = 614399993856.0;
    noRoom.bytesFree = 512;
    const auto tooLong = [&failure](RunFailure::Name name, const char* path, qint64 bytes, qint64 limit, bool whole) {
        RunFailure f = failure(Kind::NameTooLong, path, "");
        f.name = name;
        f.nameBytes = bytes;
        f.nameLimit = limit;
        f.wholePath = whole;
        return f;
    };
    using Name = RunFailure::Name;
    RunFailure cut = failure(Kind::InputChanged, "i.wav", "");
    cut.sizeAnalysed = 917000000;
    cut.sizeNow = 305000000;
    RunFailure rewritten = cut;
    rewritten.sizeNow = cut.sizeAnalysed;
    const struct {
        RunFailure failure;
        const char* text;
    } rows[] = {
        {failure(Kind::NotRecognised, "i.ac3", ""), "i.ac3 is not a stream Halvora recognises"},
        {nothing,
         "these settings leave nothing to write: the range would end at frame 19, before its start at frame 31"},
        {failure(Kind::PathConflict, "", "the log l is the output file; choose another log path"),
         "the log l is the output file; choose another log path"},
        {failure(Kind::OutputRefused, "o", "the output o is a folder"), "the output o is a folder"},
        {noRoom,
         "not enough room for the output o.wav: it needs about 614.4 GB (614399993856 bytes), and its file system "
         "has 512 bytes free"},
        {failure(Kind::InputUnreadable, "i.ac3", "it is a folder"), "cannot read the input i.ac3: it is a folder"},
        {failure(Kind::LogIsSymbolicLink, "l.txt", ""),
         "the log l.txt is a symbolic link, which is not followed; remove it or choose another log path"},
        {failure(Kind::LogUnwritable, "l.txt", "Permission denied"), "cannot write the log l.txt: Permission denied"},
        {failure(Kind::OutputUncreatable, "o", "Permission denied"), "cannot write the output o: Permission denied"},
        {failure(Kind::OutputIncomplete, "o", "No space left on device"),
         "the output o could not be written completely: No space left on device"},
        {failure(Kind::InputIncomplete, "i", "Input/output error"),
         "the input i could not be read completely: Input/output error"},
        {cut,
         "the input i.wav changed while it was read: 917.0 MB (917000000 bytes) when analysed, 305.0 MB (305000000 "
         "bytes) now"},
        {rewritten,
         "the input i.wav changed while it was read: 917.0 MB (917000000 bytes) when analysed and now, but modified "
         "since"},
        {failure(Kind::ProcessingFailed, "", ""), "processing failed"},
        {failure(Kind::LogIncomplete, "l", "No space left on device"),
         "the log l could not be written: No space left on device"},
        {failure(Kind::OutputNotPlaced, "o", "No such file or directory"),
         "the output o could not be put in place: No such file or directory"},
        {tooLong(Name::Output, "a_fixed.ac3", 257, 255, false),
         "the output a_fixed.ac3 has a file name of 257 bytes; its file system takes file names of at most 255 bytes"},
        {tooLong(Name::Log, "d/a_log.txt", 4096, 4095, true),
         "the log d/a_log.txt is a path of 4096 bytes; the system takes paths of at most 4095 bytes"},
        {tooLong(Name::TemporaryOutput, "o", 4100, 4095, true),
         "the output o is written under a temporary path of 4100 bytes first; the system takes paths of at most 4095 "
         "bytes"},
    };
    for (const auto& r : rows) EXPECT_EQ(failureText(r.failure).toStdString(), r.text);
}

TEST_F(Cli, HelpAndVersion)
{
    const Process help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("--start-delay"));
    const Process version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith("halvora-cli "));
}

TEST_F(Cli, WhatIsNoStreamExits3AndWritesNothing)
{
    std::mt19937 random(3);
    QByteArray noise(20000, '\0');
    for (auto& c : noise) c = static_cast<char>(random() & 0x7F);  // no 0x0B 0x77 pair can form... mostly
    noise.replace("\x0B\x77", "\x0C\x77");
    const QByteArray frame = fileBytes(stream);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"empty.ac3", {}},
        {"noise.ac3", noise},
        {"short.ac3", frame.left(11)},
        {"stream.txt", frame},
    };
    for (const auto& r : rows) {
        const QString path = dir.filePath(r.name);
        writeFile(path, r.bytes);
        const Process p = runCli({path});
        EXPECT_EQ(p.exitCode, 3) << r.name;
        EXPECT_TRUE(p.err.contains("not a stream Halvora recognises")) << p.err.toStdString();
        QFile::remove(path);
    }
    // A folder is refused as an error, not read as an endless stream of nothing.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.ac3"));
    EXPECT_EQ(runCli({dir.filePath("folder.ac3")}).exitCode, 1);
    QDir(dir.path()).rmdir("folder.ac3");
    EXPECT_EQ(files(), QStringList{"in.ac3"});
}

// A frame counts when it ends where the file ends or the next frame starts: one frame cut short
// is no stream.
TEST_F(Cli, FirstFrameCutShortAtEveryLength)
{
    const QByteArray frame = fileBytes(stream).left(768);  // one 192 kbit/s frame
    const QString path = dir.filePath("cut.ac3");
    for (int length = 1; length < frame.size(); length += 37) {
        writeFile(path, frame.left(length));
        const Process p = runCli({"-q", "-o", dir.filePath("out.ac3"), path});
        EXPECT_EQ(p.exitCode, 3) << length << p.err.toStdString();
    }
    writeFile(path, frame);
    EXPECT_EQ(runCli({"-q", "-o", dir.filePath("out.ac3"), path}).exitCode, 0);
}

TEST_F(Cli, MissingInputAndUnwritableOutput)
{
    Process p = runCli({dir.filePath("missing.ac3")});
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_TRUE(p.err.contains("cannot read the input: No such file or directory")) << p.err.toStdString();

    p = runCli({"-q", "-o", dir.filePath("no/such/dir/out.ac3"), stream});
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_EQ(withoutSummary(p.out), "Finished with error!\n");
    EXPECT_TRUE(p.err.contains("cannot write the output")) << p.err.toStdString();

    p = runCli({"-q", "-o", "/dev/full", stream});
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_EQ(withoutSummary(p.out), "Finished with error!\n");
    EXPECT_TRUE(p.err.contains("could not be written completely")) << p.err.toStdString();
    EXPECT_TRUE(fileBytes(dir.filePath("in_log.txt")).contains("could not be written completely"));
}

TEST_F(Cli, RefusesToOverwriteTheInput)
{
    const QByteArray before = fileBytes(stream);
    QFile::link(stream, dir.filePath("link.ac3"));
    for (const QString& output : {stream, dir.filePath("link.ac3"), dir.path() + "/./in.ac3"}) {
        const Process p = runCli({"-q", "-o", output, stream});
        EXPECT_EQ(p.exitCode, 1);
        EXPECT_EQ(withoutSummary(p.out), "Finished with error!\n");
        EXPECT_TRUE(p.err.contains("would destroy the input")) << p.err.toStdString();
    }
    EXPECT_EQ(fileBytes(stream), before);
    EXPECT_FALSE(QFile::exists(dir.filePath("in_log.txt")));
}

TEST_F(Cli, InfoAsTextAndJson)
{
    Process p = runCli({"--info", "-s", "100", stream});
    ASSERT_EQ(p.exitCode, 0);
    EXPECT_TRUE(p.out.startsWith("====== INPUT FILE INFO ===============\nFile is            ac3\n"));
    EXPECT_TRUE(p.out.contains("Start Frame        -3\n"));
    EXPECT_TRUE(p.out.contains("NotFixedDelay      4.0000\n"));

    p = runCli({"--info", "--json", "-s", "100", stream, dir.filePath("missing.ac3")});
    EXPECT_EQ(p.exitCode, 1);
    const QJsonObject o = infoObject(p.out);
    EXPECT_EQ(o["format"].toString(), "ac3");
    EXPECT_EQ(o["bitRate"].toInt(), 192000);
    EXPECT_EQ(o["frameDurationMs"].toDouble(), 32.0);
    EXPECT_EQ(o["startFrame"].toInt(), -3);
    EXPECT_EQ(o["crcPresent"].toBool(), true);
    EXPECT_EQ(files(), QStringList{"in.ac3"});  // --info writes nothing
}

TEST_F(Cli, SeveralInputsEachGetTheirOutputAndLog)
{
    QFile::copy(stream, dir.filePath("b delay 64ms.ac3"));
    const Process p = runCli({"-q", stream, dir.filePath("b delay 64ms.ac3")});
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    EXPECT_EQ(withoutSummary(p.out), "Finished OK!\nFinished OK!\n");
    EXPECT_EQ(files(), QStringList({"b delay 64ms.ac3", "b delay 64ms_fixed.ac3", "b delay 64ms_log.txt", "in.ac3",
                                    "in_fixed.ac3", "in_log.txt"}));
    EXPECT_EQ(fileBytes(dir.filePath("b delay 64ms_fixed.ac3")).size(), fileBytes(stream).size() + 2 * 768);
}

}  // namespace
