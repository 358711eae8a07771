// SPDX-License-Identifier: GPL-3.0-or-later
// E-AC3: the analysis figures, access units of several substreams, and the frame loop's events
// on streams built in code (896-byte frames of 6 blocks at 48 kHz, 32 ms, unless a test needs
// another kind).

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "formats/eac3.h"
#include "streamfixture.h"
#include "values/crc.h"
#include "values/timetext.h"

namespace {

const Eac3Fields stereo{};
Eac3Fields dependent()
{
    Eac3Fields f;
    f.strmtyp = 1;
    f.bytes = 512;
    f.acmod = 7;
    f.seed = 500;
    return f;
}

// Independent substream 0 frames, each followed by a dependent frame: units of 1408 bytes.
QByteArray twoSubstreams(int units)
{
    QByteArray stream;
    for (int i = 0; i < units; ++i) {
        Eac3Fields main = stereo, extra = dependent();
        main.seed = static_cast<quint32>(i + 1);
        extra.seed = static_cast<quint32>(1000 + i);
        stream += makeEac3Frame(main) + makeEac3Frame(extra);
    }
    return stream;
}

Analysis analyse(const QByteArray& bytes)
{
    return analyseBytes(analyseEac3, bytes);
}

QStringList events(const StreamRun& run)
{
    return run.log.mid(1, run.log.size() - 3);
}

TEST(Eac3Analysis, FiguresAndTiming)
{
    const struct {
        const char* name;
        int bytes, fscod, numblkscod;
        qint32 bitrate, sampleRate;
        double frameDuration, actualRate;
    } rows[] = {
        // 48 kHz frames whose size divides evenly: the figures of the 48 kHz bit-rate rule.
        {"even48k", 1792, 0, 3, 448, 48000, 32.0, 448},
        {"oneBlock48k", 320, 0, 0, 480, 48000, 256 / 48.0, 480},
        // Timed by the stream's own rate and block count, not by a truncated bit rate; the actual
        // rate is that of the bytes counted.
        {"uneven48k", 1002, 0, 3, 250, 48000, 32.0, 250.5},
        {"at44k", 976, 1, 3, 244, 44100, 1536 * 1000.0 / 44100, 976 * 8 * 44.1 / 1536},
        {"reduced24k", 768, 3, 0, 192, 24000, 64.0, 96},
        {"reduced22k", 768, 3, 1, 192, 0, 1536 * 1000.0 / 22050, 768 * 8 * 22.05 / 1536},
    };
    for (const auto& r : rows) {
        Eac3Fields f;
        f.bytes = r.bytes;
        f.fscod = r.fscod;
        f.numblkscod = r.numblkscod;
        const Analysis a = analyse(makeEac3Stream(f, 100));
        ASSERT_TRUE(a.recognised()) << r.name;
        const StreamInfo& info = a.info;
        EXPECT_EQ(info.fileType, "eac3");
        EXPECT_EQ(info.bitrate, r.bitrate) << r.name;
        EXPECT_DOUBLE_EQ(info.actualRate, r.actualRate) << r.name;
        EXPECT_EQ(info.sampleRate, r.sampleRate) << r.name;
        EXPECT_DOUBLE_EQ(info.frameDuration, r.frameDuration) << r.name;
        EXPECT_DOUBLE_EQ(info.framesPerSecond, 1000.0 / r.frameDuration) << r.name;
        EXPECT_EQ(info.totalFrames, 100) << r.name;
        EXPECT_EQ(info.bytesPerFrame, r.bytes) << r.name;
        EXPECT_EQ(info.duration, timeText(static_cast<qint64>(100 * r.frameDuration))) << r.name;
        EXPECT_EQ(info.crcPresent, 1);
        EXPECT_EQ(info.paramsFrame, 1);
    }
}

TEST(Eac3Analysis, PlayTimeComesFromTheFramesNotTheFileSize)
{
    Eac3Fields f;
    f.bytes = 1792;
    f.acmod = 7;
    f.lfeon = 1;
    // 5580 frames of 32 ms play 178,560 ms; the zeros after them play nothing.
    QByteArray bytes = makeEac3Stream(f, 5580);
    bytes += QByteArray(10000000 - bytes.size(), '\0');
    const Analysis a = analyse(bytes);
    const StreamInfo& info = a.info;
    EXPECT_EQ(info.fileSize, 10000000);
    EXPECT_EQ(info.totalFrames, 5580);
    EXPECT_EQ(info.sizeRemainder, 10000000 - 5580 * 1792);
    EXPECT_EQ(info.duration, "00:02:58.560");
    EXPECT_EQ(info.framesPerSecond, 31.25);
    EXPECT_EQ(info.channelsMode, "3/2: L+C+R+SL+SR");
    EXPECT_EQ(info.lfe, "LFE: Present");
}

TEST(Eac3Analysis, WhereTheFirstFrameIs)
{
    const QByteArray one = makeEac3Frame(stereo);
    const Analysis a = analyse(one);
    StreamInfo info = a.info;
    EXPECT_EQ(info.totalFrames, 1);
    EXPECT_EQ(info.sizeRemainder, 0);
    EXPECT_EQ(static_cast<int>(a.silentFrame.size()), one.size());
    EXPECT_FALSE(a.silenceRepeatsFirstFrame);

    info = analyse(QByteArray("\x01\x0B\x02", 3) + makeEac3Stream(stereo, 3)).info;
    EXPECT_EQ(info.fileSize, 3 + 3 * 896);
    EXPECT_EQ(info.totalFrames, 3);
    EXPECT_EQ(info.sizeRemainder, 3);

    // A frame cut short is no frame: alone it is no stream, after another it is the remainder.
    EXPECT_FALSE(analyse(one.left(100)).recognised());
    info = analyse(one + one.left(100)).info;
    EXPECT_EQ(info.totalFrames, 1);
    EXPECT_EQ(info.sizeRemainder, 100);

    // A stream that starts with dependent frames is timed from its first substream-0 frame.
    info = analyse(makeEac3Frame(dependent()) + twoSubstreams(4)).info;
    EXPECT_EQ(info.bytesPerFrame, 1408);
    EXPECT_EQ(info.acmod, 2);
}

TEST(Eac3Analysis, FindsNoStream)
{
    Eac3Fields tiny;
    tiny.bytes = 6;  // a size below the header's
    for (const QByteArray& bytes : {QByteArray(), QByteArray(3000, '\x55'), makeEac3Stream(dependent(), 5),
                                    makeEac3Frame(stereo).left(11), makeEac3Stream(tiny, 4)}) {
        EXPECT_FALSE(analyse(bytes).recognised()) << bytes.size();
    }
}

TEST(Eac3AccessUnits, SubstreamsTravelWithTheirUnit)
{
    const QByteArray input = twoSubstreams(100);
    const Analysis a = analyse(input);
    const StreamInfo& info = a.info;
    EXPECT_EQ(info.totalFrames, 100);
    EXPECT_EQ(info.bytesPerFrame, 1408);
    EXPECT_EQ(info.frameDuration, 32.0);
    EXPECT_EQ(info.duration, "00:00:03.200");
    // The silent unit has the unit's two syncframes: substream 0, then its dependent frame.
    ASSERT_EQ(a.silentFrame.size(), 1408u);
    const QByteArray silent(reinterpret_cast<const char*>(a.silentFrame.data()), 1408);
    EXPECT_EQ(silent.left(4), input.left(4));
    EXPECT_EQ(silent.mid(896, 4), input.mid(896, 4));
    EXPECT_NE(silent, input.left(1408));

    // No false parameter changes; a delay inserts whole silent units.
    StreamRun run = runEac3(input, {CrcMode::Silenced, 64});
    EXPECT_TRUE(events(run).isEmpty()) << run.log;
    EXPECT_EQ(run.output, silent.repeated(2) + input);

    // A cut lands on the unit it names: 1000 ms is unit 31.
    RunSettings cut;
    cut.cutStart = 1000;
    cut.cutEnd = 2000;
    run = runEac3(input, cut);
    EXPECT_EQ(run.output, input.mid(31 * 1408, 32 * 1408));
    EXPECT_EQ(events(run), QStringList({"Seeking....", "Done.", "Processing...."}));
}

TEST(Eac3AccessUnits, EachSyncframeHasItsCrcChecked)
{
    const QByteArray input = twoSubstreams(6);
    QByteArray damaged = input;
    const int at = 3 * 1408 + 896 + 100;  // inside the dependent frame of unit 4
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    for (const CrcMode mode : {CrcMode::Ignored, CrcMode::Fixed, CrcMode::Silenced, CrcMode::Skipped}) {
        const StreamRun run = runEac3(damaged, {mode});
        const QStringList lines = events(run);
        ASSERT_EQ(lines.size(), 1) << mode;
        EXPECT_TRUE(lines[0].startsWith(
            QStringLiteral("Time 00:00:00.096; Frame#= 4.  Crc error %1: read = ").arg(crcModeText(mode))))
            << lines[0];
        QByteArray unit = damaged.mid(3 * 1408, 1408);
        if (mode == CrcMode::Fixed) {
            const auto* p = reinterpret_cast<const quint8*>(unit.constData()) + 896;
            const quint16 crc = crc16(0, p + 2, 508);
            unit[1406] = static_cast<char>(crc >> 8);
            unit[1407] = static_cast<char>(crc & 0xFF);
        }
        if (mode == CrcMode::Silenced)
            unit = QByteArray(reinterpret_cast<const char*>(run.analysis.silentFrame.data()), 1408);
        if (mode == CrcMode::Skipped) unit.clear();
        EXPECT_EQ(run.output, damaged.left(3 * 1408) + unit + damaged.mid(4 * 1408)) << mode;
    }
}

// A repaired unit goes out as long as it was read: one of a single syncframe repaired after one
// of two is not taken for two again (the bytes after its copy are not the stream's).
TEST(Eac3AccessUnits, RepairedUnitsKeepTheirLength)
{
    QByteArray input = twoSubstreams(3);
    for (int i = 0; i < 3; ++i) {
        Eac3Fields single = stereo;
        single.seed = static_cast<quint32>(50 + i);
        input += makeEac3Frame(single);
    }
    QByteArray expected = input;
    QByteArray damaged = input;
    // A byte of the dependent frame of unit 2, and one of each single syncframe after it.
    for (const int at : {1408 + 896 + 100, 3 * 1408 + 300, 3 * 1408 + 896 + 300}) {
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        expected[at] = damaged[at];
    }
    const auto mend = [&expected](int start, int bytes) {
        const quint16 crc = crc16(0, reinterpret_cast<const quint8*>(expected.constData()) + start + 2,
                                  static_cast<std::size_t>(bytes - 4));
        expected[start + bytes - 2] = static_cast<char>(crc >> 8);
        expected[start + bytes - 1] = static_cast<char>(crc & 0xFF);
    };
    mend(1408 + 896, 512);
    mend(3 * 1408, 896);
    mend(3 * 1408 + 896, 896);
    const StreamRun run = runEac3(damaged, {CrcMode::Fixed});
    EXPECT_EQ(run.output.size(), damaged.size());
    EXPECT_EQ(run.output, expected);
}

TEST(Eac3FrameLoop, ParameterChangesNameTheFrameOfTheLastChange)
{
    Eac3Fields surround = stereo;
    surround.acmod = 7;
    const QByteArray input = makeEac3Stream(stereo, 4) + makeEac3Stream(surround, 4) + makeEac3Stream(stereo, 2);
    const StreamRun run = runEac3(input);
    EXPECT_EQ(run.output, input);
    EXPECT_EQ(
        events(run),
        QStringList({"Time 00:00:00.128; Frame#= 5. Some basic parameters changed between Frame #1 and this frame",
                     "Time 00:00:00.256; Frame#= 9. Some basic parameters changed between Frame #5 and this frame"}));
}

TEST(Eac3FrameLoop, FrameSizesOfA44kHzStreamAreNoChange)
{
    Eac3Fields a = stereo, b = stereo;
    a.fscod = b.fscod = 1;
    a.bytes = 974;
    b.bytes = 976;
    QByteArray input;
    for (int i = 0; i < 6; ++i) input += makeEac3Frame(i % 3 ? b : a);
    EXPECT_TRUE(events(runEac3(input)).isEmpty());
    b.bytes = 980;  // two words apart: a change
    EXPECT_EQ(events(runEac3(makeEac3Frame(a) + makeEac3Frame(b))).size(), 1);
}

// A size field that announces more bytes than the frame has: the frame swallows part of the
// next one, fails its CRC, and the search from two bytes into it finds the next frame again.
TEST(Eac3FrameLoop, OverstatedSizeRewinds)
{
    const QByteArray input = makeEac3Stream(stereo, 5);
    QByteArray damaged = input;
    damaged[2 * 896 + 3] = static_cast<char>(damaged[2 * 896 + 3] + 20);  // 40 bytes more
    const StreamRun run = runEac3(damaged);
    const QStringList lines = events(run);
    ASSERT_EQ(lines.size(), 4) << run.log;
    EXPECT_EQ(lines[0], "Time 00:00:00.064; Frame#= 3. Some basic parameters changed between Frame #1 and this frame");
    EXPECT_TRUE(lines[1].startsWith("Time 00:00:00.064; Frame#= 3.  Crc error IGNORED")) << lines[1];
    // The frame found is the fourth, read at the fourth position.
    EXPECT_EQ(lines[2], "Time 00:00:00.096; Frame#= 4. Unsynchronized frame...REWINDED 40 bytes. Found new synch word");
    EXPECT_EQ(lines[3], "Time 00:00:00.096; Frame#= 4. Some basic parameters changed between Frame #3 and this frame");
    EXPECT_EQ(run.output, damaged.left(3 * 896 + 40) + input.mid(3 * 896));
}

TEST(Eac3FrameLoop, DamagedStreamsNeverHang)
{
    Eac3Fields tiny = stereo;
    tiny.bytes = 4;
    const QByteArray good = makeEac3Stream(stereo, 3);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"sizeBelowTheHeader", good + makeEac3Frame(tiny) + good},
        {"understatedSize", good.left(896 + 3) + char(0x10) + good.mid(896 + 4)},
        {"dependentRunWithoutIndependent", good + makeEac3Stream(dependent(), 40) + good},
        {"startsWithDependent", makeEac3Frame(dependent()) + good},
        {"noise", good + QByteArray(5000, '\x0B') + good},
    };
    for (const auto& r : rows) {
        const StreamRun run = runEac3(r.bytes);
        ASSERT_FALSE(run.log.isEmpty()) << r.name;
        EXPECT_TRUE(run.log.last().startsWith("Number of Errors= ")) << r.name;
        EXPECT_TRUE(run.output.startsWith(good.left(896)) || QByteArray(r.name) == "startsWithDependent") << r.name;
    }
}

}  // namespace
