// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "../qstringprinter.h"
#include "formats/ac3.h"
#include "formats/ac3header.h"
#include "formats/ac3silence.h"
#include "streamfixture.h"
#include "values/crc.h"

namespace {

Analysis analyse(const QByteArray& bytes)
{
    return analyseBytes(analyseAc3, bytes);
}

TEST(Ac3Analysis, Surround448kFigures)
{
    const Ac3Fields fields{0, 30, 0, 7, 1, 1};
    const QByteArray stream = makeAc3Stream(fields, 100);
    ASSERT_EQ(stream.size(), 179200);
    const Analysis a = analyse(stream);
    ASSERT_TRUE(a.recognised());
    EXPECT_EQ(a.info.fileType, QStringLiteral("ac3"));
    EXPECT_EQ(a.info.bitrate, 448);
    EXPECT_EQ(a.info.actualRate, 448.0);
    EXPECT_EQ(a.info.bytesPerFrame, 1792.0);
    EXPECT_EQ(a.info.totalFrames, 100);
    EXPECT_EQ(a.info.sizeRemainder, 0);
    EXPECT_EQ(a.info.framesPerSecond, 31.25);
    EXPECT_EQ(a.info.frameDuration, 32.0);
    EXPECT_EQ(a.info.duration, QStringLiteral("00:00:03.200"));
    EXPECT_EQ(a.info.channelsMode, QStringLiteral("3/2: L+C+R+SL+SR"));
    EXPECT_EQ(a.info.lfe, QStringLiteral("LFE: Present"));
    EXPECT_EQ(a.info.sampleRate, 48000);
    EXPECT_EQ(a.info.crcPresent, 1);
    EXPECT_EQ(a.info.paramsFrame, 1);
    EXPECT_EQ(a.info.acmod, 7);
    EXPECT_EQ(a.info.frmsizecod, 30);
}

TEST(Ac3Analysis, GarbageInFrontCountsInTheFileSize)
{
    const Analysis a = analyse(QByteArray("\x01\x02\x03", 3) + makeAc3Stream({0, 30, 0, 7, 1, 1}, 100));
    ASSERT_TRUE(a.recognised());
    EXPECT_EQ(a.info.fileSize, 179203);
    EXPECT_EQ(a.info.totalFrames, 100);
    EXPECT_EQ(a.info.sizeRemainder, 3);
}

// The sample rate is fscod's, halved by bsid 9 and quartered by 10 (the reduced-rate forms), and
// the frame's 1536 samples, the duration and the bit rates follow it.
TEST(Ac3Analysis, SampleRatesAndFrameSizes)
{
    const struct {
        int fscod, frmsizecod, bsid;
        int sampleRate, frameBytes;
        double frameDuration;
        qint64 bitrate;
        const char* duration;  // of 100 frames
    } rows[] = {
        {2, 20, 8, 32000, 1152, 48.0, 192, "00:00:04.800"},
        // 1536 samples at 44.1 kHz, whichever of the rate's two sizes the frames have.
        {1, 30, 8, 44100, 1950, 1536000.0 / 44100, 448, "00:00:03.482"},
        {1, 31, 8, 44100, 1952, 1536000.0 / 44100, 448, "00:00:03.482"},
        {0, 0, 8, 48000, 128, 32.0, 32, "00:00:03.200"},
        {0, 0, 6, 48000, 128, 32.0, 32, "00:00:03.200"},
        {0, 30, 9, 24000, 1792, 64.0, 224, "00:00:06.400"},
        {1, 31, 9, 22050, 1952, 1536000.0 / 22050, 224, "00:00:06.965"},
        {2, 20, 9, 16000, 1152, 96.0, 96, "00:00:09.600"},
        {0, 30, 10, 12000, 1792, 128.0, 112, "00:00:12.800"},
        {1, 30, 10, 11025, 1950, 1536000.0 / 11025, 112, "00:00:13.931"},
        {2, 0, 10, 8000, 192, 192.0, 8, "00:00:19.200"},
    };
    for (const auto& r : rows) {
        const std::string row =
            std::to_string(r.fscod) + " " + std::to_string(r.frmsizecod) + " " + std::to_string(r.bsid);
        const Analysis a = analyse(makeAc3Stream({r.fscod, r.frmsizecod, 0, 2, 0, 1, r.bsid}, 100));
        ASSERT_TRUE(a.recognised()) << row;
        EXPECT_EQ(a.info.sampleRate, r.sampleRate) << row;
        EXPECT_EQ(a.info.bytesPerFrame, r.frameBytes) << row;
        EXPECT_NEAR(a.info.frameDuration, r.frameDuration, 1e-9) << row;
        EXPECT_NEAR(a.info.framesPerSecond, 1000.0 / r.frameDuration, 1e-9) << row;
        EXPECT_EQ(a.info.duration, QString::fromLatin1(r.duration)) << row;
        EXPECT_EQ(a.info.bitrate, r.bitrate) << row;
        EXPECT_NEAR(a.info.actualRate, r.frameBytes * 8.0 / r.frameDuration, 1e-9) << row;
    }
}

TEST(Ac3Analysis, OptionalHeaderFieldsAreSteppedOver)
{
    // acmod 2 carries dsurmod before lfeon; acmod 5 carries cmixlev and surmixlev.
    EXPECT_EQ(analyse(makeAc3Stream({0, 8, 0, 2, 1, 1}, 2)).info.lfe, QStringLiteral("LFE: Present"));
    const Analysis five = analyse(makeAc3Stream({0, 8, 0, 5, 1, 1}, 2));
    EXPECT_EQ(five.info.lfe, QStringLiteral("LFE: Present"));
    EXPECT_EQ(five.info.channelsMode, QStringLiteral("3/1: L+C+R+S"));
    EXPECT_EQ(analyse(makeAc3Stream({0, 8, 0, 5, 0, 1}, 2)).info.lfe, QStringLiteral("LFE: Not present"));
}

// A header with codes outside A/52 (a reserved sample rate, a frame size beyond Table 5.18, an
// E-AC3 bsid) starts no AC3 frame, however the bytes around it look.
TEST(Ac3Analysis, CodesOutsideTheStandardStartNoFrame)
{
    const struct {
        const char* name;
        int byte4, byte5;
    } rows[] = {
        {"reservedFscod", 0xC0, 8 << 3},
        {"frmsizecod40", 40, 8 << 3},
        {"eac3Bsid", 0, 16 << 3},
    };
    for (const auto& r : rows) {
        QByteArray frame = makeAc3Frame({0, 0, 0, 2, 0, 1});
        frame[4] = static_cast<char>(r.byte4);
        frame[5] = static_cast<char>(r.byte5 | (frame[5] & 0x07));
        EXPECT_FALSE(analyse(frame.repeated(3)).recognised()) << r.name;
    }
    // bsid 9 and 10 are AC3's reduced-rate forms.
    QByteArray frame = makeAc3Frame({0, 0, 0, 2, 0, 1});
    frame[5] = static_cast<char>((10 << 3) | (frame[5] & 0x07));
    EXPECT_TRUE(analyse(frame.repeated(3)).recognised());
}

TEST(Ac3Analysis, FindsNoFrame)
{
    const QByteArray frame = makeAc3Frame({0, 30, 0, 7, 1, 1});
    const QByteArray noSync(5000, '\x42');
    for (const QByteArray& bytes :
         {QByteArray(), noSync, QByteArray("\x0B\x77\x00\x00\x14", 5), QByteArray(100, '\0') + frame.left(11)}) {
        const Analysis a = analyse(bytes);
        EXPECT_FALSE(a.recognised()) << bytes.size();
        EXPECT_TRUE(a.silentFrame.empty());
    }
}

// A frame counts when it ends at the end of the file or where the next one starts: a file shorter
// than one frame holds none, and a frame cut short after others is the size remainder.
TEST(Ac3Analysis, AFrameCutShortIsNoFrame)
{
    const QByteArray frame = makeAc3Frame({0, 30, 0, 7, 1, 1});
    for (int length = 0; length < frame.size(); length += 7) EXPECT_FALSE(analyse(frame.left(length)).recognised());
    EXPECT_TRUE(analyse(frame).recognised());
    for (int length = 2; length < frame.size(); length += 97) {
        const Analysis a = analyse(frame + frame.left(length));
        ASSERT_TRUE(a.recognised()) << length;
        EXPECT_EQ(a.info.totalFrames, 1);
        EXPECT_EQ(a.info.sizeRemainder, length);
        EXPECT_EQ(a.info.duration, QStringLiteral("00:00:00.032"));
    }
}

// The silent frame: the built-in image where the stream is 2/0 without LFE or 3/2 with LFE and
// long enough for it, a frame built from the stream's header for every other stream, the first
// frame where none can be built; always with the stream's byte 4 and both CRC words valid.
TEST(Ac3Analysis, SilentFrame)
{
    enum Kind { Image, Built, FirstFrame };
    const struct {
        int fscod, frmsizecod, acmod, lfeon;
        Kind kind;
        const quint8* image;
        size_t imageSize;
        int bsid = 8;
    } rows[] = {
        {0, 30, 7, 1, Image, ac3SilenceSurround.data(), ac3SilenceSurround.size()},
        {1, 31, 7, 1, Image, ac3SilenceSurround.data(), ac3SilenceSurround.size()},
        {0, 10, 2, 0, Image, ac3SilenceStereo.data(), ac3SilenceStereo.size()},
        {0, 36, 7, 1, Image, ac3SilenceSurround.data(), ac3SilenceSurround.size()},  // 2560 bytes
        {2, 37, 2, 0, Image, ac3SilenceStereo.data(), ac3SilenceStereo.size()},      // 3840 bytes
        {0, 8, 7, 1, Built, nullptr, 0},   // 256 bytes: too short for the 3/2 image
        {0, 30, 7, 0, Built, nullptr, 0},  // 3/2 without LFE: the image has one
        {0, 10, 2, 1, Built, nullptr, 0},  // 2/0 with LFE: the image has none
        {0, 0, 2, 0, Built, nullptr, 0},   // 128 bytes: too short for the 2/0 image
        {2, 16, 1, 0, Built, nullptr, 0},
        {1, 5, 4, 1, Built, nullptr, 0},
        // At a reduced sample rate the image takes the stream's bsid, so that it lasts as long.
        {0, 10, 2, 0, Image, ac3SilenceStereo.data(), ac3SilenceStereo.size(), 9},
        {1, 30, 7, 1, Image, ac3SilenceSurround.data(), ac3SilenceSurround.size(), 10},
        {0, 0, 1, 0, Built, nullptr, 0, 9},
        {2, 18, 6, 1, Built, nullptr, 0, 10},
    };
    for (const auto& r : rows) {
        const QByteArray first = makeAc3Frame({r.fscod, r.frmsizecod, 0, r.acmod, r.lfeon, 9, r.bsid});
        const Analysis a = analyse(first + first);
        ASSERT_TRUE(a.recognised());
        const quint8* silence = a.silentFrame.data();
        const int words = static_cast<int>(ac3FrameSizeTable[silence[4]]);
        const auto end = static_cast<size_t>(2 * words);
        EXPECT_EQ(silence[4], (r.fscod << 6) | r.frmsizecod);
        EXPECT_EQ(silence[5] >> 3, r.bsid) << r.frmsizecod;
        EXPECT_EQ(2 * words, first.size());
        EXPECT_EQ(a.silentFrame.size(), static_cast<size_t>(first.size()));
        EXPECT_EQ(a.silenceRepeatsFirstFrame, r.kind == FirstFrame);
        const auto* firstBytes = reinterpret_cast<const quint8*>(first.constData());
        if (r.kind == Image) {
            EXPECT_EQ(silence[5] & 0x07, r.image[5] & 0x07);
            EXPECT_EQ(0, std::memcmp(silence + 6, r.image + 6, r.imageSize - 8));
            // Nothing of the first frame behind the image, up to crc2.
            const auto zero = [](quint8 b) { return b == 0; };
            EXPECT_TRUE(std::all_of(silence + r.imageSize, silence + end - 2, zero)) << r.frmsizecod;
        } else if (r.kind == Built) {
            const std::vector<quint8> built =
                buildAc3SilentFrame(readAc3Header(firstBytes, static_cast<int>(first.size())));
            ASSERT_EQ(static_cast<int>(built.size()), first.size());
            EXPECT_EQ(0, std::memcmp(silence, built.data(), built.size()));
        } else {
            EXPECT_EQ(0, std::memcmp(silence, firstBytes, static_cast<size_t>(first.size())));
        }
        EXPECT_EQ((silence[2] << 8) | silence[3], calc1(silence, words));
        EXPECT_EQ((silence[end - 2] << 8) | silence[end - 1], calc2(silence, words));
    }
}

// A reduced-rate stream is run at its own rate: a 64 ms delay at 24 kHz is one silent frame, of the
// stream's bsid. A bsid that changes the sample rate changes the basic parameters; bsid 6 beside 8
// does not.
TEST(Ac3Run, ReducedRateStreams)
{
    const QByteArray reduced = makeAc3Stream({0, 0, 0, 2, 0, 1, 9}, 4);
    const StreamRun delayed = runAc3(reduced, RunSettings{CrcMode::Silenced, 64});
    ASSERT_TRUE(delayed.ok);
    ASSERT_EQ(delayed.output.size(), reduced.size() + 128);
    EXPECT_EQ(delayed.output.mid(128), reduced);
    EXPECT_EQ(delayed.output[5] >> 3, 9);
    EXPECT_EQ(delayed.log.size(), 3) << delayed.log.join('\n').toStdString();

    const QByteArray mixed = reduced + makeAc3Stream({0, 0, 0, 2, 0, 1, 10}, 2) +
                             makeAc3Stream({0, 0, 0, 2, 0, 1, 8}, 2) + makeAc3Stream({0, 0, 0, 2, 0, 1, 6}, 2);
    const StreamRun run = runAc3(mixed);
    EXPECT_EQ(run.output, mixed);
    EXPECT_EQ(
        run.log.mid(1, run.log.size() - 3),
        QStringList({"Time 00:00:00.256; Frame#= 5. Some basic parameters changed between Frame #1 and this frame",
                     "Time 00:00:00.384; Frame#= 7. Some basic parameters changed between Frame #5 and this frame"}));
}

}  // namespace
