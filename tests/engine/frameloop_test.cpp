// SPDX-License-Identifier: GPL-3.0-or-later
// The events of the shared frame loop, shown on small AC3 streams built in code: 128-byte
// frames of 32 ms (48 kHz, frmsizecod 0) unless a test needs another size.

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>

#include "../qstringprinter.h"
#include "bytes/streams.h"
#include "formats/ac3.h"
#include "formats/ac3header.h"
#include "loop/runlog.h"
#include "streamfixture.h"
#include "values/crc.h"
#include "values/target.h"

namespace {

const Ac3Fields small{0, 0, 0, 2, 0, 1};
constexpr int frameBytes = 128;

QByteArray frames(const QByteArray& stream, int first, int count)
{
    return stream.mid(first * frameBytes, count * frameBytes);
}

QByteArray silence(const StreamRun& run, int count)
{
    QByteArray one(reinterpret_cast<const char*>(run.analysis.silentFrame.data()), frameBytes);
    return one.repeated(count);
}

QStringList events(const StreamRun& run)
{
    QStringList lines = run.log;
    lines.removeFirst();                    // the section heading
    return lines.mid(0, lines.size() - 2);  // and the two count lines
}

TEST(FrameLoop, PositiveDelayWritesSilentFramesFirst)
{
    const QByteArray input = makeAc3Stream(small, 10);
    const StreamRun run = runAc3(input, {CrcMode::Silenced, 96});
    EXPECT_EQ(run.output, silence(run, 3) + input);
    EXPECT_EQ(run.log, QStringList({"====== PROCESSING LOG ======================", "Number of written frames = 13",
                                    "Number of Errors= 0"}));
}

TEST(FrameLoop, NegativeDelaySeeksPastTheFirstFrames)
{
    const QByteArray input = makeAc3Stream(small, 20);
    const StreamRun run = runAc3(input, {CrcMode::Silenced, -320});
    EXPECT_EQ(run.output, frames(input, 10, 10));
    EXPECT_EQ(run.log.mid(0, 4),
              QStringList({"====== PROCESSING LOG ======================", "Seeking....", "Done.", "Processing...."}));
}

TEST(FrameLoop, ACutKeepsItsRange)
{
    const QByteArray input = makeAc3Stream(small, 100);
    RunSettings cut;
    cut.cutStart = 1000;
    cut.cutEnd = 2000;
    const StreamRun run = runAc3(input, cut);
    EXPECT_EQ(run.target.startFrame, 31);
    EXPECT_EQ(run.output, frames(input, 31, 32));
}

TEST(FrameLoop, TargetToTheEndReadsPastTheEstimatedFrameCount)
{
    // Garbage in front costs one position, yet every frame is copied because the target runs
    // until the input ends.
    const QByteArray input = makeAc3Stream(small, 10);
    const StreamRun run = runAc3(QByteArray("\x01\x02\x03", 3) + input);
    EXPECT_EQ(run.info.totalFrames, 10);
    EXPECT_EQ(run.output, input);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.000; Frame#= 1. Unsynchronized frame...SKIPPED  3 bytes. "
                                        "Found new synch word"}));
}

TEST(FrameLoop, PositionsBeyondTheInputAreSilentAndNeverRead)
{
    const QByteArray input = makeAc3Stream(small, 10);
    RunSettings past;
    past.cutEnd = 480;  // 15 frames of 32 ms
    const StreamRun run = runAc3(input + frames(input, 0, 1).left(50), past);
    EXPECT_EQ(run.output, input + silence(run, 5));
    EXPECT_TRUE(events(run).isEmpty());
}

TEST(FrameLoop, FrameCutShortAtTheEnd)
{
    const QByteArray input = makeAc3Stream(small, 6);
    for (int tail : {4, 100}) {
        const StreamRun run = runAc3(input.left(5 * frameBytes + tail));
        EXPECT_EQ(run.output, frames(input, 0, 5));
        const QStringList expected =
            tail < 5 ? QStringList() : QStringList({"Time 00:00:00.160; Frame#= 6. Uncomplete frame...SKIPPED"});
        EXPECT_EQ(events(run), expected) << tail;
    }
}

TEST(FrameLoop, GarbageBetweenFramesIsSkipped)
{
    const QByteArray input = makeAc3Stream(small, 6);
    const QByteArray damaged = frames(input, 0, 2) + QByteArray(7, '\x55') + frames(input, 2, 4);
    const StreamRun run = runAc3(damaged);
    EXPECT_EQ(run.output, input);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.064; Frame#= 3. Unsynchronized frame...SKIPPED  7 bytes. "
                                        "Found new synch word"}));
}

TEST(FrameLoop, LostSyncWithNoSyncWordLeft)
{
    const QByteArray input = makeAc3Stream(small, 4);
    const StreamRun run = runAc3(input + QByteArray(300, '\x55'));
    EXPECT_EQ(run.output, input);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.128; Frame#= 5. Unsynchronized frame...NOT FIXED. Reached end "
                                        "of file "}));
}

// After a CRC error the search starts two bytes into the frame before, which may have been cut
// short: a frame found there is read next (REWINDED). A sync word there that starts no frame (the
// bytes at its length start none) is passed over.
TEST(FrameLoop, SearchAfterACrcErrorStartsInsideThePreviousFrame)
{
    const QByteArray input = makeAc3Stream(small, 4);
    QByteArray falseSync = frames(input, 0, 2) + QByteArray(9, '\x55') + frames(input, 2, 2);
    falseSync[frameBytes + 50] = '\x0B';  // inside frame 2, which now fails crc1
    falseSync[frameBytes + 51] = '\x77';
    StreamRun run = runAc3(falseSync);
    QStringList lines = events(run);
    ASSERT_EQ(lines.size(), 2) << lines.join("\n");
    EXPECT_TRUE(lines[0].startsWith("Time 00:00:00.032; Frame#= 2.  Crc1 error IGNORED: read = ")) << lines[0];
    EXPECT_EQ(lines[1], "Time 00:00:00.064; Frame#= 3. Unsynchronized frame...SKIPPED  9 bytes. Found new synch word");
    EXPECT_EQ(run.output, falseSync.left(2 * frameBytes) + frames(input, 2, 2));

    const QByteArray cutShort = frames(input, 0, 1) + input.mid(frameBytes, 50) + frames(input, 2, 2);
    run = runAc3(cutShort);
    lines = events(run);
    ASSERT_EQ(lines.size(), 3) << lines.join("\n");
    EXPECT_TRUE(lines[0].startsWith("Time 00:00:00.032; Frame#= 2.  Crc1 error IGNORED: read = ")) << lines[0];
    EXPECT_TRUE(lines[1].startsWith("Time 00:00:00.032; Frame#= 2.  Crc2 error IGNORED: read = ")) << lines[1];
    EXPECT_EQ(lines[2], "Time 00:00:00.064; Frame#= 3. Unsynchronized frame...REWINDED 78 bytes. Found new synch word");
    EXPECT_EQ(run.output, cutShort.left(2 * frameBytes) + frames(input, 2, 2));
}

TEST(FrameLoop, ParameterChangesNameTheFrameOfTheLastChange)
{
    Ac3Fields surround = small;
    surround.acmod = 7;
    Ac3Fields commentary = small;
    commentary.bsmod = 5;
    Ac3Fields faster = small;
    faster.frmsizecod = 4;
    const QByteArray input = makeAc3Stream(small, 2) + makeAc3Stream(surround, 2) + makeAc3Stream(small, 2) +
                             makeAc3Stream(commentary, 1) + makeAc3Stream(faster, 1);
    const StreamRun run = runAc3(input);
    EXPECT_EQ(run.output, input);
    EXPECT_EQ(
        events(run),
        QStringList({"Time 00:00:00.064; Frame#= 3. Some basic parameters changed between Frame #1 and this frame",
                     "Time 00:00:00.128; Frame#= 5. Some basic parameters changed between Frame #3 and this frame",
                     "Time 00:00:00.192; Frame#= 7. Some basic parameters changed between Frame #5 and this frame",
                     "Time 00:00:00.224; Frame#= 8. Some basic parameters changed between Frame #7 and this frame"}));
    // The run keeps the parameters it compares with to itself: the analysis stays as it was.
    EXPECT_EQ(run.analysis.info.paramsFrame, 1);
}

TEST(FrameLoop, The441kHzFrameSizesOfOneRateAreNoChange)
{
    const QByteArray input = makeAc3Stream({1, 29, 0, 2, 0, 1}, 2) + makeAc3Stream({1, 28, 0, 2, 0, 5}, 2);
    const StreamRun run = runAc3(input);
    EXPECT_EQ(run.output, input);
    EXPECT_TRUE(events(run).isEmpty());
}

// One damaged frame (index 2 of 5) in every CRC mode: crc1 alone, crc2 alone, both.
TEST(FrameLoop, CrcModes)
{
    const QByteArray input = makeAc3Stream(small, 5);
    const int at = 2 * frameBytes;
    const struct {
        const char* damage;
        int byte;  // offset in the frame of the flipped byte
    } damages[] = {{"crc1", 10}, {"crc2", 120}};
    for (const auto& d : damages) {
        QByteArray damaged = input;
        damaged[at + d.byte] = static_cast<char>(damaged[at + d.byte] ^ 0x40);
        const QByteArray frame = damaged.mid(at, frameBytes);
        QByteArray repaired = frame;
        storeAc3Crcs(reinterpret_cast<quint8*>(repaired.data()), 64);
        const QString word = QString::fromLatin1(d.damage == std::string("crc1") ? "Crc1" : "Crc2");

        for (const CrcMode mode : {CrcMode::Ignored, CrcMode::Fixed, CrcMode::Silenced, CrcMode::Skipped}) {
            const StreamRun run = runAc3(damaged, {mode});
            QByteArray middle = frame;
            if (mode == CrcMode::Fixed) middle = repaired;
            if (mode == CrcMode::Silenced) middle = silence(run, 1);
            if (mode == CrcMode::Skipped) middle.clear();
            EXPECT_EQ(run.output, frames(damaged, 0, 2) + middle + frames(damaged, 3, 2)) << d.damage << " " << mode;
            const QStringList lines = events(run);
            ASSERT_EQ(lines.size(), 1);
            EXPECT_TRUE(lines[0].startsWith(
                QStringLiteral("Time 00:00:00.064; Frame#= 3.  %1 error %2: read = ").arg(word, crcModeText(mode))))
                << lines[0].toStdString();
            EXPECT_EQ(run.log.last(), "Number of Errors= 1");
        }
    }
    // Both words bad: two lines, two errors, still one frame written in its place.
    QByteArray both = input;
    both[at + 10] = static_cast<char>(both[at + 10] ^ 1);
    both[at + 120] = static_cast<char>(both[at + 120] ^ 1);
    const StreamRun run = runAc3(both, {CrcMode::Fixed});
    ASSERT_EQ(events(run).size(), 2);
    EXPECT_TRUE(events(run)[1].contains("Crc2 error FIXED"));
    EXPECT_EQ(run.log.last(), "Number of Errors= 2");
    const auto* fixed = reinterpret_cast<const quint8*>(run.output.constData()) + at;
    EXPECT_EQ((fixed[2] << 8) | fixed[3], calc1(fixed, 64));
    EXPECT_EQ((fixed[126] << 8) | fixed[127], calc2(fixed, 64));
}

// What the run hands back: frames written, silence put in, frames left out, events by kind, CRC
// errors by mode, bytes passed over.
TEST(FrameLoop, TheRunCountsWhatItDid)
{
    const QByteArray input = makeAc3Stream(small, 6);
    QByteArray crcDamaged = input;
    crcDamaged[2 * frameBytes + 10] = static_cast<char>(crcDamaged[2 * frameBytes + 10] ^ 0x40);
    QByteArray bothDamaged = crcDamaged;
    bothDamaged[2 * frameBytes + 120] = static_cast<char>(bothDamaged[2 * frameBytes + 120] ^ 0x40);
    Ac3Fields surround = small;
    surround.acmod = 7;
    const struct {
        const char* name;
        QByteArray input;
        RunSettings settings;
        qint64 written, silence, dropped, skippedBytes;
        RunEvent event;  // the one kind of event, when `events` is not 0
        qint64 events;
    } rows[] = {
        {"clean", input, {}, 6, 0, 0, 0, RunEvent::CrcError, 0},
        {"delayed", input, {CrcMode::Ignored, 96, -64}, 11, 5, 0, 0, RunEvent::CrcError, 0},
        {"cutShort", input.left(5 * frameBytes + 100), {}, 5, 0, 1, 0, RunEvent::IncompleteFrame, 1},
        {"garbage",
         frames(input, 0, 2) + QByteArray(7, '\x55') + frames(input, 2, 4),
         {},
         6,
         0,
         0,
         7,
         RunEvent::Resynchronised,
         1},
        {"lostSync", input + QByteArray(300, '\x55'), {}, 6, 0, 0, 0, RunEvent::SyncNotFound, 1},
        {"changes", input + makeAc3Stream(surround, 2) + input, {}, 14, 0, 0, 0, RunEvent::ParametersChanged, 2},
        {"crcIgnored", crcDamaged, {CrcMode::Ignored}, 6, 0, 0, 0, RunEvent::CrcError, 1},
        {"crcFixed", bothDamaged, {CrcMode::Fixed}, 6, 0, 0, 0, RunEvent::CrcError, 2},
        {"crcSilenced", crcDamaged, {CrcMode::Silenced}, 6, 1, 0, 0, RunEvent::CrcError, 1},
        {"crcSkipped", crcDamaged, {CrcMode::Skipped}, 5, 0, 1, 0, RunEvent::CrcError, 1},
    };
    for (const auto& r : rows) {
        const StreamRun run = runAc3(r.input, r.settings);
        const RunCounts& counts = run.counts;
        EXPECT_EQ(counts.unit, RunCounts::Unit::Frames) << r.name;
        EXPECT_EQ(counts.written, r.written) << r.name;
        EXPECT_EQ(counts.silence, r.silence) << r.name;
        EXPECT_EQ(counts.dropped, r.dropped) << r.name;
        EXPECT_EQ(counts.bytesSkipped, r.skippedBytes) << r.name;
        EXPECT_EQ(counts.errors(), r.events) << r.name;
        EXPECT_EQ(counts.count(r.event), r.events) << r.name;
        EXPECT_EQ(counts.resyncs(), r.event == RunEvent::Resynchronised ? r.events : 0) << r.name;
        // A run has one CRC mode: its count is every bad word.
        const qint64 crcErrors = r.event == RunEvent::CrcError ? r.events : 0;
        EXPECT_EQ(counts.crcErrorsHandled(r.settings.crcMode), crcErrors) << r.name;
        EXPECT_EQ(std::accumulate(counts.crcErrors.begin(), counts.crcErrors.end(), qint64(0)), crcErrors) << r.name;
        // The log's closing lines say the same.
        EXPECT_EQ(run.log.mid(run.log.size() - 2),
                  QStringList({QStringLiteral("Number of written frames = %1").arg(r.written),
                               QStringLiteral("Number of Errors= %1").arg(r.events)}))
            << r.name;
    }
}

TEST(FrameLoop, CrcLineShowsBothWordsInHex)
{
    QByteArray input = makeAc3Stream(small, 40);
    const int at = 32 * frameBytes;
    input[at + 2] = '\x1A';
    input[at + 3] = '\xE0';
    const auto* p = reinterpret_cast<const quint8*>(input.constData()) + at;
    const QString calculated = QStringLiteral("%1").arg(calc1(p, 64), 4, 16, QLatin1Char('0'));
    const StreamRun run = runAc3(input, {CrcMode::Fixed});
    EXPECT_EQ(events(run),
              QStringList({"Time 00:00:01.024; Frame#= 33.  Crc1 error FIXED: read = 1ae0; calculated=" + calculated}));
}

TEST(FrameLoop, LogFallsSilentAfter100Errors)
{
    QByteArray input = makeAc3Stream(small, 110);
    for (int i = 0; i < 105; ++i) input[i * frameBytes + 3] = static_cast<char>(input[i * frameBytes + 3] ^ 1);
    const StreamRun run = runAc3(input);
    const QStringList lines = events(run);
    ASSERT_EQ(lines.size(), 102);
    EXPECT_TRUE(lines[100].contains("Frame#= 101.  Crc1 error"));
    EXPECT_EQ(lines[101], "Too Many Errors. Stop Logging.");
    EXPECT_EQ(run.log.mid(run.log.size() - 2),
              QStringList({"Number of written frames = 110", "Number of Errors= 105"}));
    EXPECT_EQ(run.output, input);
}

TEST(FrameLoop, AbortBeforeTheFirstStep)
{
    RunSettings settings;
    settings.startDelay = -320;
    settings.abortBefore = true;
    const StreamRun run = runAc3(makeAc3Stream(small, 20), settings);
    EXPECT_TRUE(run.output.isEmpty());
    EXPECT_EQ(run.log, QStringList({"====== PROCESSING LOG ======================", "Number of written frames = 0",
                                    "Number of Errors= 0"}));
}

TEST(FrameLoop, AbortDuringTheRunEndsWithTheClosingLines)
{
    const QByteArray input = makeAc3Stream(small, 100);
    RunSettings settings;
    settings.abortAtProgress = 50;
    const StreamRun run = runAc3(input, settings);
    // The flag is read before every step; the step under way when it is set still completes.
    EXPECT_EQ(run.output, frames(input, 0, 51));
    EXPECT_EQ(run.log.mid(run.log.size() - 2), QStringList({"Number of written frames = 51", "Number of Errors= 0"}));
}

TEST(FrameLoop, ProgressEndsWith99Then100)
{
    QList<qint32> values;
    RunSettings settings;
    settings.progress = [&](qint32 v) { values << v; };
    settings.cutEnd = 1000 * 32;  // silent positions after the input's one frame
    const StreamRun run = runAc3(makeAc3Frame(small), settings);
    EXPECT_EQ(run.output.size(), 1000 * frameBytes);
    // Each percent once, in order: 1000 positions reach every one of them.
    QList<qint32> expected;
    for (qint32 p = 0; p <= 100; ++p) expected << p;
    EXPECT_EQ(values, expected);
}

// A read that fails is no end of the input: the processor says so, and what was read before it
// is written.
TEST(FrameLoop, AReadErrorEndsTheRunAndIsReported)
{
    const QByteArray input = makeAc3Stream(small, 20);
    RunSettings settings;
    settings.failAfter = 5 * frameBytes + 10;
    const StreamRun run = runAc3(input, settings);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.output, frames(input, 0, 5));
    EXPECT_EQ(run.log.last(), "Number of Errors= 0");
    EXPECT_TRUE(runAc3(input).ok);
}

}  // namespace

namespace {

// A start seek beyond 4 GiB: 3840-byte frames (32 kHz, 640 kbit/s, 48 ms) with a hole of
// 1.2 million frames after the first one; the frames after the hole are where the seek lands.
// Offsets are 64-bit from the index to the seek: frames behind a 4.6 GB hole in a sparse file.
TEST(FrameLoop, StartSeekBeyond4GiB)
{
    const Ac3Fields big{2, 37, 0, 2, 0, 3};
    const QByteArray stream = makeAc3Stream(big, 6);
    const qint64 frameSize = stream.size() / 6;
    ASSERT_EQ(frameSize, 3840);
    const qint64 hole = 1200000 * frameSize;
    ASSERT_GT(hole, qint64(1) << 32);

    FILE* file = std::tmpfile();
    std::fwrite(stream.constData(), 1, static_cast<size_t>(4 * frameSize), file);
    ASSERT_EQ(fseeko(file, hole, SEEK_SET), 0);
    std::fwrite(stream.constData() + 4 * frameSize, 1, static_cast<size_t>(2 * frameSize), file);
    std::fflush(file);

    FileSource source(fileno(file));
    InputStream in(source);
    const Analysis analysis = analyseAc3(in);
    ASSERT_TRUE(analysis.recognised());
    EXPECT_EQ(analysis.info.totalFrames, 6);
    EXPECT_EQ(analysis.info.garbageBytes, hole - 4 * frameSize);
    EXPECT_EQ(analysis.info.resyncs, 1);
    const Target target = computeTarget(analysis.info, Settings{-48.0 * 5, 0, 0, 0});
    EXPECT_EQ(target.startFrame, 5);
    MemorySink output, logBytes;
    {
        OutputStream out(output), logStream(logBytes);
        RunLog log(logStream);
        const std::atomic<bool> abortFlag{false};
        log.heading();
        EXPECT_TRUE(processAc3(RunContext{in, out, log, analysis, target, CrcMode::Silenced, abortFlag, {}}));
        log.closing();
    }
    EXPECT_EQ(output.bytes, stream.mid(static_cast<int>(5 * frameSize)));
    EXPECT_TRUE(QString::fromUtf8(logBytes.bytes).endsWith("Number of written frames = 1\nNumber of Errors= 0\n"));
    std::fclose(file);
}

}  // namespace
