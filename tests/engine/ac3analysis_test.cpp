#include <gtest/gtest.h>

#include <algorithm>

#include "../qstringprinter.h"
#include "crc.h"
#include "formats/ac3.h"
#include "formats/ac3header.h"
#include "formats/ac3silence.h"
#include "streamfixture.h"

namespace {

Analysis analyse(const QByteArray& bytes)
{
    return analyseBytes(analyzeAc3, bytes);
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

TEST(Ac3Analysis, SampleRatesAndFrameSizes)
{
    const struct {
        int fscod, frmsizecod;
        int sampleRate, frameBytes;
        double frameDuration;
    } rows[] = {
        {2, 20, 32000, 1152, 48.0},
        // 1536 samples at 44.1 kHz, whichever of the rate's two sizes the frames have.
        {1, 30, 44100, 1950, 1536000.0 / 44100},
        {1, 31, 44100, 1952, 1536000.0 / 44100},
        {0, 0, 48000, 128, 32.0},
    };
    for (const auto& r : rows) {
        const Analysis a = analyse(makeAc3Stream({r.fscod, r.frmsizecod, 0, 2, 0, 1}, 3));
        ASSERT_TRUE(a.recognised());
        EXPECT_EQ(a.info.sampleRate, r.sampleRate);
        EXPECT_EQ(a.info.bytesPerFrame, r.frameBytes);
        EXPECT_NEAR(a.info.frameDuration, r.frameDuration, 1e-9);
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
    };
    for (const auto& r : rows) {
        const QByteArray first = makeAc3Frame({r.fscod, r.frmsizecod, 0, r.acmod, r.lfeon, 9});
        const Analysis a = analyse(first + first);
        ASSERT_TRUE(a.recognised());
        const quint8* silence = a.silentFrame.data();
        const int words = static_cast<int>(ac3FrameSizeTable[silence[4]]);
        EXPECT_EQ(silence[4], (r.fscod << 6) | r.frmsizecod);
        EXPECT_EQ(2 * words, first.size());
        EXPECT_EQ(a.silentFrame.size(), static_cast<size_t>(first.size()));
        EXPECT_EQ(a.silenceRepeatsFirstFrame, r.kind == FirstFrame);
        const auto* firstBytes = reinterpret_cast<const quint8*>(first.constData());
        if (r.kind == Image) {
            EXPECT_EQ(0, std::memcmp(silence + 5, r.image + 5, r.imageSize - 7));
            // Nothing of the first frame behind the image, up to crc2.
            const auto zero = [](quint8 b) { return b == 0; };
            EXPECT_TRUE(std::all_of(silence + r.imageSize, silence + 2 * words - 2, zero)) << r.frmsizecod;
        } else if (r.kind == Built) {
            const std::vector<quint8> built =
                buildAc3SilentFrame(readAc3Header(firstBytes, static_cast<int>(first.size())));
            ASSERT_EQ(static_cast<int>(built.size()), first.size());
            EXPECT_EQ(0, std::memcmp(silence, built.data(), built.size()));
        } else {
            EXPECT_EQ(0, std::memcmp(silence, firstBytes, static_cast<size_t>(first.size())));
        }
        EXPECT_EQ((silence[2] << 8) | silence[3], calc1(silence, words));
        EXPECT_EQ((silence[2 * words - 2] << 8) | silence[2 * words - 1], calc2(silence, words));
    }
}

}  // namespace
