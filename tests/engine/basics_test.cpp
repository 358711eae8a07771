#include <gtest/gtest.h>

#include "streamengine.h"
#include "streamfixture.h"
#include "timetext.h"

namespace {

TEST(ReadBits, ReadsFieldsMostSignificantBitFirst)
{
    StreamEngine engine;
    const quint8 buffer[8] = {0x0B, 0x77, 0x1A, 0xE0, 0x94, 0x40, 0x00, 0x00};
    EXPECT_EQ(engine.readBits(buffer, 16), 0x0B77u);
    EXPECT_EQ(engine.readBits(buffer, 16), 0x1AE0u);
    EXPECT_EQ(engine.readBits(buffer, 2), 2u);     // fscod of 0x94
    EXPECT_EQ(engine.readBits(buffer, 6), 0x14u);  // frmsizecod
    EXPECT_EQ(engine.bitPosition, 40u);
    engine.bitPosition = 0;
    EXPECT_EQ(engine.readBits(buffer, 3), 0u);
    EXPECT_EQ(engine.readBits(buffer, 9), 0xB7u);  // across a byte boundary
}

TEST(ReadBits, FieldEndingOnAByteBoundary)
{
    StreamEngine engine;
    const quint8 buffer[8] = {0x00, 0x00, 0x00, 0x03, 0xFF, 0x00, 0x00, 0x00};
    engine.bitPosition = 30;
    EXPECT_EQ(engine.readBits(buffer, 2), 3u);
    EXPECT_EQ(engine.bitPosition, 32u);
    engine.bitPosition = 8;
    EXPECT_EQ(engine.readBits(buffer, 32), 0x000003FFu);  // a long field stepped over
}

TEST(TimeText, Table)
{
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

TEST(ProcessingLog, StopsAfterTheErrorLimit)
{
    StreamEngine engine;
    FILE* log = std::tmpfile();
    engine.checkErrorLimit(log, 100);
    engine.writeLogLine(log, QStringLiteral("kept"));
    engine.checkErrorLimit(log, 101);
    engine.writeLogLine(log, QStringLiteral("dropped"));
    engine.checkErrorLimit(log, 150);
    EXPECT_EQ(QString::fromUtf8(readAll(log)), QStringLiteral("kept\nToo Many Errors. Stop Logging.\n"));
    std::fclose(log);
}

}  // namespace
