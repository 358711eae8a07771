// SPDX-License-Identifier: GPL-3.0-or-later
// Silent MPEG audio frames built from a stream's header, for MPEG-1, MPEG-2 and MPEG-2.5, Layers
// I to III: the length the header gives, the header itself, nothing after it but zero bytes, and
// a CRC word over exactly the bits ISO/IEC 11172-3 protects.

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "formats/mpa.h"
#include "formats/mpasilence.h"
#include "streamfixture.h"
#include "values/crc.h"

namespace {

enum Version { Mpeg1, Mpeg2, Mpeg25 };

struct Header {
    Version version;
    quint32 layerCode;  // 3 Layer I, 2 Layer II, 1 Layer III
    quint32 protection, bitrateIndex, samplingFrequency, padding, mode, modeExtension;
};

QByteArray headerBytes(const Header& h)
{
    BitWriter w;
    w.put(0x7FF, 11);                              // syncword
    w.put(h.version == Mpeg25 ? 0 : 1, 1);         // syncword, last bit: 0 marks MPEG-2.5
    w.put(h.version == Mpeg1 ? 1 : 0, 1);          // ID
    w.put(h.layerCode, 2);                         // layer
    w.put(h.protection, 1);                        // protection_bit
    w.put(h.bitrateIndex, 4);                      // bitrate_index
    w.put(h.samplingFrequency, 2);                 // sampling_frequency
    w.put(h.padding, 1);                           // padding_bit
    w.put(1, 1);                                   // private_bit
    w.put(h.mode, 2);                              // mode
    w.put(h.modeExtension, 2);                     // mode_extension
    w.put(0b1101, 4);                              // copyright, original/copy, emphasis
    return w.bytes() + QByteArray("\x12\x34", 2);  // a stream's CRC word, or audio
}

QByteArray build(const QByteArray& header)
{
    const std::vector<quint8> f =
        buildMpaSilentFrame(reinterpret_cast<const quint8*>(header.constData()), static_cast<int>(header.size()));
    return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()));
}

// The CRC-16 over header bytes 2 and 3 and then `bits` zero bits.
quint16 crcOverZeros(const QByteArray& frame, int bits)
{
    const QByteArray zeros((bits + 7) / 8 + 1, '\0');
    quint16 s = crc16(0xFFFF, reinterpret_cast<const quint8*>(frame.constData()) + 2, 2);
    s = crc16(s, reinterpret_cast<const quint8*>(zeros.constData()), static_cast<size_t>(bits / 8));
    for (int i = 0; i < bits % 8; ++i) s = static_cast<quint16>((s & 0x8000) ? (s << 1) ^ crcPolynomial : s << 1);
    return s;
}

// Lengths from the frame length rules of ISO/IEC 11172-3 2.4.3.1 and ISO/IEC 13818-3 (Layer III
// at the low rates: 72 x bitrate / sampling frequency); protected bits: Layer I 4 per allocation
// field, Layer II the allocation fields of Tables 3-B.2a-d or 13818-3 Table B.1, Layer III the
// side information (17 or 32 bytes; 9 or 17 at the low rates).
TEST(MpaSilence, BuiltFrameForEveryHeader)
{
    const struct {
        const char* name;
        Header header;
        int length, protectedBits;
    } rows[] = {
        {"layer1Stereo48k", {Mpeg1, 3, 0, 12, 1, 0, 0, 0}, 384, 256},
        {"layer1PaddedMono44k", {Mpeg1, 3, 0, 1, 0, 1, 3, 0}, 36, 128},
        {"layer1JointBound8", {Mpeg1, 3, 0, 6, 1, 0, 1, 1}, 192, 160},
        {"layer1Dual32k", {Mpeg1, 3, 1, 8, 2, 0, 2, 0}, 384, 0},
        {"layer2Stereo48k", {Mpeg1, 2, 1, 10, 1, 0, 0, 0}, 576, 0},
        {"layer2Mono48kTableA", {Mpeg1, 2, 0, 4, 1, 0, 3, 0}, 192, 88},
        {"layer2Stereo48kTableC", {Mpeg1, 2, 0, 6, 1, 0, 0, 0}, 288, 52},
        {"layer2JointPadded44kTableA", {Mpeg1, 2, 0, 8, 0, 1, 1, 0}, 418, 104},
        {"layer2Stereo44kTableB", {Mpeg1, 2, 0, 10, 0, 0, 0, 0}, 626, 188},
        {"layer2Stereo32kTableD", {Mpeg1, 2, 0, 4, 2, 0, 0, 0}, 288, 76},
        {"layer2Dual32kTableA", {Mpeg1, 2, 0, 9, 2, 0, 2, 0}, 720, 176},
        {"layer2JointBound16", {Mpeg1, 2, 0, 8, 1, 0, 1, 3}, 384, 147},
        {"layer3JointPadded44k", {Mpeg1, 1, 0, 9, 0, 1, 1, 2}, 418, 256},
        {"layer3Mono48k", {Mpeg1, 1, 0, 14, 1, 0, 3, 0}, 960, 136},
        {"layer3Stereo32k", {Mpeg1, 1, 1, 1, 2, 0, 0, 0}, 144, 0},
        {"lsfLayer3Stereo24k", {Mpeg2, 1, 0, 8, 1, 0, 0, 0}, 192, 136},
        {"lsfLayer3PaddedMono22k", {Mpeg2, 1, 0, 1, 0, 1, 3, 0}, 27, 72},
        {"lsfLayer3Joint16k", {Mpeg2, 1, 1, 14, 2, 0, 1, 2}, 720, 0},
        {"lsfLayer2Stereo24k", {Mpeg2, 2, 0, 8, 1, 0, 0, 0}, 384, 150},
        {"lsfLayer2Mono16k", {Mpeg2, 2, 0, 1, 2, 0, 3, 0}, 72, 75},
        {"lsfLayer2JointPadded22k", {Mpeg2, 2, 0, 4, 0, 1, 1, 0}, 209, 91},
        {"lsfLayer1Stereo24k", {Mpeg2, 3, 0, 14, 1, 0, 0, 0}, 512, 256},
        {"lsfLayer1Mono16k", {Mpeg2, 3, 0, 1, 2, 0, 3, 0}, 96, 128},
        {"mpeg25Layer3Mono8k", {Mpeg25, 1, 0, 1, 2, 0, 3, 0}, 72, 72},
        {"mpeg25Layer3PaddedStereo11k", {Mpeg25, 1, 0, 8, 0, 1, 0, 0}, 418, 136},
        {"mpeg25Layer3Joint12k", {Mpeg25, 1, 1, 4, 1, 0, 1, 3}, 192, 0},
    };
    for (const auto& r : rows) {
        const QByteArray header = headerBytes(r.header);
        const QByteArray frame = build(header);
        ASSERT_EQ(frame.size(), r.length) << r.name;
        EXPECT_EQ(frame.left(4), header.left(4)) << r.name;  // every header field as the stream has it
        const int crcBytes = r.header.protection == 0 ? 2 : 0;
        EXPECT_EQ(frame.mid(4 + crcBytes), QByteArray(r.length - 4 - crcBytes, '\0')) << r.name;
        if (r.header.protection == 0) {
            const quint16 stored = static_cast<quint16>((quint8(frame[4]) << 8) | quint8(frame[5]));
            EXPECT_EQ(stored, crcOverZeros(frame, r.protectedBits)) << r.name;
            if (r.header.version == Mpeg1 && r.header.layerCode == 2) {
                // The frame loop's own Layer II check accepts it.
                const QByteArray slack = frame + QByteArray(16, '\0');
                EXPECT_EQ(stored, layer2Crc(reinterpret_cast<const quint8*>(slack.constData()), r.length)) << r.name;
            }
        }
    }
}

// A padded header gives a frame one slot longer (4 bytes in Layer I) that differs only there.
TEST(MpaSilence, PaddingFollowsTheHeaderGiven)
{
    for (const Header& h :
         {Header{Mpeg1, 2, 0, 8, 0, 0, 0, 0}, Header{Mpeg1, 3, 0, 8, 0, 0, 0, 0}, Header{Mpeg2, 1, 0, 8, 0, 0, 0, 0}}) {
        Header padded = h;
        padded.padding = 1;
        const QByteArray plain = build(headerBytes(h));
        const QByteArray longer = build(headerBytes(padded));
        EXPECT_EQ(longer.size() - plain.size(), h.layerCode == 3 ? 4 : 1);
        EXPECT_EQ(quint8(longer[2]) ^ quint8(plain[2]), 0x02);  // padding_bit
        EXPECT_EQ(longer.mid(6), QByteArray(longer.size() - 6, '\0'));
    }
}

TEST(MpaSilence, NoFrameWhereTheHeaderGivesNone)
{
    const struct {
        const char* name;
        Header header;
    } rows[] = {
        {"freeFormat", {Mpeg1, 2, 0, 0, 1, 0, 0, 0}},
        {"forbiddenIndex", {Mpeg1, 3, 0, 15, 1, 0, 0, 0}},
        {"reservedLayer", {Mpeg1, 0, 1, 8, 1, 0, 0, 0}},
        {"reservedSamplingFrequency", {Mpeg2, 1, 1, 8, 3, 0, 0, 0}},
        // 32 kbit/s Layer I at 48 kHz: 32 bytes cannot hold the 256 allocation bits of stereo.
        {"layer1TooShort", {Mpeg1, 3, 1, 1, 1, 0, 0, 0}},
    };
    for (const auto& r : rows) EXPECT_TRUE(build(headerBytes(r.header)).isEmpty()) << r.name;

    QByteArray reservedVersion = headerBytes({Mpeg1, 2, 1, 8, 1, 0, 0, 0});
    reservedVersion[1] = static_cast<char>(reservedVersion[1] & ~0x10);  // ID 1 without the last sync bit
    EXPECT_TRUE(build(reservedVersion).isEmpty());
    QByteArray noSync = headerBytes({Mpeg1, 2, 1, 8, 1, 0, 0, 0});
    noSync[0] = 0x7F;
    EXPECT_TRUE(build(noSync).isEmpty());
    EXPECT_TRUE(build(headerBytes({Mpeg1, 2, 1, 8, 1, 0, 0, 0}).left(3)).isEmpty());
    EXPECT_TRUE(buildMpaSilentFrame(nullptr, 4).empty());
}

// The built-in frames stand in where their header is the stream's, bit for bit.
TEST(MpaSilence, BuiltInFramesWhereTheHeaderIsTheirs)
{
    const quint8* image = mpaSilentFrame(192, false);
    const QByteArray header(reinterpret_cast<const char*>(image), 4);
    const auto chosen = [](const QByteArray& h) {
        const std::vector<quint8> f = mpaSilentFrameFor(readMpaHeader(reinterpret_cast<const quint8*>(h.constData())));
        return QByteArray(reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()));
    };
    EXPECT_EQ(chosen(header), QByteArray(reinterpret_cast<const char*>(image), 576));
    QByteArray original = header;
    original[3] = static_cast<char>(original[3] | 0x04);  // original/copy
    EXPECT_EQ(chosen(original), build(original));
    const QByteArray single(reinterpret_cast<const char*>(mpaSilentFrame(32, true)), 4);
    EXPECT_EQ(chosen(single), QByteArray(reinterpret_cast<const char*>(mpaSilentFrame(32, true)), 96));
}

// Where no frame can be built (here free format), the first frame stands in, and the log says so
// first, before the tag line.
TEST(MpaSilence, FirstFrameStandsInWithANote)
{
    const QString note = QStringLiteral(
        "Note: no silent frame could be built for this stream; its first frame is repeated in its place.");
    MpegFields free{2, 1, 0, 1};  // Layer II 48 kHz in frames of 600 bytes
    free.freeFormatBytes = 600;
    const QByteArray frames = makeMpegStream(free, 40);
    const int length = 600;
    const QByteArray tag = QByteArray("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + QByteArray(10, 'x');
    StreamRun run = runMpa(tag + frames, {CrcMode::Ignored, 48});
    EXPECT_TRUE(run.analysis.silenceRepeatsFirstFrame);
    EXPECT_EQ(run.output, tag + frames.left(length).repeated(2) + frames);
    EXPECT_EQ(run.log.mid(0, 3),
              QStringList({"====== PROCESSING LOG ======================", note, "ID3v2 tag of 20 bytes copied."}));

    run = runMpa(makeMpegStream(MpegFields{}, 40), {CrcMode::Ignored, 60});
    EXPECT_FALSE(run.analysis.silenceRepeatsFirstFrame);
    EXPECT_FALSE(run.log.contains(note));
}

}  // namespace
