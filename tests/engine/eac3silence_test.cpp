// SPDX-License-Identifier: GPL-3.0-or-later
// The silent E-AC3 access unit builder: for every stream type, layout, rate and metadata each
// syncframe has the stream's length and header fields, a valid CRC word, and nothing but zero
// auxiliary bits after its audio blocks; every syncframe of a unit gets its own; headers it cannot
// serve give no unit. That the units decode to silence is checked by ffmpeg in the end-to-end
// tests.

#include <gtest/gtest.h>

#include "formats/eac3.h"
#include "formats/eac3header.h"
#include "formats/eac3silence.h"
#include "streamfixture.h"
#include "values/crc.h"

#include <array>
#include <string>
#include <vector>

namespace {

// The bsi of a stream's syncframe, mixing and informational metadata included where asked.
struct Eac3Bsi {
    int strmtyp = 0, substreamid = 0, bytes = 384, fscod = 0, numblkscod = 3, acmod = 2, lfeon = 0, bsid = 16,
        dialnorm = 27, dialnorm2 = 20;
    int chanmape = 0, chanmap = 0;
    bool mixmdate = false;
    int mixdef = 0;
    bool infomdate = false;
    int bsmod = 0, copyrightb = 0, origbs = 0, dsurmod = 0, dheadphonmod = 0, dsurexmod = 0, sourcefscod = 0;
    int convsync = 0, blkid = 0, frmsizecod = 0;
    int addbsil = -1;  // -1: no additional bsi
    int blocks() const { return fscod == 3 ? 6 : std::array<int, 4>{1, 2, 3, 6}[static_cast<size_t>(numblkscod)]; }
};

QByteArray eac3Frame(const Eac3Bsi& h, int* headerBits = nullptr)
{
    BitWriter w;
    const auto put = [&w](auto value, int n) { w.put(static_cast<quint32>(value), n); };
    put(0x0B77, 16);           // syncword
    put(h.strmtyp, 2);         // strmtyp
    put(h.substreamid, 3);     // substreamid
    put(h.bytes / 2 - 1, 11);  // frmsiz
    put(h.fscod, 2);           // fscod
    put(h.numblkscod, 2);      // numblkscod (fscod2)
    put(h.acmod, 3);           // acmod
    put(h.lfeon, 1);           // lfeon
    put(h.bsid, 5);            // bsid
    put(h.dialnorm, 5);        // dialnorm
    put(1, 1);                 // compre
    put(0x33, 8);              // compr
    if (h.acmod == 0) {
        put(h.dialnorm2, 5);  // dialnorm2
        put(1, 1);            // compr2e
        put(0x44, 8);         // compr2
    }
    if (h.strmtyp == 1) {
        put(h.chanmape, 1);                  // chanmape
        if (h.chanmape) put(h.chanmap, 16);  // chanmap
    }
    put(h.mixmdate, 1);  // mixmdate
    if (h.mixmdate) {
        if (h.acmod > 2) put(1, 2);  // dmixmod
        if ((h.acmod & 1) && h.acmod > 2) {
            put(3, 3);  // ltrtcmixlev
            put(4, 3);  // lorocmixlev
        }
        if (h.acmod & 4) {
            put(5, 3);  // ltrtsurmixlev
            put(6, 3);  // lorosurmixlev
        }
        if (h.lfeon) {
            put(1, 1);   // lfemixlevcode
            put(10, 5);  // lfemixlevcod
        }
        if (h.strmtyp == 0) {
            put(1, 1);   // pgmscle
            put(17, 6);  // pgmscl
            if (h.acmod == 0) {
                put(1, 1);   // pgmscl2e
                put(18, 6);  // pgmscl2
            }
            put(1, 1);                          // extpgmscle
            put(19, 6);                         // extpgmscl
            put(h.mixdef, 2);                   // mixdef
            if (h.mixdef == 1) put(0x15, 5);    // premixcmpsel, drcsrc, premixcmpscl
            if (h.mixdef == 2) put(0xABC, 12);  // mixdata
            if (h.mixdef == 3) {
                put(3, 5);                                     // mixdeflen
                for (int i = 0; i < 3 + 2; ++i) put(0xC3, 8);  // mixdata
            }
            if (h.acmod < 2) {
                put(1, 1);     // paninfoe
                put(0x80, 8);  // panmean
                put(0x21, 6);  // paninfo
                if (h.acmod == 0) {
                    put(1, 1);     // paninfo2e
                    put(0x81, 8);  // panmean2
                    put(0x22, 6);  // paninfo2
                }
            }
            put(1, 1);  // frmmixcfginfoe
            if (h.numblkscod == 0 && h.fscod != 3) {
                put(7, 5);  // blkmixcfginfo[0]
            } else {
                for (int blk = 0; blk < h.blocks(); ++blk) {
                    put(blk % 2, 1);           // blkmixcfginfoe
                    if (blk % 2) put(blk, 5);  // blkmixcfginfo[blk]
                }
            }
        }
    }
    put(h.infomdate, 1);  // infomdate
    if (h.infomdate) {
        put(h.bsmod, 3);       // bsmod
        put(h.copyrightb, 1);  // copyrightb
        put(h.origbs, 1);      // origbs
        if (h.acmod == 2) {
            put(h.dsurmod, 2);       // dsurmod
            put(h.dheadphonmod, 2);  // dheadphonmod
        }
        if (h.acmod >= 6) put(h.dsurexmod, 2);  // dsurexmod
        put(1, 1);                              // audprodie
        put(0x9B, 8);                           // mixlevel, roomtyp, adconvtyp
        if (h.acmod == 0) {
            put(1, 1);     // audprodi2e
            put(0x9C, 8);  // mixlevel2, roomtyp2, adconvtyp2
        }
        if (h.fscod < 3) put(h.sourcefscod, 1);  // sourcefscod
    }
    const bool sixBlocks = h.fscod == 3 || h.numblkscod == 3;
    if (h.strmtyp == 0 && !sixBlocks) put(h.convsync, 1);  // convsync
    if (h.strmtyp == 2) {
        if (!sixBlocks) put(h.blkid, 1);                 // blkid
        if (sixBlocks || h.blkid) put(h.frmsizecod, 6);  // frmsizecod
    }
    put(h.addbsil >= 0, 1);  // addbsie
    if (h.addbsil >= 0) {
        put(h.addbsil, 6);                                  // addbsil
        for (int i = 0; i <= h.addbsil; ++i) put(0x0B, 8);  // addbsi
    }
    if (headerBits) *headerBits = w.bitsWritten();
    QByteArray frame = w.bytes();
    while (frame.size() < h.bytes) frame.append(static_cast<char>(0x3C + frame.size()));
    return frame.left(h.bytes);
}

std::vector<quint8> builtEac3(const QByteArray& unit, int length = -1)
{
    return buildEac3SilentUnit(readEac3UnitHeaders(reinterpret_cast<const quint8*>(unit.constData()),
                                                   length < 0 ? static_cast<int>(unit.size()) : length));
}

// The bsi of a silent syncframe as a decoder reads it: it carries no compression gain, no mixing
// metadata and no additional bsi.
struct SilentEac3 {
    Eac3Bsi bsi;
    bool bare = true;
};
SilentEac3 readBack(const quint8* frame)
{
    SilentEac3 r;
    Eac3Bsi& h = r.bsi;
    std::vector<quint8> padded(frame, frame + 64);
    padded.resize(72);
    const quint8* b = padded.data();
    quint32 p = 16;
    const auto field = [&](int bits) { return static_cast<int>(readBitsAt(b, p, bits)); };
    h.strmtyp = field(2);
    h.substreamid = field(3);
    h.bytes = 2 * field(11) + 2;
    h.fscod = field(2);
    h.numblkscod = field(2);
    h.acmod = field(3);
    h.lfeon = field(1);
    h.bsid = field(5);
    h.dialnorm = field(5);
    if (field(1)) r.bare = false;  // compre
    if (h.acmod == 0) {
        h.dialnorm2 = field(5);
        if (field(1)) r.bare = false;  // compr2e
    }
    if (h.strmtyp == 1) {
        h.chanmape = field(1);
        if (h.chanmape) h.chanmap = field(16);
    }
    if (field(1)) r.bare = false;  // mixmdate
    h.infomdate = field(1);
    if (h.infomdate) {
        h.bsmod = field(3);
        h.copyrightb = field(1);
        h.origbs = field(1);
        if (h.acmod == 2) {
            h.dsurmod = field(2);
            h.dheadphonmod = field(2);
        }
        if (h.acmod >= 6) h.dsurexmod = field(2);
        if (field(1)) r.bare = false;                  // audprodie
        if (h.acmod == 0 && field(1)) r.bare = false;  // audprodi2e
        if (h.fscod < 3) h.sourcefscod = field(1);
    }
    const bool sixBlocks = h.fscod == 3 || h.numblkscod == 3;
    if (h.strmtyp == 0 && !sixBlocks) h.convsync = field(1);
    if (h.strmtyp == 2) {
        h.blkid = sixBlocks ? 1 : field(1);
        if (h.blkid) h.frmsizecod = field(6);
    }
    if (field(1)) r.bare = false;  // addbsie
    return r;
}

void expectSameBsi(const Eac3Bsi& out, const Eac3Bsi& in, const std::string& row)
{
    EXPECT_EQ(out.strmtyp, in.strmtyp) << row;
    EXPECT_EQ(out.substreamid, in.substreamid) << row;
    EXPECT_EQ(out.bytes, in.bytes) << row;
    EXPECT_EQ(out.fscod, in.fscod) << row;
    EXPECT_EQ(out.numblkscod, in.numblkscod) << row;
    EXPECT_EQ(out.acmod, in.acmod) << row;
    EXPECT_EQ(out.lfeon, in.lfeon) << row;
    EXPECT_EQ(out.bsid, in.bsid) << row;
    EXPECT_EQ(out.dialnorm, in.dialnorm) << row;
    if (in.acmod == 0) {
        EXPECT_EQ(out.dialnorm2, in.dialnorm2) << row;
    }
    EXPECT_EQ(out.chanmape, in.chanmape) << row;
    EXPECT_EQ(out.chanmap, in.chanmap) << row;
    EXPECT_EQ(out.infomdate, in.infomdate) << row;
    EXPECT_EQ(out.bsmod, in.bsmod) << row;
    EXPECT_EQ(out.copyrightb, in.copyrightb) << row;
    EXPECT_EQ(out.origbs, in.origbs) << row;
    EXPECT_EQ(out.dsurmod, in.dsurmod) << row;
    EXPECT_EQ(out.dheadphonmod, in.dheadphonmod) << row;
    EXPECT_EQ(out.dsurexmod, in.dsurexmod) << row;
    EXPECT_EQ(out.sourcefscod, in.sourcefscod) << row;
    EXPECT_EQ(out.convsync, in.convsync) << row;
    EXPECT_EQ(out.blkid, in.blkid) << row;
    EXPECT_EQ(out.frmsizecod, in.frmsizecod) << row;
}

// The CRC word at the end covers the frame after its sync word, and the bit before encinfo
// (auxdatae) is 0.
void expectValidEnd(const quint8* frame, int bytes, const std::string& row)
{
    EXPECT_EQ(crc16(0, frame + 2, static_cast<size_t>(bytes - 2)), 0) << row;
    EXPECT_EQ((frame[bytes - 3] >> 1) & 1, 0) << row << ": auxdatae";
}

// Every stream type, layout and rate (fscod with numblkscod, or fscod 3 with fscod2), through
// every kind of mixing and informational metadata the stream's header may carry.
TEST(Eac3SilentUnit, EverySyncframeKind)
{
    int row = 0;
    for (int strmtyp = 0; strmtyp < 3; ++strmtyp)
        for (int acmod = 0; acmod < 8; ++acmod)
            for (int lfeon = 0; lfeon < 2; ++lfeon)
                for (int rate = 0; rate < 15; ++rate, ++row) {
                    Eac3Bsi in;
                    in.strmtyp = strmtyp;
                    in.substreamid = strmtyp == 1 ? row % 8 : 0;
                    in.fscod = rate < 12 ? rate / 4 : 3;
                    in.numblkscod = rate < 12 ? rate % 4 : rate - 12;
                    in.acmod = acmod;
                    in.lfeon = lfeon;
                    in.bsid = 11 + row % 6;
                    in.bytes = 96 + 2 * (row % 200);
                    in.dialnorm = 1 + row % 31;
                    in.chanmape = strmtyp == 1 && row % 3 != 0;
                    in.chanmap = in.chanmape ? 0xA000 >> (row % 5) : 0;
                    in.mixmdate = row % 2 == 0;
                    in.mixdef = (row / 2) % 4;
                    in.infomdate = row % 3 != 1;
                    if (in.infomdate) {
                        in.bsmod = row % 8;
                        in.copyrightb = row % 2;
                        in.origbs = (row / 2) % 2;
                        if (acmod == 2) in.dsurmod = 1 + row % 3, in.dheadphonmod = 2;
                        if (acmod >= 6) in.dsurexmod = 1 + row % 3;
                        if (in.fscod < 3) in.sourcefscod = 1;
                    }
                    const bool sixBlocks = in.fscod == 3 || in.numblkscod == 3;
                    if (strmtyp == 0 && !sixBlocks) in.convsync = row % 2;
                    if (strmtyp == 2) in.blkid = sixBlocks ? 1 : row % 2, in.frmsizecod = in.blkid ? 1 + row % 37 : 0;
                    in.addbsil = row % 4 == 3 ? 2 : -1;

                    const std::string name = "strmtyp " + std::to_string(strmtyp) + " acmod " + std::to_string(acmod) +
                                             " lfeon " + std::to_string(lfeon) + " rate " + std::to_string(rate);
                    const std::vector<quint8> unit = builtEac3(eac3Frame(in));
                    ASSERT_EQ(static_cast<int>(unit.size()), in.bytes) << name;
                    EXPECT_EQ(unit[0], 0x0B) << name;
                    EXPECT_EQ(unit[1], 0x77) << name;
                    const SilentEac3 out = readBack(unit.data());
                    EXPECT_TRUE(out.bare) << name;
                    expectSameBsi(out.bsi, in, name);
                    expectValidEnd(unit.data(), in.bytes, name);
                }
}

// A 7.1 unit (substream 0 in 3/2 with LFE, a dependent frame with the back pair), followed by a
// second programme with its own dependent frame: one silent syncframe for each, in order.
TEST(Eac3SilentUnit, EverySubstreamOfTheUnit)
{
    Eac3Bsi main, back, second, secondDependent;
    main.acmod = 7;
    main.lfeon = 1;
    main.bytes = 1536;
    back.strmtyp = 1;
    back.acmod = 2;
    back.bytes = 512;
    back.chanmape = 1;
    back.chanmap = 0x0200;  // Lrs/Rrs
    second.substreamid = 1;
    second.acmod = 1;
    second.bytes = 256;
    secondDependent = back;
    secondDependent.substreamid = 1;
    secondDependent.chanmape = 0;
    secondDependent.chanmap = 0;
    const QByteArray input = eac3Frame(main) + eac3Frame(back) + eac3Frame(second) + eac3Frame(secondDependent);

    const std::vector<quint8> unit = builtEac3(input);
    ASSERT_EQ(unit.size(), static_cast<size_t>(input.size()));
    EXPECT_EQ(eac3UnitLength(unit.data()), input.size());
    int offset = 0;
    for (const Eac3Bsi& in : {main, back, second, secondDependent}) {
        const std::string row = "at " + std::to_string(offset);
        expectSameBsi(readBack(unit.data() + offset).bsi, in, row);
        expectValidEnd(unit.data() + offset, in.bytes, row);
        offset += in.bytes;
    }

    // A first unit that the end of the file cut short: the frames whose headers are there.
    EXPECT_EQ(builtEac3(input, 1536 + 100).size(), 1536u + 512u);
}

TEST(Eac3SilentUnit, NoUnitForSyncframesItCannotServe)
{
    const auto with = [](auto change) {
        Eac3Bsi h;
        change(h);
        return h;
    };
    const struct {
        const char* name;
        Eac3Bsi bsi;
    } rows[] = {
        {"reserved strmtyp", with([](Eac3Bsi& h) { h.strmtyp = 3; })},
        {"bsid 10 (AC3)", with([](Eac3Bsi& h) { h.bsid = 10; })},
        {"bsid 17", with([](Eac3Bsi& h) { h.bsid = 17; })},
        {"reserved fscod2", with([](Eac3Bsi& h) { h.fscod = 3, h.numblkscod = 3; })},
        {"too short for 3/2 with LFE in 6 blocks", with([](Eac3Bsi& h) { h.acmod = 7, h.lfeon = 1, h.bytes = 60; })},
    };
    for (const auto& r : rows) EXPECT_TRUE(builtEac3(eac3Frame(r.bsi)).empty()) << r.name;

    // One syncframe that cannot be served spoils the unit: a silent unit without it would lose
    // its channels.
    Eac3Bsi dependent;
    dependent.strmtyp = 1;
    dependent.bsid = 9;
    EXPECT_TRUE(builtEac3(eac3Frame({}) + eac3Frame(dependent)).empty());

    // A header cut short: its bytes are enough, fewer are not.
    Eac3Bsi full;
    full.mixmdate = full.infomdate = true;
    full.mixdef = 3;
    full.numblkscod = 1;
    int bits = 0;
    const QByteArray frame = eac3Frame(full, &bits);
    const int bytes = (bits + 7) / 8;
    EXPECT_EQ(builtEac3(frame, bytes).size(), 384u);
    EXPECT_TRUE(builtEac3(frame, bytes - 1).empty());
    EXPECT_TRUE(buildEac3SilentUnit(readEac3UnitHeaders(nullptr, 384)).empty());
    EXPECT_TRUE(buildEac3SilentUnit({}).empty());
}

}  // namespace
