// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG-1 audio: the frame length rule, the analysis figures, ID3 tags around the frames, the 28
// silent Layer II frames, the Layer II CRC and the frame loop's events, on streams built in code.

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "formats/mpa.h"
#include "formats/mpasilence.h"
#include "loop/frameloop.h"
#include "streamfixture.h"
#include "values/timetext.h"

namespace {

const MpegFields layer2{};  // 48 kHz stereo 192 kbit/s, 576-byte frames of 24 ms

Analysis analyse(const QByteArray& bytes)
{
    return analyseBytes(analyseMpa, bytes);
}

QStringList events(const StreamRun& run)
{
    return run.log.mid(1, run.log.size() - 3);
}

QByteArray silentFrame(const Analysis& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.silentFrame.data()),
                      static_cast<qsizetype>(a.silentFrame.size()));
}

// An ID3v2.3 tag of `size` bytes after its header, holding what looks like sync words.
QByteArray id3v2(int size)
{
    QByteArray tag("ID3\x03\x00\x00", 6);
    for (int shift : {21, 14, 7, 0}) tag.append(static_cast<char>((size >> shift) & 0x7F));
    for (int i = 0; i < size; ++i) tag.append(i % 50 == 0 ? '\xFF' : i % 50 == 1 ? '\xFB' : 'a');
    return tag;
}
QByteArray id3v1()
{
    return QByteArray("TAG") + QByteArray(125, 'x');
}

TEST(MpegFrameLength, Rule)
{
    const struct {
        MpegFields fields;
        int length;
        int freeFormatBytes = 0;
    } rows[] = {
        {{2, 1, 10, 1, 0}, 576},   // Layer II 48 kHz 192 kbit/s
        {{2, 1, 8, 0, 0}, 417},    // Layer II 44.1 kHz 128 kbit/s
        {{2, 1, 8, 0, 1}, 418},    // the same with padding
        {{3, 1, 12, 1, 0}, 384},   // Layer I 48 kHz 384 kbit/s
        {{3, 1, 12, 1, 1}, 388},   // a Layer I slot is 4 bytes
        {{1, 1, 9, 0, 0}, 417},    // Layer III 44.1 kHz 128 kbit/s
        {{2, 1, 0, 1, 0}, 0},      // free format
        {{2, 1, 15, 1, 1}, 1},     // forbidden index with padding
        {{0, 1, 10, 1, 0}, 0},     // reserved layer code
        {{2, 1, 14, 3, 0}, 1253},  // reserved sampling code reads as 44.1 kHz
        // ISO/IEC 13818-3 (ID 0) and MPEG-2.5 (the version bits 00): their own rates, and Layer
        // III frames of 576 samples.
        {{1, 1, 4, 0, 0, 0, 0, 1, 2}, 104},  // Layer III 22.05 kHz 32 kbit/s: 72 x 32000 / 22050
        {{1, 1, 4, 0, 1, 0, 0, 1, 2}, 105},  // the same with padding
        {{1, 1, 2, 2, 0, 0, 0, 1, 0}, 144},  // MPEG-2.5 Layer III 8 kHz 16 kbit/s
        {{1, 1, 1, 0, 0, 0, 0, 1, 0}, 52},   // MPEG-2.5 Layer III 11.025 kHz 8 kbit/s
        {{2, 1, 8, 1, 0, 0, 0, 1, 2}, 384},  // Layer II 24 kHz 64 kbit/s: 1152 samples as ever
        {{3, 1, 1, 2, 0, 0, 0, 1, 2}, 96},   // Layer I 16 kHz 32 kbit/s
        // Free format, once the length is known: padding adds a slot.
        {{2, 1, 0, 1, 0}, 500, 500},
        {{2, 1, 0, 1, 1}, 501, 500},
        {{3, 1, 0, 1, 1}, 404, 400},
    };
    for (const auto& r : rows) {
        MpegFields f = r.fields;
        f.freeFormatBytes = r.freeFormatBytes;
        const QByteArray frame = makeMpegFrame(f) + QByteArray(8, '\0');
        EXPECT_EQ(mpaFrameLength(reinterpret_cast<const quint8*>(frame.constData()), r.freeFormatBytes), r.length)
            << r.fields.layerCode << " " << r.fields.bitrateIndex << " " << r.fields.version;
    }
}

// The length read from a header's bytes is the one its fields give, for every header.
TEST(MpegFrameLength, BytesAgreeWithFields)
{
    for (int b1 = 0; b1 < 256; ++b1)
        for (int b2 = 0; b2 < 256; ++b2) {
            const quint8 header[4] = {0xFF, static_cast<quint8>(b1), static_cast<quint8>(b2), 0x44};
            for (const int freeFormatBytes : {0, 500})
                ASSERT_EQ(mpaFrameLength(header, freeFormatBytes),
                          mpaFrameLength(readMpaHeader(header), freeFormatBytes))
                    << b1 << " " << b2 << " " << freeFormatBytes;
        }
}

// ISO/IEC 11172-3 lets Layer II carry a single channel only up to 80 kbit/s (at 32, 48, 56 and 80
// kbit/s) and the other modes only from 64 kbit/s; the low sampling frequencies and the other
// layers take every mode at every rate.
TEST(MpaHeader, ModesAllowedAtEachBitRate)
{
    const struct {
        const char* name;
        MpegFields fields;
        bool allowed;
    } rows[] = {
        {"layer2MonoAt32", {2, 1, 1, 1, 0, 3}, true},     {"layer2StereoAt32", {2, 1, 1, 1, 0, 0}, false},
        {"layer2JointAt56", {2, 1, 3, 1, 0, 1}, false},   {"layer2DualAt64", {2, 1, 4, 1, 0, 2}, true},
        {"layer2MonoAt64", {2, 1, 4, 1, 0, 3}, true},     {"layer2StereoAt80", {2, 1, 5, 1, 0, 0}, false},
        {"layer2MonoAt192", {2, 1, 10, 1, 0, 3}, true},   {"layer2MonoAt224", {2, 1, 11, 1, 0, 3}, false},
        {"layer2StereoAt384", {2, 1, 14, 1, 0, 0}, true}, {"layer3StereoAt32", {1, 1, 1, 1, 0, 0}, true},
        {"layer1StereoAt32", {3, 1, 1, 1, 0, 0}, true},   {"mpeg2Layer2StereoAt8", {2, 1, 1, 1, 0, 0, 0, 1, 2}, true},
    };
    for (const auto& r : rows) {
        const QByteArray frame = makeMpegFrame(r.fields);
        EXPECT_EQ(mpaModeAllowed(readMpaHeader(reinterpret_cast<const quint8*>(frame.constData()))), r.allowed)
            << r.name;
    }
}

// Four frames and zeros up to 10,000,000 bytes: the frames play, the zeros are the remainder.
TEST(MpaAnalysis, WorkedExamples)
{
    const struct {
        const char* name;
        MpegFields fields;
        int frameBytes;
        double frameDuration;
        const char* duration;
    } rows[] = {
        {"layer2at48k", {2, 1, 10, 1}, 576, 24.0, "00:00:00.096"},
        {"layer2at44k", {2, 1, 8, 0}, 417, 1152000.0 / 44100, "00:00:00.104"},
        {"layer1", {3, 1, 12, 1}, 384, 8.0, "00:00:00.032"},
    };
    for (const auto& r : rows) {
        QByteArray bytes = makeMpegStream(r.fields, 4);
        ASSERT_EQ(bytes.size(), 4 * r.frameBytes) << r.name;
        bytes += QByteArray(10000000 - bytes.size(), '\0');
        const Analysis a = analyse(bytes);
        ASSERT_TRUE(a.recognised()) << r.name;
        const StreamInfo& info = a.info;
        EXPECT_EQ(info.bytesPerFrame, r.frameBytes) << r.name;
        EXPECT_NEAR(info.frameDuration, r.frameDuration, 1e-9) << r.name;
        EXPECT_EQ(info.totalFrames, 4) << r.name;
        EXPECT_EQ(info.sizeRemainder, 10000000 - 4 * r.frameBytes) << r.name;
        EXPECT_EQ(info.duration, r.duration) << r.name;
        EXPECT_EQ(info.fileSize, 10000000);
    }
}

// Headers that state no stream: the reserved layer, the forbidden bit rate, the reserved sample
// rate.
TEST(MpaAnalysis, HeadersWithoutALengthStartNoFrame)
{
    const MpegFields rows[] = {{0, 1, 8, 1}, {2, 1, 15, 1}, {2, 1, 8, 3}};
    for (const MpegFields& f : rows) {
        EXPECT_FALSE(analyse(makeMpegStream(f, 4)).recognised()) << f.layerCode << " " << f.bitrateIndex;
    }
}

TEST(MpaAnalysis, HeaderTexts)
{
    MpegFields f = layer2;
    f.layerCode = 1;
    f.protection = 0;
    f.mode = 3;
    f.bitrateIndex = 9;
    StreamInfo info = analyse(makeMpegStream(f, 3)).info;
    EXPECT_EQ(info.fileType, "mpeg 1 layer 3");
    EXPECT_EQ(info.layer, 3);
    EXPECT_EQ(info.crcPresent, 1);
    EXPECT_EQ(info.channelsMode, "Single Channel (Mono)");
    EXPECT_EQ(info.mpegModeCode, 3);
    EXPECT_EQ(info.lfe, "LFE: Not present");
}

TEST(MpaAnalysis, Id3TagsAreSteppedOver)
{
    const QByteArray frames = makeMpegStream(layer2, 10);
    const QByteArray leading = id3v2(3000);
    const Analysis a = analyse(leading + frames + id3v1());
    const StreamInfo& info = a.info;
    EXPECT_EQ(info.fileSize, leading.size() + frames.size() + 128);
    EXPECT_EQ(info.totalFrames, 10);
    EXPECT_EQ(info.sizeRemainder, 0);
    EXPECT_EQ(info.duration, "00:00:00.240");
    EXPECT_EQ(info.bitrate, 192);

    // A tag whose size runs past the file is no tag: its false sync words start no frames, and
    // the frames after it are found.
    const QByteArray broken = id3v2(100000).left(2000);
    const StreamInfo afterBroken = analyse(broken + frames).info;
    EXPECT_EQ(afterBroken.bitrate, 192);
    EXPECT_EQ(afterBroken.totalFrames, 10);
    EXPECT_EQ(afterBroken.sizeRemainder, 2000);
}

TEST(MpaAnalysis, FindsNoFrame)
{
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray(500, 'x'), QByteArray("xyz\xFF", 4), id3v2(100) + id3v1()}) {
        EXPECT_FALSE(analyse(bytes).recognised()) << bytes.size();
    }
}

// The 28 silent frames: 3 x bit rate bytes, the header of their rate and layout, a CRC word that
// the processor's check accepts; the 32 kbit/s single-channel one as first made.
TEST(MpaSilence, TheTwentyEightFrames)
{
    const int rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    for (int index = 0; index < 14; ++index) {
        for (const bool single : {true, false}) {
            const quint8* f = mpaSilentFrame(rates[index], single);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(mpaFrameLength(f), 3 * rates[index]);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(f), 4),
                      QByteArray("\xFF\xFC", 2) + char(((index + 1) << 4) | 0x04) + char(single ? 0xC0 : 0x00));
            EXPECT_EQ((f[4] << 8) | f[5], layer2Crc(f, 3 * rates[index])) << rates[index] << single;
        }
    }
    const quint8* first = mpaSilentFrame(32, true);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first), 12),
              QByteArray("\xFF\xFC\x14\xC0\x24\xEC\x11\x49\xA2\x6A\xAA\xBE", 12));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(first) + 92, 4), QByteArray("\xE6\xB4\x00\x00", 4));
    EXPECT_EQ(mpaSilentFrame(8, true), nullptr);
    EXPECT_EQ(mpaSilentFrame(144, false), nullptr);
}

// The built-in frame where its header is the stream's, a built one of the nominal length (the
// padding bit cleared) for other streams, the first frame where none can be built.
TEST(MpaAnalysis, SilentFrameChoice)
{
    enum Silence { BuiltIn, Built, FirstFrame };
    const struct {
        const char* name;
        MpegFields fields;
        Silence silence;
        int nominalLength;
    } rows[] = {
        {"protectedSingle48k", {2, 0, 4, 1, 0, 3}, BuiltIn, 192},
        {"protectedStereo48k", {2, 0, 10, 1, 0, 0}, BuiltIn, 576},
        {"unprotectedStereo48k", {2, 1, 10, 1, 0, 0}, Built, 576},
        {"jointStereo48k", {2, 0, 8, 1, 0, 1, 2}, Built, 384},
        {"paddedAt44k", {2, 1, 10, 0, 1, 0}, Built, 626},
        {"layer1", {3, 0, 12, 1, 0, 2}, Built, 384},
        {"layer3", {1, 1, 9, 1, 0, 0}, Built, 384},
        {"freeFormat", {2, 1, 0, 1, 0, 0, 0, 1, 3, 600}, FirstFrame, 0},
        {"mpeg2Layer2", {2, 0, 8, 1, 0, 0, 0, 1, 2}, Built, 384},
    };
    for (const auto& r : rows) {
        const QByteArray stream = makeMpegStream(r.fields, 3);
        const Analysis a = analyse(stream);
        EXPECT_EQ(a.silenceRepeatsFirstFrame, r.silence == FirstFrame) << r.name;
        const QByteArray silence = silentFrame(a);
        if (r.silence == FirstFrame) {
            EXPECT_EQ(silence, stream.left(silence.size())) << r.name;
            continue;
        }
        QByteArray header = stream.left(4);
        header[2] = static_cast<char>(header[2] & ~0x02);  // padding_bit
        EXPECT_EQ(silence.left(4), header) << r.name;
        EXPECT_EQ(silence.size(), r.nominalLength) << r.name;
        const quint8* image = mpaSilentFrame(r.nominalLength / 3, r.fields.mode == 3);
        EXPECT_EQ(image != nullptr && silence == QByteArray(reinterpret_cast<const char*>(image), r.nominalLength),
                  r.silence == BuiltIn)
            << r.name;
    }
}

// Two allocation fields per subband below the joint-stereo bound, one for both channels above.
TEST(Layer2Crc, JointStereoReadsOneFieldAboveTheBound)
{
    MpegFields joint = layer2;
    joint.protection = 0;
    joint.mode = 1;
    for (int modeExtension = 0; modeExtension < 4; ++modeExtension) {
        joint.modeExtension = modeExtension;
        const QByteArray input = makeMpegStream(joint, 5);
        const StreamRun run = runMpa(input, {CrcMode::Silenced});
        EXPECT_EQ(run.output, input) << modeExtension;
        EXPECT_EQ(run.log.last(), "Number of Errors= 0");
    }
}

TEST(MpaFrameLoop, CrcModesOnADamagedProtectedFrame)
{
    MpegFields protectedStereo = layer2;
    protectedStereo.protection = 0;
    const QByteArray input = makeMpegStream(protectedStereo, 5);
    QByteArray damaged = input;
    damaged[2 * 576 + 7] = static_cast<char>(damaged[2 * 576 + 7] ^ 0x20);  // an allocation field
    for (const CrcMode mode : {CrcMode::Ignored, CrcMode::Fixed, CrcMode::Silenced, CrcMode::Skipped}) {
        const StreamRun run = runMpa(damaged, {mode});
        const QStringList lines = events(run);
        ASSERT_EQ(lines.size(), 1) << crcModeText(mode);
        EXPECT_TRUE(lines[0].startsWith(
            QStringLiteral("Time 00:00:00.048; Frame#= 3.  Crc error %1: read = ").arg(crcModeText(mode))))
            << lines[0];
        QByteArray frame = damaged.mid(2 * 576, 576);
        if (mode == CrcMode::Fixed) {
            const QByteArray padded = frame + QByteArray(16, '\0');
            const quint16 crc = layer2Crc(reinterpret_cast<const quint8*>(padded.constData()), 576);
            frame[4] = static_cast<char>(crc >> 8);
            frame[5] = static_cast<char>(crc & 0xFF);
        }
        if (mode == CrcMode::Silenced) frame = silentFrame(run.analysis);
        if (mode == CrcMode::Skipped) frame.clear();
        EXPECT_EQ(run.output, damaged.left(2 * 576) + frame + damaged.mid(3 * 576)) << crcModeText(mode);
    }
}

TEST(MpaFrameLoop, TagsAreCopiedAroundTheFrames)
{
    const QByteArray frames = makeMpegStream(layer2, 20);
    const QByteArray leading = id3v2(5000);
    const QByteArray input = leading + frames + id3v1();
    StreamRun run = runMpa(input, {CrcMode::Silenced, 48});
    EXPECT_EQ(run.output, leading + silentFrame(run.analysis).repeated(2) + frames + id3v1());
    EXPECT_EQ(run.log,
              QStringList({"====== PROCESSING LOG ======================", "ID3v2 tag of 5010 bytes copied.",
                           "ID3v1 tag of 128 bytes copied.", "Number of written frames = 22", "Number of Errors= 0"}));
    // A negative delay seeks from the first frame, not from the start of the file.
    run = runMpa(input, {CrcMode::Silenced, -72});
    EXPECT_EQ(run.output, leading + frames.mid(3 * 576) + id3v1());
    EXPECT_EQ(run.log.last(), "Number of Errors= 0");
}

TEST(MpaFrameLoop, VariableBitRateAndLayerI)
{
    MpegFields a = layer2, b = layer2;
    a.layerCode = b.layerCode = 1;
    a.bitrateIndex = 9;
    b.bitrateIndex = 11;
    const QByteArray vbr = makeMpegStream(a, 2) + makeMpegStream(b, 2) + makeMpegStream(a, 1);
    StreamRun run = runMpa(vbr);
    EXPECT_EQ(run.output, vbr);
    EXPECT_EQ(
        events(run),
        QStringList({"Time 00:00:00.048; Frame#= 3. Some basic parameters changed between Frame #1 and this frame",
                     "Time 00:00:00.096; Frame#= 5. Some basic parameters changed between Frame #3 and this frame"}));

    // Layer I at 48 kHz and 384 kbit/s: 384-byte frames of 8 ms.
    MpegFields one = layer2;
    one.layerCode = 3;
    one.bitrateIndex = 12;
    const QByteArray layerI = makeMpegStream(one, 50);
    run = runMpa(layerI, {CrcMode::Ignored, 24});
    EXPECT_EQ(run.info.frameDuration, 8.0);
    EXPECT_EQ(run.output, silentFrame(run.analysis).repeated(3) + layerI);
    EXPECT_NE(silentFrame(run.analysis), layerI.left(384));
}

TEST(MpaFrameLoop, LeadingBytesAndShortEnds)
{
    const QByteArray frames = makeMpegStream(layer2, 4);
    // Two leading bytes: frame 1 is unsynchronized and the search from two bytes in finds it.
    StreamRun run = runMpa(QByteArray("ab") + frames);
    EXPECT_EQ(run.output, frames);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.000; Frame#= 1. Unsynchronized frame...SKIPPED  2 bytes. Found "
                                        "new synch word"}));
    // A last frame cut short, then three stray bytes.
    run = runMpa(frames + frames.left(300));
    EXPECT_EQ(run.output, frames);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.096; Frame#= 5. Uncomplete frame...SKIPPED"}));
    run = runMpa(frames + "xyz");
    EXPECT_EQ(run.output, frames);
    EXPECT_TRUE(events(run).isEmpty());
}

TEST(MpaFrameLoop, DamagedStreamsNeverHang)
{
    const QByteArray good = makeMpegStream(layer2, 3);
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"freeFormat", good + makeMpegStream({2, 1, 0, 1}, 5) + good},
        {"forbiddenIndex", good + makeMpegStream({2, 1, 15, 1}, 5) + good},
        {"reservedLayer", good + makeMpegStream({0, 1, 10, 1}, 5) + good},
        {"reservedSampling", good + makeMpegStream({2, 1, 10, 3}, 5) + good},
        {"syncNoise", good + QByteArray(3000, '\xFF') + good},
    };
    for (const auto& r : rows) {
        const StreamRun run = runMpa(r.bytes);
        ASSERT_FALSE(run.log.isEmpty()) << r.name;
        EXPECT_TRUE(run.log.last().startsWith("Number of Errors= ")) << r.name;
        EXPECT_TRUE(run.output.startsWith(good)) << r.name;
    }
}

}  // namespace

namespace {

// ISO/IEC 13818-3 and MPEG-2.5: the rates of each version, 576-sample Layer III frames; a start
// delay is whole frames of the stream's own duration, and a negative one seeks by its frame length.
TEST(MpaAnalysis, LowSamplingFrequencies)
{
    const struct {
        const char* name;
        MpegFields fields;
        const char* fileType;
        int sampleRate, bitrate;
        double bytesPerFrame, frameDuration;
    } rows[] = {
        {"mpeg2Layer3",
         {1, 1, 4, 0, 0, 0, 0, 1, 2},
         "mpeg 2 layer 3",
         22050,
         32,
         32 * 72000.0 / 22050,
         576000.0 / 22050},
        {"mpeg2Layer3At16k", {1, 1, 14, 2, 0, 3, 0, 1, 2}, "mpeg 2 layer 3", 16000, 160, 720.0, 36.0},
        {"mpeg25Layer3", {1, 1, 2, 2, 0, 3, 0, 1, 0}, "mpeg 2.5 layer 3", 8000, 16, 144.0, 72.0},
        {"mpeg25Layer3At12k", {1, 1, 8, 1, 0, 1, 0, 1, 0}, "mpeg 2.5 layer 3", 12000, 64, 384.0, 48.0},
        {"mpeg2Layer2", {2, 0, 8, 1, 0, 0, 0, 1, 2}, "mpeg 2 layer 2", 24000, 64, 384.0, 48.0},
        {"mpeg2Layer1", {3, 1, 1, 2, 0, 0, 0, 1, 2}, "mpeg 2 layer 1", 16000, 32, 96.0, 24.0},
    };
    for (const auto& r : rows) {
        const QByteArray input = makeMpegStream(r.fields, 40);
        const int length = static_cast<int>(r.bytesPerFrame);
        ASSERT_EQ(input.size(), 40 * length) << r.name;
        const StreamInfo info = analyse(input).info;
        EXPECT_EQ(info.fileType, r.fileType) << r.name;
        EXPECT_EQ(info.sampleRate, r.sampleRate) << r.name;
        EXPECT_EQ(info.bitrate, r.bitrate) << r.name;
        EXPECT_DOUBLE_EQ(info.bytesPerFrame, length) << r.name;  // the frames' own length, unpadded
        EXPECT_NEAR(info.frameDuration, r.frameDuration, 1e-9) << r.name;
        EXPECT_EQ(info.crcPresent, r.fields.protection == 0 ? 1 : 0) << r.name;

        // Three frames of delay: three silent frames built for these streams, of their length.
        StreamRun run = runMpa(input, {CrcMode::Silenced, 3 * r.frameDuration});
        EXPECT_FALSE(run.analysis.silenceRepeatsFirstFrame) << r.name;
        ASSERT_EQ(static_cast<int>(run.analysis.silentFrame.size()), length) << r.name;
        EXPECT_EQ(run.output, silentFrame(run.analysis).repeated(3) + input) << r.name;
        EXPECT_EQ(events(run), QStringList()) << r.name << run.log.join('\n');
        if (length != r.bytesPerFrame) continue;  // a seek by a fractional length lands inside a frame
        run = runMpa(input, {CrcMode::Silenced, -5 * r.frameDuration});
        EXPECT_EQ(run.output, input.mid(5 * length)) << r.name;
        EXPECT_EQ(run.log.last(), "Number of Errors= 0") << r.name;
    }
}

// A stream that changes its version changes its sample rate: a parameter change like any other.
TEST(MpaFrameLoop, VersionChange)
{
    const MpegFields mpeg1{2, 1, 8, 1};                 // 48 kHz 128 kbit/s: 384 bytes
    const MpegFields mpeg2{2, 1, 8, 1, 0, 0, 0, 1, 2};  // 24 kHz 64 kbit/s: 384 bytes
    // Four frames of each: a stream is confirmed by the frames that follow its first.
    const QByteArray input = makeMpegStream(mpeg1, 4) + makeMpegStream(mpeg2, 4);
    const StreamRun run = runMpa(input);
    EXPECT_EQ(run.output, input);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.096; Frame#= 5. Some basic parameters changed between "
                                        "Frame #1 and this frame"}));
}

// MPEG-2.5 keeps 11 sync bits: 0xFF 0xE2 in other data is no frame unless the next frame follows it.
TEST(MpaAnalysis, Mpeg25SyncIsConfirmed)
{
    const MpegFields mpeg25{1, 1, 2, 2, 0, 3, 0, 1, 0};  // 8 kHz 16 kbit/s mono: 144 bytes
    const QByteArray frames = makeMpegStream(mpeg25, 10);
    const QByteArray junk = QByteArray("ab\xFF\xE2\x20\x00xyz\xFF\xE3", 11);
    Analysis a = analyse(junk + frames);
    EXPECT_EQ(a.info.fileType, "mpeg 2.5 layer 3");
    EXPECT_EQ(a.info.sampleRate, 8000);
    // The same junk before an MPEG-1 stream changes nothing.
    a = analyse(junk + makeMpegStream(layer2, 3));
    EXPECT_EQ(a.info.fileType, "mpeg 1 layer 2");
    EXPECT_EQ(a.info.bitrate, 192);

    // The loop resynchronises on the 11-bit sync word of such a stream.
    const StreamRun run = runMpa(frames.left(5 * 144) + "garbage!" + frames.mid(5 * 144));
    EXPECT_EQ(run.output, frames);
    EXPECT_EQ(events(run), QStringList({"Time 00:00:00.360; Frame#= 6. Unsynchronized frame...SKIPPED  8 bytes. "
                                        "Found new synch word"}));
}

// Free format: the length is the distance between the first two frames of the same header, less
// the padding; the figures follow from it.
TEST(MpaAnalysis, FreeFormat)
{
    MpegFields free{2, 1, 0, 1};  // Layer II 48 kHz, frames of 600 bytes: 200 kbit/s
    free.freeFormatBytes = 600;
    QByteArray input;
    for (int i = 0; i < 20; ++i) {
        free.padding = i % 3 == 0 ? 1 : 0;
        free.seed = static_cast<quint32>(i + 1);
        input += makeMpegFrame(free);
    }
    ASSERT_EQ(input.size(), 20 * 600 + 7);
    const Analysis a = analyse(input);
    ASSERT_TRUE(a.recognised()) << a.refusal;
    EXPECT_EQ(a.info.bitrate, 200);
    // The walk's averages: the padding bytes count.
    EXPECT_DOUBLE_EQ(a.info.bytesPerFrame, (20 * 600 + 7) / 20.0);
    EXPECT_DOUBLE_EQ(a.info.actualRate, (20 * 600 + 7) / 20.0 * 8 * 48000 / 1152000);
    EXPECT_DOUBLE_EQ(a.info.frameDuration, 24.0);
    EXPECT_EQ(a.info.totalFrames, 20);
    EXPECT_EQ(a.info.duration, "00:00:00.480");
    EXPECT_EQ(silentFrame(a), input.left(601));  // the first frame, padded

    StreamRun run = runMpa(input, {CrcMode::Ignored, 48});
    EXPECT_EQ(run.output, input.left(601).repeated(2) + input);
    // No silent frame is built for free format: the log says the first frame stands in.
    EXPECT_EQ(events(run), QStringList({noSilentFrameNote()}));

    // A Layer I stream counts in 4-byte layerIStream; its rate need not be a whole kbit/s.
    MpegFields layerI{3, 1, 0, 0};  // 44.1 kHz
    layerI.freeFormatBytes = 420;
    const QByteArray layerIStream = makeMpegStream(layerI, 5);
    const StreamInfo info = analyse(layerIStream).info;
    EXPECT_DOUBLE_EQ(info.actualRate, 420 * 44100 / 48000.0);
    EXPECT_EQ(info.bitrate, 386);
    EXPECT_EQ(runMpa(layerIStream).output, layerIStream);

    // No second frame of the same header, or none that a third confirms: refused with the reason.
    for (const QByteArray& bytes : {input.left(601), input.left(601 + 600) + QByteArray(500, 'x')}) {
        const Analysis refused = analyse(bytes);
        EXPECT_FALSE(refused.recognised());
        EXPECT_TRUE(refused.refusal.contains("free-format")) << refused.refusal;
    }
}

// An APEv2 tag before the ID3v1 tag (or last) is copied with it, after the frames.
TEST(MpaFrameLoop, ApeTagBeforeId3v1)
{
    const QByteArray frames = makeMpegStream(layer2, 10);
    // Header and footer: "APETAGEX", version 2000, size of items and footer, 1 item, flags (the
    // header flag in both, "this is the header" in the header), 8 reserved bytes.
    const auto apeBlock = [](bool header) {
        QByteArray b("APETAGEX\xD0\x07\x00\x00", 12);
        b += QByteArray("\x33\x00\x00\x00\x01\x00\x00\x00", 8);
        b += QByteArray("\x00\x00\x00", 3) + char(header ? 0xA0 : 0x80) + QByteArray(8, '\0');
        return b;
    };
    // One item: value size, flags, key "Title", a zero, a value that looks like a frame header.
    const QByteArray item = QByteArray("\x05\x00\x00\x00\x00\x00\x00\x00Title\0\xFF\xFB\x90\x00\x78", 19);
    ASSERT_EQ(item.size(), 19);
    const QByteArray ape = apeBlock(true) + item + apeBlock(false);
    for (const QByteArray& tail : {ape + id3v1(), ape}) {
        const StreamRun run = runMpa(frames + tail, {CrcMode::Ignored, 48});
        EXPECT_EQ(run.info.totalFrames, 10);
        EXPECT_EQ(run.output, silentFrame(run.analysis).repeated(2) + frames + tail);
        EXPECT_TRUE(run.log.contains("APEv2 tag of 83 bytes copied.")) << run.log.join('\n');
        EXPECT_EQ(run.log.contains("ID3v1 tag of 128 bytes copied."), tail.endsWith(id3v1()));
        EXPECT_EQ(run.log.last(), "Number of Errors= 0");
    }
}

}  // namespace
