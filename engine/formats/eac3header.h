// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

#include "formats/ac3header.h"

// E-AC3 (ATSC A/52 Annex E) syncframes: the codes and tables, the header with its fields and what
// they give, its reader, and the CRC word. The analysis, the frame loop's plug-in and the silent
// unit all take the format from here; the sync word and acmod are coded as in AC3.

// strmtyp: independent, dependent, independent converted from AC3; 3 is reserved.
inline constexpr quint32 eac3Independent = 0, eac3Dependent = 1, eac3Converted = 2, eac3ReservedStrmtyp = 3;
// bsid 16 is Annex E's; 11 to 15 share its syntax. AC3 frames carry 10 or less.
inline constexpr quint32 eac3FirstBsid = 11, eac3LastBsid = 16;
// fscod 3: the sample rate is a reduced one, given by fscod2 (3 reserved), and the frame has 6
// blocks (numblkscod 3).
inline constexpr quint32 eac3ReducedRates = 3, eac3ReservedFscod2 = 3, eac3SixBlocks = 3;
// ATSC A/52 Annex E, numblkscod: audio blocks per syncframe.
inline constexpr std::array<int, 4> eac3BlocksPerSyncframe = {1, 2, 3, 6};
// ATSC A/52 Annex E, Table E2.3: the reduced sample rates (Hz) by fscod2. (fscod 0 to 2 are
// AC3's rates.)
inline constexpr std::array<int, 3> eac3Fscod2SampleRate = {24000, 22050, 16000};
// The shortest syncframe that holds its header and a CRC word.
inline constexpr int eac3ShortestSyncframe = 12;

// A stream type, a bsid of Annex E's syntax, and a sample rate.
constexpr bool eac3CodesValid(quint32 strmtyp, quint32 fscod, quint32 fscod2, quint32 bsid)
{
    return strmtyp != eac3ReservedStrmtyp && bsid >= eac3FirstBsid && bsid <= eac3LastBsid &&
           !(fscod == eac3ReducedRates && fscod2 == eac3ReservedFscod2);
}

// The fields at fixed places at the start of every syncframe, after the sync word: strmtyp,
// substreamid and frmsiz make bytes 2 and 3; fscod, numblkscod (fscod2 when fscod is 3), acmod
// and lfeon byte 4; bsid is the top of byte 5. The checks made on every frame read them here,
// with no bit reader; readEac3Header takes them from here too.
inline quint32 eac3Strmtyp(const quint8* frame)
{
    return static_cast<quint32>(frame[2]) >> 6;
}
inline quint32 eac3Substreamid(const quint8* frame)
{
    return (static_cast<quint32>(frame[2]) >> 3) & 0x07;
}
inline quint32 eac3Frmsiz(const quint8* frame)
{
    return ((frame[2] & 0x07u) << 8) | frame[3];
}
inline quint32 eac3Fscod(const quint8* frame)
{
    return static_cast<quint32>(frame[4]) >> 6;
}
inline quint32 eac3Fscod2(const quint8* frame)
{
    return eac3Fscod(frame) == eac3ReducedRates ? (static_cast<quint32>(frame[4]) >> 4) & 0x03 : 0;
}
inline quint32 eac3Numblkscod(const quint8* frame)
{
    return eac3Fscod(frame) == eac3ReducedRates ? eac3SixBlocks : (static_cast<quint32>(frame[4]) >> 4) & 0x03;
}
inline quint32 eac3Acmod(const quint8* frame)
{
    return (static_cast<quint32>(frame[4]) >> 1) & 0x07;
}
inline quint32 eac3Lfeon(const quint8* frame)
{
    return frame[4] & 0x01u;
}
inline quint32 eac3Bsid(const quint8* frame)
{
    return static_cast<quint32>(frame[5]) >> 3;
}
// The syncframe's bytes, 2 x (frmsiz + 1).
inline int eac3SyncframeBytes(const quint8* frame)
{
    return 2 * static_cast<int>(eac3Frmsiz(frame)) + 2;
}
// A syncframe of independent substream 0 (strmtyp 0, or 2 for one converted from AC3), which
// starts an access unit.
inline bool eac3StartsAccessUnit(const quint8* frame)
{
    const quint32 strmtyp = eac3Strmtyp(frame);
    return (strmtyp == eac3Independent || strmtyp == eac3Converted) && eac3Substreamid(frame) == 0;
}

// The bytes of the longest bsi before addbsie, mixing metadata with the longest mixdata
// included: under 480 bits.
inline constexpr int eac3HeaderBytes = 80;

// A syncframe's header as A/52 Annex E codes it: the sync word and bsi up to addbsie (which, with
// addbsi, no part of Halvora reads). The mixing metadata and the production information are
// stepped over. A field the header does not carry is 0.
struct Eac3Header {
    quint32 syncword = 0;
    // bsi
    quint32 strmtyp = 0, substreamid = 0, frmsiz = 0, fscod = 0, fscod2 = 0, numblkscod = 0, acmod = 0, lfeon = 0,
            bsid = 0;
    quint32 dialnorm = 0, compre = 0, compr = 0, dialnorm2 = 0, compr2e = 0, compr2 = 0;
    quint32 chanmape = 0, chanmap = 0, mixmdate = 0;
    quint32 infomdate = 0, bsmod = 0, copyrightb = 0, origbs = 0, dsurmod = 0, dheadphonmod = 0, dsurexmod = 0,
            audprodie = 0, audprodi2e = 0, sourcefscod = 0;
    quint32 convsync = 0, blkid = 0, frmsizecod = 0;

    // What the fields give.
    bool complete = false;  // the header lay within the bytes read
    int frameBytes = 0;     // the syncframe's bytes, 2 x (frmsiz + 1)
    int blocks = 0;         // audio blocks of 256 samples
    int sampleRate = 0;     // Hz; 0 for the reserved fscod2

    // A whole header of an E-AC3 syncframe.
    bool valid() const { return complete && syncword == ac3Syncword && eac3CodesValid(strmtyp, fscod, fscod2, bsid); }
};

// Reads the header from the `length` bytes at `frame`; nothing past them is read.
Eac3Header readEac3Header(const quint8* frame, int length);
// The headers of the syncframes in the `length` bytes of an access unit, one after the other at
// the sizes they give, up to the end of the bytes or the first that is not valid (one the bytes
// end inside is not complete).
std::vector<Eac3Header> readEac3UnitHeaders(const quint8* unit, int length);

// The value of a syncframe's CRC word (its last two bytes, crc2): the CRC of the frame after its
// sync word up to the word itself.
quint16 eac3Crc(const quint8* frame, int bytes);
// Stores it there, high byte first.
void storeEac3Crc(quint8* frame, int bytes);
