// SPDX-License-Identifier: GPL-3.0-or-later
// Silent DTS core frames: the built frame carries the stream's timing and layout, is exactly the
// stream's core frame size, and allocates nothing; the built-in frames carry their headers and
// serve only streams of exactly those; what the core format does not describe gets no frame.

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "formats/dtssilence.h"
#include "streamfixture.h"
#include "values/bitreader.h"

namespace {

// ASPF is bit 84 of the header; the fixture sets it.
QByteArray withoutAspf(QByteArray frame)
{
    frame[10] = static_cast<char>(frame[10] & ~0x08);
    return frame;
}

DtsHeader headerOf(const QByteArray& frame)
{
    return readDtsHeader(reinterpret_cast<const quint8*>(frame.constData()), static_cast<size_t>(frame.size()));
}

std::vector<quint8> build(const QByteArray& frame)
{
    return buildDtsSilentFrame(headerOf(frame));
}

QByteArray bytesOf(const std::array<quint8, 1006>& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), 1006);
}
QByteArray bytesOf(const std::array<quint8, 2013>& a)
{
    return QByteArray(reinterpret_cast<const char*>(a.data()), 2013);
}

struct Header {
    quint32 sync, ftype, shortBlocks, cpf, nblks, fsize, amode, sfreq, rate, flags, extAudio, aspf, lff;
    quint32 afterHflag;  // FILTS, VERNUM, CHIST, PCMR, SUMF, SUMS, DIALNORM
    quint32 subfr, pchs;
};

Header readHeader(const quint8* f)
{
    Header h{};
    BitReader bits(f, 64);
    h.sync = bits.read(32);
    h.ftype = bits.read(1);
    h.shortBlocks = bits.read(5);
    h.cpf = bits.read(1);
    h.nblks = bits.read(7);
    h.fsize = bits.read(14);
    h.amode = bits.read(6);
    h.sfreq = bits.read(4);
    h.rate = bits.read(5);
    h.flags = bits.read(8);  // MIX, DYNF, TIMEF, AUXF, HDCD, EXT_AUDIO_ID
    h.extAudio = bits.read(1);
    h.aspf = bits.read(1);
    h.lff = bits.read(2);
    bits.read(1);  // HFLAG
    if (h.cpf) bits.read(16);
    h.afterHflag = bits.read(16);
    h.subfr = bits.read(4);
    h.pchs = bits.read(3);
    return h;
}

// The frame as the builder makes it, for every kind of header the core format allows: the
// stream's own fields, its size to the byte, the channels of its AMODE as primary channels.
TEST(DtsSilence, BuiltFramesCarryTheStreamsHeader)
{
    const struct {
        const char* name;
        DtsFields fields;
        bool aspf;
        int channels;
    } rows[] = {
        {"mono48k", {1024, 15, 0, 13, 15, 0}, false, 1},
        {"dualMono", {1024, 15, 1, 13, 15, 0}, false, 2},
        {"stereo", {1024, 15, 2, 13, 15, 0}, true, 2},
        {"sumDifference", {512, 15, 3, 13, 8, 0}, false, 2},
        {"ltRt", {512, 15, 4, 13, 8, 0}, false, 2},
        {"threeFront", {1024, 15, 5, 13, 15, 1}, true, 3},
        {"quad", {1024, 15, 8, 13, 15, 0}, false, 4},
        {"fivePointOne", {2048, 15, 9, 13, 24, 2}, false, 5},
        {"sevenChannels", {2013, 15, 13, 13, 24, 2}, true, 7},
        {"eightChannels", {4096, 31, 15, 13, 27, 1}, true, 8},
        {"at44k", {1116, 15, 9, 8, 15, 2}, false, 5},
        {"at8k", {128, 31, 2, 1, 0, 0}, true, 2},
        {"at11k", {192, 31, 0, 6, 1, 0}, false, 1},
        {"blocks256", {512, 7, 9, 13, 15, 2}, true, 5},
        {"blocks1024", {2048, 31, 9, 13, 15, 1}, false, 5},
        {"blocks4096", {8192, 127, 9, 13, 15, 2}, true, 5},
        {"withCrc", {1024, 15, 2, 13, 15, 0, 1}, false, 2},
        {"openRate", {1000, 15, 2, 12, 29, 0}, false, 2},
        {"smallest", {96, 7, 2, 13, 0, 0}, false, 2},
    };
    for (const auto& r : rows) {
        const QByteArray stream = r.aspf ? makeDtsFrame(r.fields) : withoutAspf(makeDtsFrame(r.fields));
        const std::vector<quint8> frame = build(stream);
        ASSERT_EQ(frame.size(), size_t(r.fields.bytes)) << r.name;
        const Header h = readHeader(frame.data());
        const Header s = readHeader(reinterpret_cast<const quint8*>(stream.constData()));
        EXPECT_EQ(h.sync, 0x7FFE8001u) << r.name;
        EXPECT_EQ(h.ftype, 1u) << r.name;
        EXPECT_EQ(h.shortBlocks, 31u) << r.name;
        EXPECT_EQ(h.cpf, 0u) << r.name;  // no CRC words
        EXPECT_EQ(h.nblks, quint32(r.fields.nblks)) << r.name;
        EXPECT_EQ(h.fsize, quint32(r.fields.bytes - 1)) << r.name;
        EXPECT_EQ(h.amode, quint32(r.fields.amode)) << r.name;
        EXPECT_EQ(h.sfreq, quint32(r.fields.sfreq)) << r.name;
        EXPECT_EQ(h.rate, quint32(r.fields.rate)) << r.name;
        EXPECT_EQ(h.extAudio, 0u) << r.name;
        EXPECT_EQ(h.aspf, r.aspf ? 1u : 0u) << r.name;
        EXPECT_EQ(h.lff, quint32(r.fields.lff)) << r.name;
        EXPECT_EQ(h.afterHflag, s.afterHflag) << r.name;  // read past HCRC when the stream has one
        EXPECT_EQ(h.pchs + 1, quint32(r.channels)) << r.name;
        // Subsubframes of 256 samples, at most four to a subframe.
        const int subsubframes = (r.fields.nblks + 1) / 8;
        EXPECT_GE(4 * (int(h.subfr) + 1), subsubframes) << r.name;
        EXPECT_EQ(subsubframes % (int(h.subfr) + 1), 0) << r.name;
        // Nothing coded: the frame ends long before its size, in zero padding.
        EXPECT_EQ(frame.back(), 0) << r.name;
    }
}

TEST(DtsSilence, NoFrameForWhatTheCoreFormatDoesNotDescribe)
{
    const DtsFields stereo{1024, 15, 2, 13, 15, 0};
    const struct {
        const char* name;
        DtsFields fields;
    } rows[] = {
        {"userDefinedAmode", {1024, 15, 16, 13, 15, 0}},
        {"invalidSfreq", {1024, 15, 2, 0, 15, 0}},
        {"reservedSfreq", {1024, 15, 2, 4, 15, 0}},
        {"lffThree", {1024, 15, 2, 13, 15, 3}},
        {"sixBlocks", {1024, 5, 2, 13, 15, 0}},  // no whole subsubframe
        {"belowSmallestFrame", {95, 7, 2, 13, 0, 0}},
        // 8 channels with LFE and a DSYNC after each of 16 subsubframes take about 200 bytes.
        {"tooSmallToHoldIt", {128, 127, 15, 13, 0, 2}},
    };
    for (const auto& r : rows) EXPECT_TRUE(build(makeDtsFrame(r.fields)).empty()) << r.name;

    const QByteArray frame = makeDtsFrame(stereo);
    QByteArray noSync = frame;
    noSync[3] = 0x02;
    EXPECT_TRUE(build(noSync).empty());
    // The header is all it needs: SYNC to DIALNORM, and HCRC where CPF is set.
    EXPECT_FALSE(build(frame.left(13)).empty());
    DtsFields withCrc = stereo;
    withCrc.cpf = 1;
    EXPECT_FALSE(build(makeDtsFrame(withCrc).left(15)).empty());
}

// The built-in frames stand in only for streams of exactly their header: 5.1 (AMODE 9, LFF 2),
// 48 kHz, 512 samples, 1006 bytes at 768 kbit/s or 2013 bytes at 1536 kbit/s.
TEST(DtsSilence, BuiltInFramesOnlyWhereTheyMatch)
{
    const QByteArray image768 = bytesOf(dtsSilenceFrame768);
    const QByteArray image1536 = bytesOf(dtsSilenceFrame1536);
    const struct {
        const char* name;
        DtsFields fields;
        QByteArray builtIn;  // empty: a built frame
    } rows[] = {
        {"exact768", {1006, 15, 9, 13, 15, 2}, image768},  {"exact1536", {2013, 15, 9, 13, 24, 2}, image1536},
        {"stereo768", {1006, 15, 2, 13, 15, 0}, {}},       {"fivePointZero1536", {2013, 15, 9, 13, 24, 0}, {}},
        {"quad768", {1006, 15, 8, 13, 15, 0}, {}},         {"lfe128Fold", {1006, 15, 9, 13, 15, 1}, {}},
        {"ffmpegFrameSize", {1024, 15, 9, 13, 15, 2}, {}}, {"at44k", {1006, 15, 9, 8, 15, 2}, {}},
        {"blocks1024", {1006, 31, 9, 13, 15, 2}, {}},      {"otherRate", {1006, 15, 9, 13, 14, 2}, {}},
    };
    for (const auto& r : rows) {
        const QByteArray stream = makeDtsFrame(r.fields);
        const std::vector<quint8> f = dtsSilentFrameFor(headerOf(stream));
        const QByteArray got(reinterpret_cast<const char*>(f.data()), static_cast<int>(f.size()));
        if (r.builtIn.isEmpty()) {
            const std::vector<quint8> built = build(stream);
            EXPECT_EQ(got, QByteArray(reinterpret_cast<const char*>(built.data()), static_cast<int>(built.size())))
                << r.name;
            EXPECT_EQ(readHeader(f.data()).amode, quint32(r.fields.amode)) << r.name;
            EXPECT_EQ(readHeader(f.data()).lff, quint32(r.fields.lff)) << r.name;
        } else {
            EXPECT_EQ(got, r.builtIn) << r.name;
        }
    }
}

TEST(DtsSilence, BuiltInFramesCarryTheirHeaders)
{
    const struct {
        QByteArray frame;
        int rate, fsize;
    } rows[] = {{bytesOf(dtsSilenceFrame768), 15, 1005}, {bytesOf(dtsSilenceFrame1536), 24, 2012}};
    for (const auto& r : rows) {
        const auto* p = reinterpret_cast<const quint8*>(r.frame.constData());
        BitReader bits(p, static_cast<size_t>(r.frame.size()));
        EXPECT_EQ(bits.read(32), 0x7FFE8001u);
        EXPECT_EQ(bits.read(1), 1u);   // FTYPE
        EXPECT_EQ(bits.read(5), 31u);  // SHORT
        EXPECT_EQ(bits.read(1), 0u);   // CPF
        EXPECT_EQ(bits.read(7), 15u);  // NBLKS
        EXPECT_EQ(bits.read(14), static_cast<quint32>(r.fsize));
        EXPECT_EQ(bits.read(6), 9u);   // AMODE
        EXPECT_EQ(bits.read(4), 13u);  // SFREQ
        EXPECT_EQ(bits.read(5), static_cast<quint32>(r.rate));
        EXPECT_EQ(bits.read(10), 1u);  // ASPF alone
        EXPECT_EQ(bits.read(2), 2u);   // LFF
        EXPECT_EQ(bits.read(1), 1u);   // HFLAG
    }
    EXPECT_EQ(bytesOf(dtsSilenceFrame768).mid(1002, 4), QByteArray("\x1F\xFF\xE0\x00", 4));
    EXPECT_EQ(bytesOf(dtsSilenceFrame768).mid(589, 3), QByteArray("\x7F\xFF\xA8", 3));
    EXPECT_EQ(bytesOf(dtsSilenceFrame1536).mid(2009, 4), QByteArray("\x0F\xFF\xF0\x00", 4));
    EXPECT_EQ(bytesOf(dtsSilenceFrame1536).mid(158, 3), QByteArray("\x31\x80\x00", 3));
}

}  // namespace
