// SPDX-License-Identifier: GPL-3.0-or-later
// An E-AC3 stream of two substreams, built from two ffmpeg streams: every frame of the second
// becomes a dependent frame (strmtyp 1) of the first's substream 0, with its CRC stored again.
// Time, seeks and parameters go by access unit: the substream-0 frame with its dependent frame.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "formats/eac3header.h"
#include "oracle.h"

namespace {

class Eac3Substreams : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString main = dir.filePath("main.eac3"), extra = dir.filePath("extra.eac3");
        for (const auto& [path, layout, rate] :
             {std::tuple{main, "5.1", "640k"}, std::tuple{extra, "stereo", "224k"}}) {
            const Process made =
                ffmpeg({"-f", "lavfi", "-i", "sine=frequency=700:sample_rate=48000:duration=4", "-af",
                        QStringLiteral("aformat=channel_layouts=%1").arg(layout), "-c:a", "eac3", "-b:a", rate, path});
            ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        }
        const QList<QByteArray> a = framesOf(main), b = framesOf(extra);
        ASSERT_EQ(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i) {
            QByteArray dependent = b[i];
            dependent[2] = static_cast<char>((1 << 6) | (dependent[2] & 0x07));  // strmtyp 1, substreamid 0
            storeEac3Crc(reinterpret_cast<quint8*>(dependent.data()), static_cast<int>(dependent.size()));
            units << a[i] + dependent;
        }
        input = dir.filePath("two substreams.eac3");
        writeFile(input, joined(units, 0, units.size()));
    }

    QTemporaryDir dir;
    QList<QByteArray> units;
    QString input;
};

TEST_F(Eac3Substreams, TimedCountedAndCutByAccessUnit)
{
    const Process info = runCli({"--info", "--json", input});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const QJsonObject o = infoObject(info.out);
    EXPECT_EQ(o["frames"].toInt(), units.size());
    EXPECT_EQ(o["frameBytes"].toInt(), units[0].size());
    EXPECT_EQ(o["frameDurationMs"].toDouble(), 32.0);
    EXPECT_DOUBLE_EQ(o["durationSeconds"].toDouble(), 4.0);
    EXPECT_EQ(o["channelsMode"].toString(), "3/2: L+C+R+SL+SR");

    Process run = runCli({"-q", "--cut", "1000:2000", "-o", dir.filePath("cut.eac3"), input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(fileBytes(dir.filePath("cut.eac3")), joined(units, 31, 32));
    const QString log = QString::fromUtf8(fileBytes(dir.filePath("two substreams_log.txt")));
    EXPECT_TRUE(log.contains("Number of Errors= 0\n")) << log;
    EXPECT_FALSE(log.contains("Some basic parameters changed")) << log;

    // Silence comes in whole units, a silent dependent frame in each behind the substream-0 one.
    run = runCli({"-q", "-s", "64", "--crc", "silence", "-o", dir.filePath("delay.eac3"), input});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray delayed = fileBytes(dir.filePath("delay.eac3"));
    const qsizetype unitBytes = units[0].size();
    ASSERT_EQ(delayed.size(), 2 * unitBytes + joined(units, 0, units.size()).size());
    EXPECT_EQ(delayed.mid(2 * unitBytes), joined(units, 0, units.size()));
    const QByteArray silent = delayed.left(unitBytes);
    EXPECT_EQ(delayed.mid(unitBytes, unitBytes), silent);
    EXPECT_NE(silent, units[0]);
    const auto* head = reinterpret_cast<const quint8*>(units[0].constData());
    const int mainBytes = 2 * (((head[2] & 0x07) << 8) | head[3]) + 2;  // frmsiz of the substream-0 frame
    EXPECT_EQ(silent.left(4), units[0].left(4));
    EXPECT_EQ(silent.mid(mainBytes, 4), units[0].mid(mainBytes, 4));
}

}  // namespace
