// SPDX-License-Identifier: GPL-3.0-or-later
// The AC3 syncframe header, read in bit-stream order (ATSC A/52 section 5.3), and its CRC words.

#include "formats/ac3header.h"

#include "values/bitreader.h"
#include "values/crc.h"

#include <algorithm>
#include <cstring>

namespace {

// syncword, crc1, fscod, frmsizecod, bsid, bsmod and acmod: the fields at fixed places.
constexpr int fixedFieldBits = 16 + 16 + 2 + 6 + 5 + 3 + 3;

}  // namespace

Ac3Header readAc3Header(const quint8* frame, int length)
{
    Ac3Header h;
    if (frame == nullptr || length <= 0) return h;
    // A copy with zeros behind it, so that nothing is read beyond the bytes given.
    std::array<quint8, ac3HeaderBytes> bytes{};
    std::memcpy(bytes.data(), frame, static_cast<size_t>(std::min(length, ac3HeaderBytes)));
    const quint8* b = bytes.data();

    // syncinfo
    h.syncword = (static_cast<quint32>(b[0]) << 8) | b[1];  // syncword
    h.crc1 = (static_cast<quint32>(b[2]) << 8) | b[3];      // crc1
    h.fscod = ac3Fscod(b);                                  // fscod
    h.frmsizecod = ac3Frmsizecod(b);                        // frmsizecod
    // bsi
    h.bsid = ac3Bsid(b);    // bsid
    h.bsmod = ac3Bsmod(b);  // bsmod
    h.acmod = ac3Acmod(b);  // acmod
    BitReader bits(b, bytes.size());
    bits.skip(fixedFieldBits);
    if ((h.acmod & 1) && h.acmod != 1) h.cmixlev = bits.read(2);  // cmixlev
    if (h.acmod & 4) h.surmixlev = bits.read(2);                  // surmixlev
    if (h.acmod == 2) h.dsurmod = bits.read(2);                   // dsurmod
    h.lfeon = bits.read(1);                                       // lfeon
    h.dialnorm = bits.read(5);                                    // dialnorm
    h.compre = bits.read(1);                                      // compre
    if (h.compre) h.compr = bits.read(8);                         // compr
    h.langcode = bits.read(1);                                    // langcode
    if (h.langcode) h.langcod = bits.read(8);                     // langcod
    h.audprodie = bits.read(1);                                   // audprodie
    if (h.audprodie) {
        h.mixlevel = bits.read(5);  // mixlevel
        h.roomtyp = bits.read(2);   // roomtyp
    }
    if (h.acmod == 0) {
        h.dialnorm2 = bits.read(5);                  // dialnorm2
        h.compr2e = bits.read(1);                    // compr2e
        if (h.compr2e) h.compr2 = bits.read(8);      // compr2
        h.langcod2e = bits.read(1);                  // langcod2e
        if (h.langcod2e) h.langcod2 = bits.read(8);  // langcod2
        h.audprodi2e = bits.read(1);                 // audprodi2e
        if (h.audprodi2e) {
            h.mixlevel2 = bits.read(5);  // mixlevel2
            h.roomtyp2 = bits.read(2);   // roomtyp2
        }
    }
    h.copyrightb = bits.read(1);  // copyrightb
    h.origbs = bits.read(1);      // origbs

    h.complete = bits.bitPosition() <= 8 * static_cast<size_t>(length);
    h.frameWords = ac3FrameWords(h.fscod, h.frmsizecod);
    const quint32 shift = ac3RateShift(h.bsid);
    h.sampleRate = h.fscod < ac3ReservedFscod ? ac3FscodSampleRate[h.fscod] >> shift : 0;
    h.bitrate = h.frmsizecod < ac3FrmsizecodCount ? ac3NominalBitrate[h.frmsizecod] >> shift : 0;
    return h;
}

void storeAc3Crcs(quint8* frame, int words)
{
    const quint16 c1 = calc1(frame, words);
    const quint16 c2 = calc2(frame, words);
    const auto last = static_cast<size_t>(2 * words);
    frame[2] = static_cast<quint8>(c1 >> 8);
    frame[3] = static_cast<quint8>(c1 & 0xFF);
    frame[last - 2] = static_cast<quint8>(c2 >> 8);
    frame[last - 1] = static_cast<quint8>(c2 & 0xFF);
}
