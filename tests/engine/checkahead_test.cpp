// SPDX-License-Identifier: GPL-3.0-or-later
// The frames ahead of the loop checked side by side on threads, and the blocks the reading threads
// write to the output themselves (a file read ahead, large enough), give what the loop's own
// checks and writes give: the same output, the same events in the same order; also where frames
// are repaired in place, silenced, left out or lost, and where frames are checked a block ahead.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <vector>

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

// Over 20 MiB of 2560-byte AC3 frames: every 97th with a byte changed (bad CRC words), one without
// its sync word, garbage after a few.
QByteArray damagedAc3()
{
    constexpr qsizetype frameBytes = 2560;
    Ac3Fields fields;
    fields.frmsizecod = 36;
    QByteArray s = makeAc3Stream(fields, 8400);
    for (qsizetype frame = 5; frame < 8400; frame += 97)
        s[frame * frameBytes + 70] = char(s[frame * frameBytes + 70] ^ 0x20);
    s[6000 * frameBytes] = 0;
    s.insert(7000 * frameBytes, QByteArray(9, char(0x0B)));
    return s;
}

// Over 20 MiB of AC3 frames that carry sync words in their data (so every CRC word is bad): where
// the checks look for the first frame of the block read ahead, a sync word in the frame across
// the block's start comes first.
QByteArray ac3WithFalseSyncWords()
{
    constexpr qsizetype frameBytes = 2560;
    Ac3Fields fields;
    fields.frmsizecod = 36;
    QByteArray s = makeAc3Stream(fields, 8400);
    for (qsizetype frame = 0; frame < 8400; ++frame)
        for (const qsizetype at : {300, 1100, 1900}) {
            s[frame * frameBytes + at] = char(0x0B);
            s[frame * frameBytes + at + 1] = char(0x77);
        }
    return s;
}

// Over 20 MiB of AC3 frames with five bytes of garbage after every tenth and a bad CRC word in
// every 31st: the checks find the frames of a block chain by chain, past the garbage.
QByteArray ac3WithGarbageEveryTenFrames()
{
    constexpr qsizetype frameBytes = 2560;
    Ac3Fields fields;
    fields.frmsizecod = 36;
    const QByteArray frames = makeAc3Stream(fields, 8400);
    QByteArray s;
    for (qsizetype frame = 0; frame < 8400; ++frame) {
        QByteArray f = frames.mid(frame * frameBytes, frameBytes);
        if (frame % 31 == 7) f[90] = char(f[90] ^ 0x10);
        s += f;
        if (frame % 10 == 9) s += QByteArray("\x0b\x77\x00\x01\x02", 5);
    }
    return s;
}

// The same at 44.1 kHz, where a bit rate has frames of two sizes: a silent frame in a damaged
// frame's place may be longer than it, and the output runs ahead of the input.
QByteArray damagedAc3At44k()
{
    QByteArray s;
    std::vector<qsizetype> starts;
    for (int i = 0; i < 9000; ++i) {
        Ac3Fields fields;
        fields.fscod = 1;
        fields.frmsizecod = 36 + (i % 3 == 0 ? 1 : 0);
        fields.seed = static_cast<quint32>(i + 1);
        starts.push_back(s.size());
        s += makeAc3Frame(fields);
    }
    for (size_t frame = 7; frame < starts.size(); frame += 89)
        s[starts[frame] + 70] = char(s[starts[frame] + 70] ^ 0x20);
    return s;
}

// AAC frames of which every 89th has a byte changed: bad crc_check words or a damaged syntax.
QByteArray damagedAac()
{
    QByteArray s;
    while (s.size() < (qsizetype(5) << 20)) s += makeAacStream(2, true, 500);
    for (qsizetype at = 1000; at < s.size(); at += 89 * 301) s[at] = char(s[at] ^ 0x41);
    return s;
}

}  // namespace

TEST(CheckAhead, ThreadsFindWhatTheLoopFinds)
{
    const struct {
        const char* name;
        const char* extension;
        QByteArray stream;
        StreamRun (*inMemory)(const QByteArray&, const RunSettings&);
    } rows[] = {
        {"ac3", "ac3", damagedAc3(), runAc3},
        {"ac3At44k", "ac3", damagedAc3At44k(), runAc3},
        {"ac3FalseSyncWords", "ac3", ac3WithFalseSyncWords(), runAc3},
        {"ac3GarbageEveryTenFrames", "ac3", ac3WithGarbageEveryTenFrames(), runAc3},
        {"aac", "aac", damagedAac(), runAac},
    };
    QTemporaryDir dir;
    const std::atomic<bool> abortFlag{false};
    for (const auto& row : rows) {
        for (const CrcMode mode : {CrcMode::Fixed, CrcMode::Silenced, CrcMode::Skipped}) {
            // From memory the loop checks each frame itself.
            RunSettings settings;
            settings.crcMode = mode;
            const StreamRun expected = row.inMemory(row.stream, settings);
            ASSERT_TRUE(expected.ok) << row.name;
            ASSERT_GT(expected.counts.errors(), 80) << row.name;

            const QString in = dir.filePath(QStringLiteral("in.") + row.extension);
            const QString out = dir.filePath(QStringLiteral("out.") + row.extension);
            ASSERT_TRUE(rawfiles::writeBytes(in.toLocal8Bit(), row.stream));
            const Analysis analysis = analyseFile(in);
            const RunResult run = runProcessing(RunPaths{in, out, dir.filePath("log.txt")}, analysis,
                                                computeTarget(analysis.info, Settings{}), mode, abortFlag);
            EXPECT_TRUE(run.ok()) << row.name;
            EXPECT_EQ(readFile(out), expected.output) << row.name;
            EXPECT_EQ(run.counts.errors(), expected.counts.errors()) << row.name;
            EXPECT_EQ(run.counts.written, expected.counts.written) << row.name;
            EXPECT_TRUE(QString::fromUtf8(readFile(dir.filePath("log.txt"))).contains(expected.log.join('\n')))
                << row.name;
        }
    }
}
