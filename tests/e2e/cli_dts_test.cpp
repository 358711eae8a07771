// SPDX-License-Identifier: GPL-3.0-or-later
// A DTS-HD-shaped stream: ffmpeg's core frames, each followed by an extension substream with a
// valid header and arbitrary payload. Every core frame with its extension is one frame: copied
// whole, delayed and cut by whole frames, never taken for lost sync.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "oracle.h"

namespace {

// SYNCEXTSSH, then UserDefinedBits, nExtSSIndex, bHeaderSizeType 0, nuExtSSHeaderSize - 1 and
// nuExtSSFsize - 1, then payload.
QByteArray extensionSubstream(int bytes, int seed)
{
    QByteArray x("\x64\x58\x20\x25", 4);
    const quint64 fields =
        (quint64(0) << 40) | (quint64(0) << 38) | (quint64(0) << 37) | (quint64(15) << 29) | (quint64(bytes - 1) << 13);
    for (int shift = 40; shift >= 0; shift -= 8) x.append(static_cast<char>((fields >> shift) & 0xFF));
    while (x.size() < bytes) x.append(static_cast<char>((x.size() * 7 + seed) % 0x60));  // no sync bytes
    return x;
}

TEST(DtsHdShaped, CoreAndExtensionAreOneFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString core = dir.filePath("core.dts");
    const Process made = ffmpeg({"-f", "lavfi", "-i", "sine=frequency=900:sample_rate=48000:duration=3", "-af",
                                 "aformat=channel_layouts=5.1", "-c:a", "dca", "-strict", "-2", "-b:a", "768k", core});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QList<QByteArray> frames;
    for (const QByteArray& f : framesOf(core)) frames << f + extensionSubstream(1500, static_cast<int>(frames.size()));
    const QString input = dir.filePath("hd.dts");
    writeFile(input, joined(frames, 0, frames.size()));

    const QJsonObject info = infoObject(runCli({"--info", "--json", input}).out);
    EXPECT_EQ(info["frameBytes"].toInt(), frames[0].size());
    EXPECT_EQ(info["frames"].toInt(), frames.size());
    EXPECT_EQ(info["extensionSubstream"].toBool(), true);

    // 50 ms: 5 silent core frames; the input follows whole.
    Process run = runCli({"-q", "-s", "50", "-o", dir.filePath("delay.dts"), input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray delayed = fileBytes(dir.filePath("delay.dts"));
    EXPECT_EQ(delayed.right(frames.size() * frames[0].size()), joined(frames, 0, frames.size()));
    const int coreBytes = static_cast<int>(fileBytes(core).size() / frames.size());
    EXPECT_EQ(delayed.size(), 5 * coreBytes + frames.size() * frames[0].size());
    QString log = QString::fromUtf8(fileBytes(dir.filePath("hd_log.txt")));
    EXPECT_TRUE(log.contains("Note: the stream carries DTS-HD extension substreams")) << log;
    EXPECT_TRUE(log.contains("Number of Errors= 0\n")) << log;

    // A cut: whole frames from the one it names.
    run = runCli({"-q", "--cut", "1000:2000", "-o", dir.filePath("cut.dts"), input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject cut = infoObject(runCli({"--info", "--json", "--cut", "1000:2000", input}).out);
    const int first = cut["startFrame"].toInt(), last = cut["endFrame"].toInt();
    EXPECT_EQ(fileBytes(dir.filePath("cut.dts")), joined(frames, first, last - first + 1));
    log = QString::fromUtf8(fileBytes(dir.filePath("hd_log.txt")));
    EXPECT_FALSE(log.contains("Unsynchronized")) << log;

    // Without CRC checking, a decoder reads the core of every frame.
    const Process decoded = runProgram(QStringLiteral(FFMPEG),
                                       {"-nostdin", "-v", "error", "-i", dir.filePath("cut.dts"), "-f", "null", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err.toStdString();
}

}  // namespace
