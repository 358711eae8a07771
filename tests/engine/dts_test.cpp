// SPDX-License-Identifier: GPL-3.0-or-later
// DTS: the analysis figures and the silent frame it picks, DTS-HD frames (a core frame with the
// extension substream after it) and the frame loop's events, on streams built in code.

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "formats/dts.h"
#include "formats/dtssilence.h"
#include "streamfixture.h"
#include "values/timetext.h"

namespace {

const DtsFields core{};  // 1024-byte 48 kHz frames of 512 samples at table rate 768

Analysis analyse(const QByteArray& bytes)
{
    return analyseBytes(analyseDts, bytes);
}

QByteArray silentFrame(const Analysis& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.silentFrame.data()),
                      static_cast<qsizetype>(a.silentFrame.size()));
}

// The silent frame built for a stream of these frames.
QByteArray builtSilence(const QByteArray& stream)
{
    const std::vector<quint8> f = buildDtsSilentFrame(
        readDtsHeader(reinterpret_cast<const quint8*>(stream.constData()), static_cast<size_t>(stream.size())));
    return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()));
}

QStringList events(const StreamRun& run)
{
    return run.log.mid(1, run.log.size() - 3);
}

QByteArray bytesOf(const std::array<quint8, 1006>& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), 1006);
}
QByteArray bytesOf(const std::array<quint8, 2013>& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), 2013);
}

// A stream of built-in silent frames gives the figures of 1006- and 2013-byte 48 kHz frames.
TEST(DtsAnalysis, TheTwoFullRates)
{
    for (const QByteArray& frame : {bytesOf(dtsSilenceFrame768), bytesOf(dtsSilenceFrame1536)}) {
        const QByteArray stream = frame.repeated(300);
        const Analysis a = analyse(stream);
        const StreamInfo& info = a.info;
        const bool full = frame.size() == 2013;
        EXPECT_EQ(info.fileType, "dts");
        EXPECT_EQ(info.bitrate, full ? 1536 : 768);
        EXPECT_EQ(info.actualRate, full ? 1509.75 : 754.5);
        EXPECT_EQ(info.framesPerSecond, 93.75);
        EXPECT_DOUBLE_EQ(info.frameDuration, 32.0 / 3.0);
        EXPECT_EQ(info.sampleRate, 48000);
        EXPECT_EQ(info.totalFrames, 300);
        EXPECT_EQ(info.duration,
                  timeText(static_cast<qint64>(static_cast<double>(stream.size()) / (info.actualRate * 0.125))));
        EXPECT_EQ(info.channelsMode, "C+L+R+SL+SR");
        EXPECT_EQ(info.lfe, "LFE: Present");
        EXPECT_EQ(info.crcPresent, 0);
        EXPECT_EQ(silentFrame(a), frame);
    }
}

TEST(DtsAnalysis, TimingFromTheHeader)
{
    const struct {
        const char* name;
        int bytes, nblks, sfreq, rate;
        qint32 sampleRate, bitrate;
        double frameDuration, actualRate;
        bool builtSilence;  // else the first frame stands in
    } rows[] = {
        // ffmpeg writes 1536 kbit/s as 2048-byte frames: still 512 samples, 10.667 ms.
        {"ffmpeg1536", 2048, 15, 13, 24, 48000, 1536, 32.0 / 3, 1536.0, true},
        {"at44k", 1116, 15, 8, 15, 44100, 768, 512000.0 / 44100, 1116 * 8 * 44100.0 / 512 / 1000, true},
        {"rate1411", 1882, 15, 13, 22, 48000, 1411, 32.0 / 3, 1411.5, true},
        {"blocks256", 512, 7, 13, 15, 48000, 768, 16.0 / 3, 768.0, true},
        {"openRate", 1000, 15, 13, 29, 48000, 0, 32.0 / 3, 750.0, true},
    };
    for (const auto& r : rows) {
        DtsFields f = core;
        f.bytes = r.bytes;
        f.nblks = r.nblks;
        f.sfreq = r.sfreq;
        f.rate = r.rate;
        const QByteArray stream = makeDtsStream(f, 50);
        const Analysis a = analyse(stream);
        ASSERT_TRUE(a.recognised()) << r.name;
        const StreamInfo& info = a.info;
        EXPECT_EQ(info.sampleRate, r.sampleRate) << r.name;
        EXPECT_EQ(info.bitrate, r.bitrate) << r.name;
        EXPECT_DOUBLE_EQ(info.frameDuration, r.frameDuration) << r.name;
        EXPECT_DOUBLE_EQ(info.actualRate, r.actualRate) << r.name;
        EXPECT_EQ(info.fscod, r.sfreq) << r.name;
        EXPECT_EQ(info.duration, timeText(static_cast<qint64>(50 * r.frameDuration + 1e-6))) << r.name;
        EXPECT_EQ(silentFrame(a), r.builtSilence ? builtSilence(stream) : stream.left(r.bytes)) << r.name;
        EXPECT_EQ(silentFrame(a).size(), r.bytes) << r.name;
        EXPECT_EQ(a.silenceRepeatsFirstFrame, !r.builtSilence) << r.name;
    }
}

// Where no frame can be built, the first core frame stands in, and the log says so first.
TEST(DtsAnalysis, FirstFrameStandsInForSilenceWithANote)
{
    const QString note = QStringLiteral(
        "Note: no silent frame could be built for this stream; its first frame is repeated in its place.");
    const DtsFields userDefined{1024, 15, 20, 13, 15, 0};
    const QByteArray input = makeDtsStream(userDefined, 50);
    StreamRun run = runDts(input, {CrcMode::Ignored, 40});
    EXPECT_TRUE(run.analysis.silenceRepeatsFirstFrame);
    EXPECT_EQ(run.output, input.left(1024).repeated(4) + input);
    EXPECT_EQ(run.log.mid(0, 2), QStringList({"====== PROCESSING LOG ======================", note}));

    // With DTS-HD extensions both notes: the core of the first frame stands in, without its extension.
    QByteArray hd;
    for (quint32 i = 0; i < 50; ++i) hd += makeDtsFrame(userDefined) + makeDtsExtension(600, false, i);
    run = runDts(hd, {CrcMode::Ignored, 40});
    EXPECT_EQ(run.output, hd.left(1024).repeated(4) + hd);
    ASSERT_GE(run.log.size(), 3);
    EXPECT_EQ(run.log[1], note);
    EXPECT_TRUE(run.log[2].startsWith("Note: the stream carries DTS-HD extension substreams")) << run.log[2];

    // A stream that gets a built frame carries no note.
    run = runDts(makeDtsStream(DtsFields{}, 50), {CrcMode::Ignored, 40});
    EXPECT_FALSE(run.analysis.silenceRepeatsFirstFrame);
    EXPECT_FALSE(run.log.contains(note));
}

// A core header that ETSI TS 102 114 does not allow starts no frame: an invalid SFREQ, fewer than
// 6 blocks, a frame shorter than 96 bytes.
TEST(DtsAnalysis, ImplausibleCoreHeadersStartNoFrame)
{
    const struct {
        const char* name;
        int bytes, nblks, sfreq;
    } rows[] = {{"sfreq0", 1006, 15, 0}, {"sfreq4", 1006, 15, 4}, {"fourBlocks", 1006, 4, 13}, {"bytes95", 95, 15, 13}};
    for (const auto& r : rows) {
        DtsFields f = core;
        f.bytes = r.bytes;
        f.nblks = r.nblks;
        f.sfreq = r.sfreq;
        EXPECT_FALSE(analyse(makeDtsStream(f, 10)).recognised()) << r.name;
    }
}

TEST(DtsAnalysis, ChannelAndLfeTexts)
{
    const struct {
        int amode, lff;
        const char* channels;
        const char* lfe;
    } rows[] = {{9, 2, "C+L+R+SL+SR", "LFE: Present"},
                {4, 1, "LT + RT ", "LFE: Present"},
                {2, 0, "L+R (Stereo)", "LFE: Not present"},
                {20, 0, "User defined", "LFE: Not present"}};
    for (const auto& r : rows) {
        DtsFields f = core;
        f.amode = r.amode;
        f.lff = r.lff;
        const Analysis a = analyse(makeDtsStream(f, 2));
        const StreamInfo& info = a.info;
        EXPECT_EQ(info.channelsMode, r.channels);
        EXPECT_EQ(info.lfe, r.lfe);
    }
}

TEST(DtsAnalysis, GarbageInFrontAndNoStream)
{
    const Analysis a = analyse(QByteArray("\x7F\xFE\x80", 3) + makeDtsStream(core, 4));
    const StreamInfo& info = a.info;
    EXPECT_EQ(info.fileSize, 3 + 4 * 1024);
    EXPECT_EQ(info.totalFrames, 4);
    EXPECT_EQ(info.sizeRemainder, 3);
    for (const QByteArray& bytes : {QByteArray(), QByteArray(3000, '\x7F'), QByteArray("\x7F\xFE\x80", 3)}) {
        EXPECT_FALSE(analyse(bytes).recognised());
    }
}

TEST(DtsFrameLoop, DelayCutAndParameterChange)
{
    const QByteArray input = makeDtsStream(core, 200);
    // 40 ms: 4 frames of 10.667 ms.
    StreamRun run = runDts(input, {CrcMode::Silenced, 40});
    EXPECT_EQ(run.output, builtSilence(input).repeated(4) + input);
    EXPECT_TRUE(events(run).isEmpty());

    RunSettings cut;
    cut.cutStart = 1000;
    cut.cutEnd = 1500;
    run = runDts(input, cut);
    EXPECT_EQ(run.target.startFrame, 94);
    EXPECT_EQ(run.output, input.mid(94 * 1024, (run.target.endFrame - 94 + 1) * 1024));

    DtsFields other = core;
    other.rate = 24;
    const QByteArray changed = makeDtsStream(core, 3) + makeDtsStream(other, 2) + makeDtsStream(core, 1);
    run = runDts(changed);
    EXPECT_EQ(run.output, changed);
    EXPECT_EQ(
        events(run),
        QStringList({"Time 00:00:00.032; Frame#= 4. Some basic parameters changed between Frame #1 and this frame",
                     "Time 00:00:00.053; Frame#= 6. Some basic parameters changed between Frame #4 and this frame"}));
}

// The search always starts four bytes into the previous frame: garbage after a frame is skipped,
// and a sync pattern inside the previous frame is found first.
TEST(DtsFrameLoop, ResynchronisationFromInsideThePreviousFrame)
{
    const QByteArray input = makeDtsStream(core, 4);
    const QByteArray gap = input.left(2048) + QByteArray(7, '\x55') + input.mid(2048);
    StreamRun run = runDts(gap);
    EXPECT_EQ(run.output, input);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.021; Frame#= 3. Unsynchronized frame...SKIPPED  7 bytes. "
                                        "Found new synch word"}));

    // A sync pattern inside the previous frame that starts no frame is passed over...
    QByteArray falseSync = gap;
    falseSync.replace(1024 + 100, 4, QByteArray("\x7F\xFE\x80\x01", 4));
    run = runDts(falseSync);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.021; Frame#= 3. Unsynchronized frame...SKIPPED  7 bytes. "
                                        "Found new synch word"}));

    // ...and a frame that starts there is found: the frame before was cut short.
    const QByteArray cutShort = input.left(1024) + input.mid(1024, 300) + input.mid(2048);
    run = runDts(cutShort);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.021; Frame#= 3. Unsynchronized frame...REWINDED 724 bytes. "
                                        "Found new synch word"}));
    EXPECT_EQ(run.output, cutShort.left(2048) + input.mid(2048));
}

TEST(DtsFrameLoop, NoCrcIsEverChecked)
{
    DtsFields withCrc = core;
    withCrc.cpf = 1;
    const QByteArray input = makeDtsStream(withCrc, 5);
    for (const CrcMode mode : {CrcMode::Fixed, CrcMode::Skipped}) {
        const StreamRun run = runDts(input, {mode});
        EXPECT_EQ(run.info.crcPresent, 1);
        EXPECT_EQ(run.output, input);
        EXPECT_TRUE(events(run).isEmpty());
    }
}

// DTS-HD: every core frame with its extension substream is one frame.
TEST(DtsHd, CoreAndExtensionTravelTogether)
{
    QByteArray input;
    for (quint32 i = 0; i < 200; ++i) input += makeDtsFrame(core) + makeDtsExtension(2000, i % 3 == 0, i);
    const Analysis a = analyse(input);
    const StreamInfo& info = a.info;
    EXPECT_EQ(info.extensionSubstream, 1);
    EXPECT_EQ(info.bytesPerFrame, 1024 + 2000);
    EXPECT_EQ(info.frameDuration, 32.0 / 3);
    EXPECT_EQ(silentFrame(a), builtSilence(input));  // core only

    StreamRun run = runDts(input, {CrcMode::Ignored, 40});
    EXPECT_EQ(run.output, builtSilence(input).repeated(4) + input);
    EXPECT_EQ(run.log.mid(0, 2), QStringList({"====== PROCESSING LOG ======================",
                                              "Note: the stream carries DTS-HD extension substreams; the silent "
                                              "frames written for delays and in their place are DTS core frames "
                                              "without one."}));
    EXPECT_EQ(run.log.last(), "Number of Errors= 0");

    run = runDts(input, {CrcMode::Ignored, -32});  // three whole frames dropped
    EXPECT_EQ(run.output, input.mid(3 * (1024 + 2000)));
    EXPECT_EQ(run.log.last(), "Number of Errors= 0");

    // Extensions of another size are read by their own header.
    const QByteArray mixed =
        makeDtsFrame(core) + makeDtsExtension(2000) + makeDtsFrame(core) + makeDtsExtension(5000, true);
    run = runDts(mixed);
    EXPECT_EQ(run.output, mixed);
    EXPECT_EQ(run.log.last(), "Number of Errors= 0");
}

TEST(DtsFrameLoop, DamagedStreamsNeverHang)
{
    const QByteArray good = makeDtsStream(core, 3);
    DtsFields tiny = core;
    tiny.bytes = 6;
    const QByteArray pastTheFile = makeDtsFrame(core) + makeDtsExtension(60000).left(500);
    QByteArray pastTheBuffer = makeDtsFrame(core) + makeDtsExtension(200);
    pastTheBuffer[1024 + 8] = '\xFF';  // a substream size beyond 64 KiB: no extension
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"sizeBelowTheHeader", good + makeDtsFrame(tiny).left(8) + good},
        {"extensionPastTheFile", good + pastTheFile},
        {"extensionPastTheBuffer", good + pastTheBuffer + good},
        {"rateCodes29to31", good + makeDtsStream(
                                       [] {
                                           DtsFields f = core;
                                           f.rate = 31;
                                           return f;
                                       }(),
                                       3)},
        {"noise", good + QByteArray(5000, '\x7F') + good},
    };
    for (const auto& r : rows) {
        const StreamRun run = runDts(r.bytes);
        ASSERT_FALSE(run.log.isEmpty()) << r.name;
        EXPECT_TRUE(run.log.last().startsWith("Number of Errors= ")) << r.name;
        EXPECT_TRUE(run.output.startsWith(good)) << r.name;
    }
}

}  // namespace
