// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over the frames and the frame index: the figures it gives (those of the old first-frame
// arithmetic for clean streams of one frame size, the true ones for the rest), the index and the
// seeks through it, garbage between frames, and the bytes that are no stream at all.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../qstringprinter.h"
#include "bytes/streams.h"
#include "formats/ac3.h"
#include "formats/dts.h"
#include "formats/eac3.h"
#include "formats/mpa.h"
#include "loop/framewalk.h"
#include "streamfixture.h"
#include "values/timetext.h"

namespace {

// The event lines of a run's log: without its heading, the seek's lines and the closing counts.
QStringList events(const StreamRun& run)
{
    QStringList lines = run.log.mid(1, run.log.size() - 3);
    for (const char* seek : {"Seeking....", "Done.", "Processing...."}) lines.removeAll(QString::fromLatin1(seek));
    return lines;
}

QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A clean stream of one frame size shows exactly what the first frame and the file size gave:
// frames = size / F, frames per second = bit rate / 8F, the play time = size / (bit rate / 8), the
// actual rate the nominal one. The expected figures are computed here in that old way.
TEST(FrameWalk, OneSizeStreamsKeepTheFirstFrameArithmetic)
{
    Eac3Fields eac3;
    eac3.bytes = 1792;
    DtsFields dts;  // 1024-byte 48 kHz frames of 512 samples
    const struct {
        const char* name;
        Analyser analyse;
        QByteArray stream;
        int frameBytes;
        int bitrate;  // kbit/s: frameBytes * 8 * frames per second / 1000
    } rows[] = {
        {"ac3At48k", analyseAc3, makeAc3Stream({0, 30, 0, 7, 1, 1}, 50), 1792, 448},
        {"ac3At48kSmall", analyseAc3, makeAc3Stream({0, 0, 0, 2, 0, 1}, 50), 128, 32},
        {"ac3At32k", analyseAc3, makeAc3Stream({2, 20, 0, 2, 0, 1}, 50), 1152, 192},
        {"eac3At48k", analyseEac3, makeEac3Stream(eac3, 50), 1792, 448},
        {"dtsAt48k", analyseDts, makeDtsStream(dts, 50), 1024, 768},
        {"layer2At48k", analyseMpa, makeMpegStream({2, 1, 10, 1}, 50), 576, 192},
        {"layer2At32k", analyseMpa, makeMpegStream({2, 1, 4, 2}, 50), 288, 64},
        {"layer1At48k", analyseMpa, makeMpegStream({3, 1, 12, 1}, 50), 384, 384},
        {"layer3At48k", analyseMpa, makeMpegStream({1, 1, 9, 1}, 50), 384, 128},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(r.stream.size(), 50 * r.frameBytes) << r.name;
        const Analysis a = analyseBytes(r.analyse, r.stream);
        ASSERT_TRUE(a.recognised()) << r.name;
        const StreamInfo& info = a.info;
        const qint64 size = r.stream.size();
        const double framesPerSecond = r.bitrate * 1000.0 / (r.frameBytes * 8.0);
        EXPECT_EQ(info.totalFrames, size / r.frameBytes) << r.name;
        EXPECT_EQ(info.sizeRemainder, size % r.frameBytes) << r.name;
        EXPECT_EQ(info.bytesPerFrame, r.frameBytes) << r.name;
        EXPECT_EQ(info.framesPerSecond, framesPerSecond) << r.name;
        EXPECT_EQ(info.frameDuration, 1000.0 / framesPerSecond) << r.name;
        EXPECT_EQ(info.duration, timeText(size / (r.bitrate / 8))) << r.name;
        EXPECT_EQ(info.actualRate, r.bitrate) << r.name;
        EXPECT_EQ(info.garbageBytes, 0) << r.name;
        EXPECT_EQ(info.resyncs, 0) << r.name;
    }
}

// AC3 at 44.1 kHz: a bit rate's frames come in two sizes one word apart (A/52 Table 5.18), here
// starting with the short one as encoders may. The walk counts every frame and times each at 1536
// samples; a seek lands on the first byte of its frame.
TEST(FrameWalk, TwoFrameSizesAt441kHz)
{
    QByteArray stream;
    QList<qsizetype> offsets;
    for (int i = 0; i < 400; ++i) {
        offsets << stream.size();
        // 417 or 418 words: the long frame about every 22nd frame on average, as the rate asks.
        const int frmsizecod = (i * 96) % 2205 < 96 && i > 0 ? 21 : 20;
        stream += makeAc3Frame({1, frmsizecod, 0, 2, 0, static_cast<quint32>(i + 1)});
    }
    ASSERT_EQ(static_cast<quint8>(stream[4]), (1 << 6) | 20) << "the fixture starts with the short frame";
    ASSERT_NE(stream.size(), 400 * 834) << "the fixture has long frames";

    const Analysis a = analyseBytes(analyseAc3, stream);
    ASSERT_TRUE(a.recognised());
    EXPECT_EQ(a.info.totalFrames, 400);
    EXPECT_EQ(a.info.sizeRemainder, 0);
    EXPECT_DOUBLE_EQ(a.info.bytesPerFrame, static_cast<double>(stream.size()) / 400.0);
    EXPECT_NEAR(a.info.frameDuration, 34.829932, 1e-6);
    EXPECT_EQ(a.info.duration, timeText(400 * 1536 * 1000 / 44100));

    for (const double delay : {-100.0, -1000.0, -7777.0}) {
        RunSettings s;
        s.startDelay = delay;
        const StreamRun run = runAc3(stream, s);
        const int first = static_cast<int>(run.target.startFrame);
        ASSERT_GT(first, 0);
        EXPECT_EQ(run.output, stream.mid(offsets[first])) << delay;
        EXPECT_TRUE(events(run).isEmpty()) << delay << run.log.join("\n");
    }
    // A cut keeps its frames exactly, its end counted in frames too.
    RunSettings cut;
    cut.cutStart = 2000;
    cut.cutEnd = 9000;
    const StreamRun run = runAc3(stream, cut);
    const int first = static_cast<int>(run.target.startFrame), last = static_cast<int>(run.target.endFrame);
    EXPECT_EQ(first, qRound(2000 / 34.829932));
    EXPECT_EQ(last, qRound(9000 / 34.829932) - 1);
    EXPECT_EQ(run.output, stream.mid(offsets[first], offsets[last + 1] - offsets[first]));
}

// The index keeps every stride-th offset, at most maxOffsets of them; a seek through it walks the
// rest of the way and lands exactly, garbage on the way included.
TEST(FrameWalk, TheIndexStaysSmallAndSeeksExactly)
{
    const int count = 70000;
    const Ac3Fields small{0, 0, 0, 2, 0, 1};  // 128-byte frames of 32 ms
    const QByteArray input = makeAc3Stream(small, count);
    const QByteArray garbage = randomBytes(77, 5).replace('\x0B', '\x0C');
    const QByteArray stream = input.left(50001 * 128) + garbage + input.mid(50001 * 128);
    const Analysis a = analyseBytes(analyseAc3, stream);
    ASSERT_TRUE(a.recognised());
    const FrameIndex& index = a.index;
    EXPECT_EQ(index.frames, count);
    EXPECT_EQ(index.garbageBytes, 77);
    EXPECT_EQ(index.resyncs, 1);
    EXPECT_EQ(index.stride, 2);
    EXPECT_LE(index.offsets.size(), FrameIndex::maxOffsets);
    for (const int k : {1, 12345, 50000, 50001, 50002, 65535, count - 1}) {
        RunSettings s;
        s.startDelay = -32.0 * k;
        const StreamRun run = runAc3(stream, s);
        ASSERT_EQ(run.target.startFrame, k);
        EXPECT_EQ(run.output.size(), (count - k) * 128) << k;
        EXPECT_TRUE(run.output == input.mid(k * 128)) << k;
        // Seeks past the garbage meet none; the others meet it where it lies, before frame 50002.
        const QStringList expected{
            QStringLiteral("Time 00:26:40.032; Frame#= 50002. Unsynchronized frame...SKIPPED  "
                           "77 bytes. Found new synch word")};
        EXPECT_EQ(events(run), k > 50000 ? QStringList() : expected) << k;
    }
}

// Garbage between frames, with sync words in it that start no frame, costs no position: the
// frames keep their numbers (in the log too) and a range keeps exactly its frames.
TEST(FrameWalk, GarbageBetweenFramesIsCountedAndCostsNoPosition)
{
    const Ac3Fields small{0, 0, 0, 2, 0, 1};
    const QByteArray input = makeAc3Stream(small, 20);
    QByteArray garbage = randomBytes(300, 7).replace('\x0B', '\x0C');
    garbage[40] = '\x0B';  // a sync word whose frame would end inside the garbage
    garbage[41] = '\x77';
    QByteArray stream =
        input.left(5 * 128) + garbage + input.mid(5 * 128, 7 * 128) + garbage.left(33) + input.mid(12 * 128);
    const int damaged = 300 + 11 * 128 + 122;  // in the crc2 part of frame 11 (the 12th)
    stream[damaged] = static_cast<char>(stream[damaged] ^ 0x01);
    const Analysis a = analyseBytes(analyseAc3, stream);
    ASSERT_TRUE(a.recognised());
    EXPECT_EQ(a.info.totalFrames, 20);
    EXPECT_EQ(a.info.garbageBytes, 333);
    EXPECT_EQ(a.info.resyncs, 2);
    EXPECT_EQ(a.info.sizeRemainder, 333);
    EXPECT_EQ(a.info.duration, "00:00:00.640");

    RunSettings cut;
    cut.cutStart = 64;  // frames 2 ...
    cut.cutEnd = 512;   // ... to 15
    const StreamRun run = runAc3(stream, cut);
    EXPECT_EQ(run.target.startFrame, 2);
    EXPECT_EQ(run.target.endFrame, 15);
    EXPECT_EQ(run.output.size(), 14 * 128);
    EXPECT_EQ(run.output.left(3 * 128), input.mid(2 * 128, 3 * 128));
    EXPECT_EQ(run.output.right(4 * 128), input.mid(12 * 128, 4 * 128));
    const QStringList lines = events(run);
    ASSERT_EQ(lines.size(), 3) << lines.join("\n");
    EXPECT_EQ(lines[0],
              "Time 00:00:00.160; Frame#= 6. Unsynchronized frame...SKIPPED  300 bytes. Found new synch word");
    EXPECT_TRUE(lines[1].startsWith("Time 00:00:00.352; Frame#= 12.  Crc2 error")) << lines[1];
    EXPECT_EQ(lines[2],
              "Time 00:00:00.384; Frame#= 13. Unsynchronized frame...SKIPPED  33 bytes. Found new synch word");
}

// Bytes that hold no stream of the format are refused, whatever sync words they hold by chance
// or by design; a real stream behind such bytes is found.
TEST(FrameWalk, RandomAndLookAlikeBytesAreNoStream)
{
    const QByteArray random = randomBytes(1 << 20, 1);
    const QByteArray ac3 = makeAc3Stream({0, 8, 0, 2, 0, 1}, 30);
    Eac3Fields eac3Fields;
    const QByteArray eac3 = makeEac3Stream(eac3Fields, 30);
    const QByteArray dts = makeDtsStream(DtsFields{}, 30);
    const QByteArray mp2 = makeMpegStream({2, 1, 10, 1}, 30);
    // A valid header every 300 bytes: no frame ends where the next starts.
    const auto planted = [&](const QByteArray& frame) {
        QByteArray bytes = random.left(30000);
        for (int at = 0; at + 16 < bytes.size(); at += 300) bytes.replace(at, 16, frame.left(16));
        return bytes;
    };
    QByteArray mixedRates = mp2.left(576);
    for (unsigned i = 0; i < 20; ++i) mixedRates += makeMpegFrame({2, 1, 10, i % 2 ? 2 : 1, 0, 0, 0, 1u + i});
    const struct {
        const char* name;
        Analyser analyse;
        QByteArray bytes;
    } refused[] = {
        {"randomAsAc3", analyseAc3, random},
        {"randomAsEac3", analyseEac3, random},
        {"randomAsDts", analyseDts, random},
        {"randomAsMpa", analyseMpa, random},
        {"plantedAc3Headers", analyseAc3, planted(ac3)},
        {"plantedEac3Headers", analyseEac3, planted(eac3)},
        {"plantedDtsHeaders", analyseDts, planted(dts)},
        {"plantedMpegHeaders", analyseMpa, planted(mp2)},
        {"eac3AsAc3", analyseAc3, eac3},
        {"ac3AsEac3", analyseEac3, ac3},
        {"mp2AsAc3", analyseAc3, mp2},
        {"sampleRatesAlternate", analyseMpa, mixedRates.mid(576) + random.left(1000).replace('\xFF', '\0')},
        {"oneFrameThenRandom", analyseAc3, ac3.left(256) + random.left(5000)},
        // A first frame needs three frames after it that agree, or the end of the file.
        {"threeFramesThenRandom", analyseAc3, ac3.left(3 * 256) + random.left(5000)},
    };
    for (const auto& r : refused) EXPECT_FALSE(analyseBytes(r.analyse, r.bytes).recognised()) << r.name;
    EXPECT_EQ(analyseBytes(analyseAc3, ac3.left(4 * 256) + random.left(5000)).info.totalFrames, 4);
    EXPECT_EQ(analyseBytes(analyseAc3, ac3.left(2 * 256)).info.totalFrames, 2);
    EXPECT_EQ(analyseBytes(analyseAc3, ac3.left(2 * 256 + 100)).info.totalFrames, 2);

    const struct {
        const char* name;
        Analyser analyse;
        QByteArray stream;
    } found[] = {
        {"ac3", analyseAc3, ac3},
        {"eac3", analyseEac3, eac3},
        {"dts", analyseDts, dts},
        {"mp2", analyseMpa, mp2},
    };
    for (const auto& r : found) {
        const QByteArray front = planted(r.stream).left(3000);
        const Analysis a = analyseBytes(r.analyse, front + r.stream);
        ASSERT_TRUE(a.recognised()) << r.name;
        EXPECT_EQ(a.info.totalFrames, 30) << r.name;
        EXPECT_EQ(a.index.firstFrame(), 3000) << r.name;
        EXPECT_EQ(a.info.garbageBytes, 0) << r.name;  // what lies before the first frame is not counted
        EXPECT_EQ(a.info.sizeRemainder, 3000) << r.name;
    }
}

}  // namespace
