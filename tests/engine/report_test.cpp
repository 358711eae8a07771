// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "../qstringprinter.h"

#include "formats/wav.h"
#include "streamfixture.h"
#include "values/report.h"

namespace {

// The figures agree with each other, so a changed one should take the others along: 448 kbit/s
// over 32 ms is 1792 bytes a frame, 100 frames of that plus a remainder of 3 make 179203 bytes,
// and 100 times 32 ms is 3.2 seconds.
StreamInfo ac3Info()
{
    StreamInfo info;
    info.fileType = QStringLiteral("ac3");
    info.bitrate = 448;
    info.actualRate = 448.0;
    info.channelsMode = QStringLiteral("3/2: L+C+R+SL+SR");
    info.lfe = QStringLiteral("LFE: Present");
    info.fileSize = 179203;
    info.totalFrames = 100;
    info.sizeRemainder = 3;
    info.bytesPerFrame = 1792;
    info.sampleRate = 48000;
    info.frameDuration = 32.0;
    info.framesPerSecond = 31.25;
    info.duration = QStringLiteral("00:00:03.200");
    info.crcPresent = 1;
    info.format = FormatId::Ac3;
    return info;
}

Target ac3Target()
{
    Target target;
    target.startFrame = -3;
    target.endFrame = 99;
    target.notFixedDelay = 4.0;
    target.targetDuration = QStringLiteral("00:00:03.296");
    return target;
}

TEST(Report, InputPanelFrameForm)
{
    // The whole text is compared, so labels, column widths and line order are all fixed here. So
    // is the number of decimals: three for the actual rate, four for bytes per frame, six for
    // frame length and frames per second.
    EXPECT_EQ(inputPanelText(ac3Info()), QStringLiteral("====== INPUT FILE INFO ===============\n"
                                                        "File is            ac3\n"
                                                        "Bitrate  (kbit/s)  448\n"
                                                        "Act rate (kbit/s)  448.000\n"
                                                        "File size (bytes)  179203\n"
                                                        "Channels mode      3/2: L+C+R+SL+SR\n"
                                                        "Sampling Frec      48000\n"
                                                        "Low Frec Effects   LFE: Present\n"
                                                        "Duration           00:00:03.200\n"
                                                        "Frame length (ms)  32.000000\n"
                                                        "Frames/second      31.250000\n"
                                                        "Num of frames      100\n"
                                                        "Bytes per Frame    1792.0000\n"
                                                        "Size % Framesize   3\n"
                                                        "CRC present:       YES\n"
                                                        "======================================\n"));
}

TEST(Report, UnknownStreamShowsTheShortForm)
{
    // The other figures stay filled in, so the short form proves that they are left out for an
    // unknown stream and not merely empty.
    StreamInfo info = ac3Info();
    info.fileType = QStringLiteral("unknown");
    info.format = FormatId::Unknown;
    EXPECT_EQ(inputPanelText(info), QStringLiteral("====== INPUT FILE INFO ===============\n"
                                                   "File is            unknown\n"
                                                   "======================================\n"));
    // The target passed in is complete as well; the stream's unknown format alone empties this
    // panel.
    EXPECT_EQ(targetPanelText(info, ac3Target()), QStringLiteral("====== TARGET FILE INFO ==============\n"
                                                                 "======================================\n"));
}

TEST(Report, TargetPanel)
{
    const StreamInfo info = ac3Info();
    Target target = ac3Target();
    target.notFixedDelay = -12.5;
    // The number of frames is no value set in the target but follows from its range: 99 - (-3) + 1
    // = 103.
    EXPECT_EQ(targetPanelText(info, target), QStringLiteral("====== TARGET FILE INFO ==============\n"
                                                            "Start Frame        -3\n"
                                                            "End Frame          99\n"
                                                            "Num of Frames      103\n"
                                                            "Duration           00:00:03.296\n"
                                                            "NotFixedDelay      -12.5000\n"
                                                            "======================================\n"));
}

TEST(Report, LogHeaderBlocks)
{
    const StreamInfo info = ac3Info();
    Target target = ac3Target();
    // The log writes some figures differently from the panel: the actual rate loses its trailing
    // zeros (448, not 448.000), while frame duration and frames per second are padded on the left
    // to eight characters, hence the space after the equals sign.
    EXPECT_EQ(logInputInfo(info), QStringLiteral("[Input info]\n"
                                                 "Bitrate=448\n"
                                                 "Actual rate=448\n"
                                                 "Sampling Frec=48000\n"
                                                 "TotalFrames=100\n"
                                                 "Bytesperframe=1792.0000\n"
                                                 "Filesize=179203\n"
                                                 "FrameDuration= 32.0000\n"
                                                 "Framespersecond= 31.2500\n"
                                                 "Duration=00:00:03.200\n"
                                                 "Channels mode=3/2: L+C+R+SL+SR\n"
                                                 "LFE=LFE: Present\n"));
    // A third that does not end, -5.33333..., shows the rounding to four decimals. With its sign
    // it fills seven of the eight characters, which leaves one space.
    target.notFixedDelay = -16.0 / 3.0;
    EXPECT_EQ(logTargetInfo(info, target), QStringLiteral("[Target info]\n"
                                                          "StartFrame=-3\n"
                                                          "EndFrame=99\n"
                                                          "NotFixedDelay= -5.3333\n"
                                                          "Duration=00:00:03.296\n"));
    // Zero takes six characters, 0.0000, so two spaces fill the field. It must not appear as a
    // negative zero or as an empty value.
    target.notFixedDelay = 0;
    EXPECT_TRUE(logTargetInfo(info, target).contains("NotFixedDelay=  0.0000\n"));
}

TEST(Report, NumberForms)
{
    StreamInfo info = ac3Info();
    // The same value takes two forms: the log drops needless zeros, the panel keeps three
    // decimals.
    info.actualRate = 754.5;
    EXPECT_TRUE(logInputInfo(info).contains("Actual rate=754.5\n"));
    EXPECT_TRUE(inputPanelText(info).contains("Act rate (kbit/s)  754.500\n"));
    // The log's form has six significant digits, so a seven-digit rate changes to exponent
    // notation and is rounded: 1234567 becomes 1.23457e+06.
    info.actualRate = 1234567.0;
    EXPECT_TRUE(logInputInfo(info).contains("Actual rate=1.23457e+06\n"));
}

// Header figures far beyond audio are shown as the header states them, never wrapped negative.
TEST(Report, WavHeaderFiguresAreUnsigned)
{
    // Takes the first bytes of the value as they lie in memory, which is the order a WAV header
    // needs on a little-endian machine. At most 4 bytes may be asked for, the size of the value.
    const auto le = [](quint32 v, int bytes) { return QByteArray(reinterpret_cast<const char*>(&v), bytes); };
    // 4096 channels of 32 bits, 16384-byte sample frames at ten million a second, a byte rate of
    // 2^32 - 1.
    const QByteArray fmt = le(1, 2) + le(4096, 2) + le(10000000, 4) + le(0xFFFFFFFFu, 4) + le(16384, 2) + le(32, 2);
    // Two whole sample frames of 4096 channels times 4 bytes, enough for the analysis to accept
    // the file.
    const QByteArray samples(16384 * 2, '\0');
    const QByteArray body =
        "WAVEfmt " + le(16, 4) + fmt + "data" + le(static_cast<quint32>(samples.size()), 4) + samples;
    // The RIFF size counts what follows the size field itself: 4 bytes for WAVE, 24 for the fmt
    // chunk, 8 for the data chunk's head and 32768 of samples, 32804 in all.
    const Analysis a = analyseBytes(analyseWav, "RIFF" + le(static_cast<quint32>(body.size()), 4) + body);
    ASSERT_TRUE(a.recognised()) << a.refusal.toStdString();
    const QString panel = inputPanelText(a.info);
    // A WAV header's rates are in bits and bytes per second, and the labels say so; the values
    // keep the panel's column.
    EXPECT_TRUE(panel.contains("Bitrate  (bit/s)   1310720000000\n")) << panel.toStdString();
    // This is the header's byte rate times eight: 4294967295 * 8 = 34359738360. The bitrate above
    // is calculated from the format instead, 10000000 * 4096 * 32, so the two differ. Neither
    // product fits in 32 bits.
    EXPECT_TRUE(panel.contains("Act rate (bit/s)   34359738360.000\n")) << panel.toStdString();
    // In a signed 32-bit number this value would read as -1.
    EXPECT_TRUE(panel.contains("Byterate (bytes/s) 4294967295\n")) << panel.toStdString();
    EXPECT_FALSE(panel.contains("kbit/s")) << panel.toStdString();
    const QString log = logInputInfo(a.info);
    // The log leaves out the units but keeps the byte rate as a line of its own, and again
    // shortens the actual rate to six significant digits.
    EXPECT_TRUE(log.contains("Bitrate=1310720000000\nActual rate=3.43597e+10\nByte rate=4294967295\n"))
        << log.toStdString();
}

}  // namespace
