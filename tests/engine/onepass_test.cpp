// SPDX-License-Identifier: GPL-3.0-or-later
// A run that reads its input once (its analysis walked only the stream's start, the run counted
// the rest) writes what a run after a whole analysis writes: the same output, the same log byte
// for byte, the same figures; also where the frames are lost and found again, where the input
// ends inside a frame and where garbage comes first.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "../qstringprinter.h"
#include "rawfiles.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "values/target.h"

namespace {

QByteArray readFile(const QString& path)
{
    return rawfiles::readBytes(path.toLocal8Bit());
}

QByteArray ac3Frames(int frames, quint32 seed = 1)
{
    Ac3Fields fields;
    fields.seed = seed;
    return makeAc3Stream(fields, frames);
}

// Every 7th frame follows a few bytes of garbage.
QByteArray ac3WithGarbage()
{
    QByteArray s;
    for (int i = 0; i < 60; ++i) {
        if (i % 7 == 3) s += QByteArray(5, char(0x5A));
        Ac3Fields fields;
        fields.seed = static_cast<quint32>(i + 1);
        s += makeAc3Frame(fields);
    }
    return s;
}

// A frame whose sync word is gone, and a frame whose CRC words are bad.
QByteArray ac3Damaged()
{
    QByteArray s = ac3Frames(40);
    s[128 * 10] = 0;
    s[128 * 20 + 60] = char(s[128 * 20 + 60] ^ 0x10);
    return s;
}

QByteArray mp2Frames(int frames)
{
    MpegFields fields;
    return makeMpegStream(fields, frames);
}

// An ID3v2 tag of 10 + 20 bytes before the frames and an ID3v1 tag after them.
QByteArray mp2WithTags()
{
    QByteArray id3v2("ID3\x03\x00\x00\x00\x00\x00\x14", 10);
    id3v2 += QByteArray(20, '\0');
    QByteArray id3v1("TAG");
    id3v1 += QByteArray(125, ' ');
    return id3v2 + mp2Frames(50) + id3v1;
}

struct Stream {
    const char* name;
    const char* extension;
    QByteArray bytes;
};

struct Case {
    const char* name;
    Settings settings;
};

}  // namespace

TEST(OnePass, RunsWriteWhatAWholeAnalysisGives)
{
    const Stream streams[] = {
        {"ac3", "ac3", ac3Frames(80)},
        {"ac3LeadingGarbage", "ac3", QByteArray(37, char(0x0B)) + ac3Frames(50)},
        {"ac3GarbageBetween", "ac3", ac3WithGarbage()},
        {"ac3Damaged", "ac3", ac3Damaged()},
        {"ac3CutShort", "ac3", ac3Frames(50).left(128 * 50 - 40)},
        {"ac3TrailingBytes", "ac3", ac3Frames(50) + QByteArray(3, char(0x0B))},
        {"ac3SecondStreamSpliced", "ac3", ac3Frames(30) + ac3Frames(30, 99).mid(50)},
        {"eac3", "eac3", makeEac3Stream(Eac3Fields{}, 60)},
        {"dts", "dts", makeDtsStream(DtsFields{}, 120)},
        {"mp2", "mp2", mp2Frames(60)},
        {"mp2Tags", "mp2", mp2WithTags()},
        {"aac", "aac", makeAacStream(2, true, 60)},
    };
    const Case cases[] = {
        {"noDelay", {0, 0, 0, 0}},        {"later", {100, 0, 0, 0}},    {"earlier", {-100, 0, 0, 0}},
        {"muchEarlier", {-900, 0, 0, 0}}, {"cutStart", {0, 0, 0.5, 0}}, {"endDelay", {100, 50, 0, 0}},
    };
    QTemporaryDir dir;
    const QString input = dir.filePath("in"), output = dir.filePath("out"), log = dir.filePath("log.txt");
    const std::atomic<bool> abortFlag{false};
    for (const Stream& stream : streams) {
        const QString in = input + "." + stream.extension, out = output + "." + stream.extension;
        ASSERT_TRUE(rawfiles::writeBytes(in.toLocal8Bit(), stream.bytes));
        for (const Case& c : cases) {
            const std::string name = std::string(stream.name) + "/" + c.name;
            const RunPaths paths{in, out, log};

            const Analysis whole = analyseFile(in);
            ASSERT_TRUE(whole.recognised()) << name;
            const Target target = computeTarget(whole.info, c.settings);
            const RunResult a = runProcessing(paths, whole, target, CrcMode::Fixed, abortFlag);
            const QByteArray outputA = readFile(out), logA = readFile(log);
            QFile::remove(out);
            QFile::remove(log);

            const Analysis start = analyseForRun(in, abortFlag, c.settings);
            ASSERT_TRUE(start.recognised()) << name;
            // The stream's start is enough where the target ends with the input.
            EXPECT_EQ(start.index.complete, c.settings.endDelayMs != 0) << name;
            const RunResult b = runProcessing(paths, start, c.settings, CrcMode::Fixed, abortFlag);
            EXPECT_EQ(b.outcome, a.outcome) << name;
            EXPECT_EQ(readFile(out), outputA) << name;
            EXPECT_EQ(readFile(log), logA) << name;
            EXPECT_EQ(b.counts.written, a.counts.written) << name;
            EXPECT_EQ(b.notFixedDelay, a.notFixedDelay) << name;
            if (!start.index.complete) {
                ASSERT_TRUE(b.walkedInfo) << name;
                EXPECT_EQ(b.walkedInfo->totalFrames, whole.info.totalFrames) << name;
                EXPECT_EQ(b.walkedInfo->garbageBytes, whole.info.garbageBytes) << name;
                EXPECT_EQ(b.walkedTarget->endFrame, target.endFrame) << name;
            }
            QFile::remove(out);
            QFile::remove(log);
        }
    }
}

// A run that fails before its loop (the input was modified since its analysis) still writes the
// whole stream's figures in its log.
TEST(OnePass, ARunThatFailsBeforeItsLoopWalksTheWholeStream)
{
    QTemporaryDir dir;
    const QString in = dir.filePath("in.ac3"), log = dir.filePath("log.txt");
    ASSERT_TRUE(rawfiles::writeBytes(in.toLocal8Bit(), ac3Frames(40)));
    const std::atomic<bool> abortFlag{false};
    const Settings settings{120, 0, 0, 0};
    const RunPaths paths{in, dir.filePath("out.ac3"), log};
    const auto touch = [&](qint64 seconds) {
        const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, in.toLocal8Bit().constData(), times, 0), 0);
    };
    touch(1000000);
    const Analysis whole = analyseFile(in);
    touch(2000000);
    const RunResult a = runProcessing(paths, whole, computeTarget(whole.info, settings), CrcMode::Fixed, abortFlag);
    ASSERT_EQ(a.failure.kind, RunFailure::Kind::InputChanged);
    const QByteArray expected = readFile(log);
    QFile::remove(log);
    touch(1000000);
    const Analysis start = analyseForRun(in, abortFlag, settings);
    ASSERT_FALSE(start.index.complete);
    touch(2000000);
    const RunResult b = runProcessing(paths, start, settings, CrcMode::Fixed, abortFlag);
    EXPECT_EQ(b.failure.kind, RunFailure::Kind::InputChanged);
    EXPECT_EQ(readFile(log), expected);
    EXPECT_FALSE(QFile::exists(paths.output));
}
