// SPDX-License-Identifier: GPL-3.0-or-later
// The E-AC3 syncframe header, read in bit-stream order (ATSC A/52 Annex E, bsi), and its CRC
// word.

#include "formats/eac3header.h"

#include "values/bitreader.h"
#include "values/crc.h"

#include <algorithm>
#include <cstring>

namespace {

// syncword, strmtyp, substreamid, frmsiz, fscod, numblkscod or fscod2, acmod, lfeon and bsid: the
// fields at fixed places.
constexpr int fixedFieldBits = 16 + 2 + 3 + 11 + 2 + 2 + 3 + 1 + 5;

}  // namespace

Eac3Header readEac3Header(const quint8* frame, int length)
{
    Eac3Header h;
    if (frame == nullptr || length <= 0) return h;
    // A copy with zeros behind it, so that nothing is read beyond the bytes given.
    std::array<quint8, eac3HeaderBytes + 8> bytes{};
    std::memcpy(bytes.data(), frame, static_cast<size_t>(std::min(length, eac3HeaderBytes)));
    const quint8* b = bytes.data();

    h.syncword = (static_cast<quint32>(b[0]) << 8) | b[1];  // syncword
    h.strmtyp = eac3Strmtyp(b);                             // strmtyp
    h.substreamid = eac3Substreamid(b);                     // substreamid
    h.frmsiz = eac3Frmsiz(b);                               // frmsiz
    h.fscod = eac3Fscod(b);                                 // fscod
    h.fscod2 = eac3Fscod2(b);                               // fscod2, when fscod is 3
    h.numblkscod = eac3Numblkscod(b);                       // numblkscod, else
    h.acmod = eac3Acmod(b);                                 // acmod
    h.lfeon = eac3Lfeon(b);                                 // lfeon
    h.bsid = eac3Bsid(b);                                   // bsid
    h.blocks = eac3BlocksPerSyncframe[h.numblkscod];

    BitReader bits(b, bytes.size());
    bits.skip(fixedFieldBits);
    const auto field = [&](int n) { return bits.read(n); };
    const auto skip = [&](quint32 n) { bits.skip(static_cast<int>(n)); };
    h.dialnorm = field(5);             // dialnorm
    h.compre = field(1);               // compre
    if (h.compre) h.compr = field(8);  // compr
    if (h.acmod == 0) {
        h.dialnorm2 = field(5);              // dialnorm2
        h.compr2e = field(1);                // compr2e
        if (h.compr2e) h.compr2 = field(8);  // compr2
    }
    if (h.strmtyp == eac3Dependent) {
        h.chanmape = field(1);                  // chanmape
        if (h.chanmape) h.chanmap = field(16);  // chanmap
    }
    h.mixmdate = field(1);  // mixmdate
    if (h.mixmdate) {
        if (h.acmod > 2) skip(2);                   // dmixmod
        if ((h.acmod & 1) && h.acmod > 2) skip(6);  // ltrtcmixlev, lorocmixlev
        if (h.acmod & 4) skip(6);                   // ltrtsurmixlev, lorosurmixlev
        if (h.lfeon && field(1)) skip(5);           // lfemixlevcode, lfemixlevcod
        if (h.strmtyp == eac3Independent) {
            if (field(1)) skip(6);                      // pgmscle, pgmscl
            if (h.acmod == 0 && field(1)) skip(6);      // pgmscl2e, pgmscl2
            if (field(1)) skip(6);                      // extpgmscle, extpgmscl
            const quint32 mixdef = field(2);            // mixdef
            if (mixdef == 1) skip(5);                   // premixcmpsel, drcsrc, premixcmpscl
            if (mixdef == 2) skip(12);                  // mixdata
            if (mixdef == 3) skip(8 * (field(5) + 2));  // mixdeflen, mixdata
            if (h.acmod < 2) {
                if (field(1)) skip(14);                  // paninfoe, panmean, paninfo
                if (h.acmod == 0 && field(1)) skip(14);  // paninfo2e, panmean2, paninfo2
            }
            if (field(1)) {  // frmmixcfginfoe
                if (h.numblkscod == 0) {
                    skip(5);  // blkmixcfginfo[0]
                } else {
                    for (int blk = 0; blk < h.blocks; ++blk)
                        if (field(1)) skip(5);  // blkmixcfginfoe, blkmixcfginfo[blk]
                }
            }
        }
    }
    h.infomdate = field(1);  // infomdate
    if (h.infomdate) {
        h.bsmod = field(3);       // bsmod
        h.copyrightb = field(1);  // copyrightb
        h.origbs = field(1);      // origbs
        if (h.acmod == 2) {
            h.dsurmod = field(2);       // dsurmod
            h.dheadphonmod = field(2);  // dheadphonmod
        }
        if (h.acmod >= 6) h.dsurexmod = field(2);                  // dsurexmod
        h.audprodie = field(1);                                    // audprodie
        if (h.audprodie) skip(8);                                  // mixlevel, roomtyp, adconvtyp
        if (h.acmod == 0) h.audprodi2e = field(1);                 // audprodi2e
        if (h.audprodi2e) skip(8);                                 // mixlevel2, roomtyp2, adconvtyp2
        if (h.fscod < eac3ReducedRates) h.sourcefscod = field(1);  // sourcefscod
    }
    if (h.strmtyp == eac3Independent && h.numblkscod != eac3SixBlocks) h.convsync = field(1);  // convsync
    if (h.strmtyp == eac3Converted) {
        h.blkid = h.numblkscod == eac3SixBlocks ? 1 : field(1);  // blkid
        if (h.blkid) h.frmsizecod = field(6);                    // frmsizecod
    }

    h.complete = bits.bitPosition() <= 8 * static_cast<size_t>(length);
    h.frameBytes = 2 * static_cast<int>(h.frmsiz) + 2;
    if (h.fscod < eac3ReducedRates)
        h.sampleRate = ac3FscodSampleRate[h.fscod];
    else if (h.fscod2 < eac3ReservedFscod2)
        h.sampleRate = eac3Fscod2SampleRate[h.fscod2];
    return h;
}

std::vector<Eac3Header> readEac3UnitHeaders(const quint8* unit, int length)
{
    std::vector<Eac3Header> headers;
    if (unit == nullptr) return headers;
    for (int offset = 0; offset < length; offset += headers.back().frameBytes) {
        headers.push_back(readEac3Header(unit + offset, length - offset));
        if (!headers.back().valid()) break;
    }
    return headers;
}

quint16 eac3Crc(const quint8* frame, int bytes)
{
    return crc16(0, frame + 2, static_cast<size_t>(bytes - 4));
}

void storeEac3Crc(quint8* frame, int bytes)
{
    const quint16 crc = eac3Crc(frame, bytes);
    frame[bytes - 2] = static_cast<quint8>(crc >> 8);
    frame[bytes - 1] = static_cast<quint8>(crc & 0xFF);
}
