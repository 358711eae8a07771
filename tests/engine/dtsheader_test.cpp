// SPDX-License-Identifier: GPL-3.0-or-later
// The DTS core frame header as the reader takes it apart: every coded field at its place, with
// and without HCRC, the figures derived from them, and no byte read past those it is given.

#include <gtest/gtest.h>

#include <vector>

#include "formats/dtsheader.h"
#include "values/bitwriter.h"

namespace {

// A header with a different value in each field, so that a field read from its neighbour's bits
// shows.
struct Coded {
    quint32 cpf, nblks, fsize, amode, sfreq, rate, lff, hcrc, vernum, pcmr, dialnorm;
};

std::vector<quint8> headerBytes(const Coded& c)
{
    BitStreamWriter w;
    w.put(0x7FFE8001, 32);         // SYNC
    w.put(1, 1);                   // FTYPE
    w.put(30, 5);                  // SHORT
    w.put(c.cpf, 1);               // CPF
    w.put(c.nblks, 7);             // NBLKS
    w.put(c.fsize, 14);            // FSIZE
    w.put(c.amode, 6);             // AMODE
    w.put(c.sfreq, 4);             // SFREQ
    w.put(c.rate, 5);              // RATE
    w.put(0, 1);                   // MIX
    w.put(1, 1);                   // DYNF
    w.put(0, 1);                   // TIMEF
    w.put(1, 1);                   // AUXF
    w.put(1, 1);                   // HDCD
    w.put(5, 3);                   // EXT_AUDIO_ID
    w.put(0, 1);                   // EXT_AUDIO
    w.put(1, 1);                   // ASPF
    w.put(c.lff, 2);               // LFF
    w.put(0, 1);                   // HFLAG
    if (c.cpf) w.put(c.hcrc, 16);  // HCRC
    w.put(1, 1);                   // FILTS
    w.put(c.vernum, 4);            // VERNUM
    w.put(2, 2);                   // CHIST
    w.put(c.pcmr, 3);              // PCMR
    w.put(1, 1);                   // SUMF
    w.put(0, 1);                   // SUMS
    w.put(c.dialnorm, 4);          // DIALNORM
    return w.bytes();
}

TEST(DtsHeader, EveryFieldAtItsPlace)
{
    const struct {
        const char* name;
        Coded coded;
        int headerBytes, coreBytes, samples, channels;
        qint32 sampleRate, bitRate;
    } rows[] = {
        {"noCrc", {0, 15, 1005, 9, 13, 15, 2, 0, 7, 6, 9}, 13, 1006, 512, 5, 48000, 768},
        {"withCrc", {1, 31, 2047, 2, 8, 24, 1, 0xA55A, 6, 5, 12}, 15, 2048, 1024, 2, 44100, 1536},
        {"userDefinedAndInvalid", {0, 127, 16383, 40, 4, 30, 0, 0, 15, 7, 15}, 13, 16384, 4096, 0, 0, 0},
    };
    for (const auto& r : rows) {
        const std::vector<quint8> bytes = headerBytes(r.coded);
        ASSERT_EQ(bytes.size(), size_t(r.headerBytes)) << r.name;
        const DtsHeader h = readDtsHeader(bytes.data(), bytes.size());
        EXPECT_EQ(h.sync, dtsCoreSync) << r.name;
        EXPECT_EQ(h.ftype, 1u) << r.name;
        EXPECT_EQ(h.shortSamples, 30u) << r.name;
        EXPECT_EQ(h.cpf, r.coded.cpf) << r.name;
        EXPECT_EQ(h.nblks, r.coded.nblks) << r.name;
        EXPECT_EQ(h.fsize, r.coded.fsize) << r.name;
        EXPECT_EQ(h.amode, r.coded.amode) << r.name;
        EXPECT_EQ(h.sfreq, r.coded.sfreq) << r.name;
        EXPECT_EQ(h.rate, r.coded.rate) << r.name;
        EXPECT_EQ((std::vector<quint32>{h.mix, h.dynf, h.timef, h.auxf, h.hdcd, h.extAudioId, h.extAudio, h.aspf}),
                  (std::vector<quint32>{0, 1, 0, 1, 1, 5, 0, 1}))
            << r.name;
        EXPECT_EQ(h.lff, r.coded.lff) << r.name;
        EXPECT_EQ(h.hflag, 0u) << r.name;
        EXPECT_EQ(h.hcrc, r.coded.hcrc) << r.name;
        EXPECT_EQ((std::vector<quint32>{h.filts, h.vernum, h.chist, h.pcmr, h.sumf, h.sums, h.dialnorm}),
                  (std::vector<quint32>{1, r.coded.vernum, 2, r.coded.pcmr, 1, 0, r.coded.dialnorm}))
            << r.name;

        EXPECT_EQ(h.headerBytes(), r.headerBytes) << r.name;
        EXPECT_EQ(h.coreBytes(), r.coreBytes) << r.name;
        EXPECT_EQ(h.samples(), r.samples) << r.name;
        EXPECT_EQ(h.channels(), r.channels) << r.name;
        EXPECT_EQ(h.sampleRate(), r.sampleRate) << r.name;
        EXPECT_EQ(h.bitRate(), r.bitRate) << r.name;
    }
}

// The frame reader measures a frame from its first 8 bytes: FSIZE is whole in them, and what lies
// past them reads as 0 (a sanitizer build sees any read beyond).
TEST(DtsHeader, ReadsNoFurtherThanItIsGiven)
{
    const std::vector<quint8> whole = headerBytes({0, 15, 1005, 9, 13, 15, 2, 0, 7, 6, 9});
    const std::vector<quint8> first(whole.begin(), whole.begin() + dtsFsizeBytes);
    const DtsHeader h = readDtsHeader(first.data(), first.size());
    EXPECT_EQ(h.coreBytes(), 1006);
    EXPECT_EQ(h.nblks, 15u);
    EXPECT_EQ(h.amode, 8u);  // AMODE 9, whose low two bits lie in byte 8
    EXPECT_EQ(h.sfreq, 0u);
    EXPECT_EQ(h.dialnorm, 0u);
}

}  // namespace
