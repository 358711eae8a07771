// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "bytes/streams.h"
#include "loop/runlog.h"
#include "values/bitreader.h"
#include "values/timetext.h"

namespace {

TEST(BitReader, ReadsFieldsMostSignificantBitFirst)
{
    const quint8 buffer[8] = {0x0B, 0x77, 0x1A, 0xE0, 0x94, 0x40, 0x00, 0x00};
    BitReader bits(buffer, sizeof buffer);
    EXPECT_EQ(bits.read(16), 0x0B77u);
    EXPECT_EQ(bits.read(16), 0x1AE0u);
    // 0x94 is 10 010100 in binary, so the two-bit read gives 2 and the six-bit read that follows
    // gives 0x14.
    EXPECT_EQ(bits.read(2), 2u);     // fscod of 0x94
    EXPECT_EQ(bits.read(6), 0x14u);  // frmsizecod
    EXPECT_EQ(bits.bitPosition(), 40u);
    BitReader again(buffer, sizeof buffer);
    EXPECT_EQ(again.read(3), 0u);
    // After three bits of 0x0B, nine more take its last five (01011) and the top four of 0x77
    // (0111), which makes 0xB7.
    EXPECT_EQ(again.read(9), 0xB7u);  // across a byte boundary
}

TEST(BitReader, FieldEndingOnAByteBoundary)
{
    const quint8 buffer[8] = {0x00, 0x00, 0x00, 0x03, 0xFF, 0x00, 0x00, 0x00};
    BitReader bits(buffer, sizeof buffer);
    // Leaves just the last two bits of the fourth byte, 0x03, so the read ends exactly at bit 32
    // and must not be disturbed by the 0xFF after it.
    bits.skip(30);
    EXPECT_EQ(bits.read(2), 3u);
    EXPECT_EQ(bits.bitPosition(), 32u);
    BitReader longField(buffer, sizeof buffer);
    longField.skip(8);
    EXPECT_EQ(longField.read(32), 0x000003FFu);  // a long field stepped over
}

TEST(BitReader, ReadsZerosPastItsEnd)
{
    const quint8 buffer[2] = {0xFF, 0xFF};
    // Four bits use up half of the one byte; the next eight get its other four ones and then four
    // zeros, 0xF0. A reader that ran on into the second byte would give 0xFF.
    BitReader bits(buffer, 1);  // the second byte is not its own
    EXPECT_EQ(bits.read(4), 0xFu);
    EXPECT_EQ(bits.read(8), 0xF0u);
    EXPECT_EQ(bits.read(32), 0u);
}

TEST(TimeText, Table)
{
    // The last two rows lie one millisecond apart: the hours grow to a third digit at 100 and do
    // not wrap.
    const struct {
        qint64 ms;
        const char* text;
    } rows[] = {
        {0, "00:00:00.000"},
        {5000, "00:00:05.000"},
        {3600000 + 2 * 60000 + 3000 + 4, "01:02:03.004"},
        {359999999, "99:59:59.999"},
        {100LL * 3600000, "100:00:00.000"},
    };
    for (const auto& row : rows) EXPECT_EQ(timeText(row.ms), QString::fromLatin1(row.text)) << row.ms;
}

TEST(RunLog, StopsAfterTheErrorLimitAndResumesForTheClosingLines)
{
    MemorySink sink;
    {
        // The sink outlives the stream and the log, and its bytes are looked at only after both
        // are destroyed.
        OutputStream stream(sink);
        RunLog log(stream);
        log.setFrameDuration(32);
        for (int i = 0; i < 100; ++i) log.event(RunEvent::CrcError, i, QStringLiteral(" e"));
        // Exactly 100 errors do not stop the log yet, so "kept" still gets through; the 101st
        // error is written too, and the check after it adds the closing note.
        log.checkErrorLimit();
        log.line(QStringLiteral("kept"));
        log.event(RunEvent::CrcError, 100, QStringLiteral(" e"));
        log.checkErrorLimit();
        log.line(QStringLiteral("dropped"));
        // Still counted, hence 102 errors, though its text is dropped. The check that follows adds
        // no second note.
        log.event(RunEvent::CrcError, 101, QStringLiteral(" dropped"));
        log.checkErrorLimit();
        log.resume();
        log.line(QStringLiteral("closing"));
        EXPECT_EQ(log.errorCount(), 102);
    }
    const QStringList lines = QString::fromUtf8(sink.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // 100 events, "kept", the 101st event, the note and "closing".
    ASSERT_EQ(lines.size(), 104);
    EXPECT_EQ(lines[0], QStringLiteral("Time 00:00:00.000; Frame#= 1. e"));
    // Index 99 at 32 ms a frame is 3168 ms, while the printed frame number counts from 1.
    EXPECT_EQ(lines[99], QStringLiteral("Time 00:00:03.168; Frame#= 100. e"));
    EXPECT_EQ(lines[100], QStringLiteral("kept"));
    EXPECT_EQ(lines[102], QStringLiteral("Too Many Errors. Stop Logging."));
    EXPECT_EQ(lines[103], QStringLiteral("closing"));
}

// Once the log has fallen silent an event is counted and its text is not even made.
TEST(RunLog, EventsAfterTheStopCostTheirCountAlone)
{
    MemorySink sink;
    int made = 0;
    {
        OutputStream stream(sink);
        RunLog log(stream);
        for (int i = 0; i < 300; ++i) {
            // The text comes from a callable here, so that `made` shows how often the log asked
            // for it.
            log.event(RunEvent::CrcError, i, [&] {
                ++made;
                return QStringLiteral(" e%1").arg(i);
            });
            log.checkErrorLimit();
        }
        EXPECT_FALSE(log.writing());
        EXPECT_EQ(log.errorCount(), 300);
        EXPECT_EQ(log.counts().count(RunEvent::CrcError), 300);
    }
    EXPECT_EQ(made, 101);
    const QStringList lines = QString::fromUtf8(sink.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 102);
    // No frame duration was set in this test, so the time stays at zero even for frame 101.
    EXPECT_EQ(lines[100], QStringLiteral("Time 00:00:00.000; Frame#= 101. e100"));
    EXPECT_EQ(lines[101], QStringLiteral("Too Many Errors. Stop Logging."));
}

}  // namespace
