// SPDX-License-Identifier: GPL-3.0-or-later
// The frames ahead of the loop checked side by side on threads (a file read ahead, large enough)
// give what the loop's own checks give: the same output, the same events in the same order.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include "../qstringprinter.h"
#include "run/processingrun.h"
#include "streamfixture.h"
#include "values/target.h"

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Over 4 MiB of 128-byte AC3 frames: every 97th with a byte changed (bad CRC words), one without
// its sync word, garbage after a few.
QByteArray damagedAc3()
{
    QByteArray s = makeAc3Stream(Ac3Fields{}, 36000);
    for (qsizetype frame = 5; frame < 36000; frame += 97) s[frame * 128 + 70] = char(s[frame * 128 + 70] ^ 0x20);
    s[20000 * 128] = 0;
    s.insert(30000 * 128, QByteArray(9, char(0x0B)));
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
            ASSERT_GT(expected.counts.errors(), 100) << row.name;

            const QString in = dir.filePath(QStringLiteral("in.") + row.extension);
            const QString out = dir.filePath(QStringLiteral("out.") + row.extension);
            QFile f(in);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(row.stream);
            f.close();
            const Analysis analysis = analyseFile(in);
            const RunResult run = runProcessing(RunPaths{in, out, dir.filePath("log.txt")}, analysis,
                                                computeTarget(analysis.info, Settings{}), mode, abortFlag);
            EXPECT_TRUE(run.ok()) << row.name;
            EXPECT_EQ(readAll(out), expected.output) << row.name;
            EXPECT_EQ(run.counts.errors(), expected.counts.errors()) << row.name;
            EXPECT_EQ(run.counts.written, expected.counts.written) << row.name;
            EXPECT_TRUE(QString::fromUtf8(readAll(dir.filePath("log.txt"))).contains(expected.log.join('\n')))
                << row.name;
        }
    }
}
