// Silent AC3 (ATSC A/52) syncframes: the two built-in images, and the builder that writes one for
// any layout, sample rate and frame size. A silent frame codes every channel with the narrowest
// bandwidth, exponents at their smallest level, no dither and bit allocation parameters that
// give every mantissa zero bits (csnroffst and fsnroffst 0); the rest of the frame is unused
// auxiliary bits.

#include "ac3silence.h"

#include "../bitreader.h"
#include "../bitwriter.h"
#include "../crc.h"
#include "ac3.h"

#include <algorithm>
#include <cstring>

// Built-in AC3 syncframes that decode to silence. Bytes 2-3 (crc1) and byte 4 (fscod,
// frmsizecod) are overwritten for the stream they are used in, and the CRC words are computed
// afresh; every byte after the image is zero.

// 2/0 (acmod 2), no LFE.
const std::array<quint8, 176> ac3SilenceStereo = {{
    0x0B, 0x77, 0x1A, 0xE0, 0x94, 0x40, 0x43, 0xE1, 0x06, 0xA0, 0xB9, 0x65, 0xFF, 0x3A, 0xBE, 0x7C, 0xF9, 0xF3,
    0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x1F, 0xF3, 0xAB, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3,
    0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF1, 0x96,
    0x9F, 0xFE, 0x7C, 0x00, 0x78, 0xC0, 0x0C, 0x00, 0x00, 0xF1, 0x80, 0x18, 0x00, 0x01, 0xE3, 0x00, 0x30, 0x00,
    0x03, 0xC6, 0x00, 0x60, 0x00, 0x07, 0x8C, 0x00, 0xC0, 0x00, 0x0F, 0x18, 0x00, 0x00,
}};

// 3/2 (acmod 7) with its LFE channel on.
const std::array<quint8, 432> ac3SilenceSurround = {{
    0x0B, 0x77, 0x9C, 0x88, 0x9C, 0x40, 0xEB, 0xF8, 0x40, 0x3E, 0x95, 0x5E, 0x59, 0x65, 0x96, 0x5F, 0xF3, 0xAB, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF,
    0x9F, 0x3E, 0x7C, 0xF9, 0xF1, 0xFF, 0x3A, 0xBE, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x1F, 0xF3, 0xAB, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E,
    0x7C, 0xF9, 0xF1, 0xFF, 0x3A, 0xBE, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x1F, 0xF3, 0xAB, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C,
    0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F,
    0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7,
    0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF3, 0xE7, 0xCF, 0x9F, 0x3E, 0x7C, 0xF9,
    0xF1, 0xFF, 0x3A, 0xE5, 0xA7, 0xFF, 0x9F, 0x3E, 0x7C, 0xF9, 0xF0, 0x01, 0xE3, 0x40, 0x01, 0xE0, 0x0D, 0x01, 0xE0,
    0x00, 0xF8, 0x00, 0x00, 0x07, 0x8D, 0x00, 0x07, 0x80, 0x34, 0x07, 0x80, 0x03, 0xE0, 0x00, 0x00, 0x1E, 0x34, 0x00,
    0x1E, 0x00, 0xD0, 0x1E, 0x00, 0x0F, 0x80, 0x00, 0x00, 0x78, 0xD0, 0x00, 0x78, 0x03, 0x40, 0x78, 0x00, 0x3E, 0x00,
    0x00, 0x01, 0xE3, 0x40, 0x01, 0xE0, 0x0D, 0x01, 0xE0, 0x00, 0xF8, 0x00, 0x00, 0x07, 0x8D, 0x00, 0x07, 0x80, 0x34,
    0x07, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
}};

namespace {

constexpr quint32 syncword = 0x0B77;
// The last bsid of A/52 AC3; 6 is the alternate bit stream syntax of Annex D, whose bsi has the
// same fields where timecod1e and timecod2e stand (xbsi1e, xbsi2e).
constexpr quint32 lastAc3Bsid = 8;
constexpr quint32 reservedFscod = 3;
constexpr quint32 frmsizecodCount = 38;
constexpr int blocksPerSyncframe = 6;
// At the end of every syncframe: auxdatae, crcrsv and crc2.
constexpr int trailingBits = 1 + 1 + 16;

// The syncinfo and bsi fields a silent frame takes over from the stream's frame.
struct Ac3Bsi {
    quint32 syncword = 0, fscod = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0, cmixlev = 0, surmixlev = 0,
            dsurmod = 0, lfeon = 0, dialnorm = 0, dialnorm2 = 0, copyrightb = 0, origbs = 0;
};

// The longest syncinfo and bsi up to origbs: 122 bits.
constexpr int bsiBytes = 16;

// Reads syncinfo and bsi up to origbs; false when they do not lie within `length` bytes.
bool readAc3Bsi(const quint8* frame, int length, Ac3Bsi& h)
{
    // A copy with zeros behind it, so that nothing is read beyond the bytes given.
    std::array<quint8, bsiBytes + 8> bytes{};
    std::memcpy(bytes.data(), frame, static_cast<size_t>(std::min(length, bsiBytes)));
    const quint8* b = bytes.data();
    BitReader bits(b, bytes.size());
    h.syncword = bits.read(16);                                   // syncword
    bits.read(16);                                                // crc1
    h.fscod = bits.read(2);                                       // fscod
    h.frmsizecod = bits.read(6);                                  // frmsizecod
    h.bsid = bits.read(5);                                        // bsid
    h.bsmod = bits.read(3);                                       // bsmod
    h.acmod = bits.read(3);                                       // acmod
    if ((h.acmod & 1) && h.acmod != 1) h.cmixlev = bits.read(2);  // cmixlev
    if (h.acmod & 4) h.surmixlev = bits.read(2);                  // surmixlev
    if (h.acmod == 2) h.dsurmod = bits.read(2);                   // dsurmod
    h.lfeon = bits.read(1);                                       // lfeon
    h.dialnorm = bits.read(5);                                    // dialnorm
    if (bits.read(1)) bits.read(8);                               // compre, compr
    if (bits.read(1)) bits.read(8);                               // langcode, langcod
    if (bits.read(1)) bits.read(7);                               // audprodie, mixlevel and roomtyp
    if (h.acmod == 0) {
        h.dialnorm2 = bits.read(5);      // dialnorm2
        if (bits.read(1)) bits.read(8);  // compr2e, compr2
        if (bits.read(1)) bits.read(8);  // langcod2e, langcod2
        if (bits.read(1)) bits.read(7);  // audprodi2e, mixlevel2 and roomtyp2
    }
    h.copyrightb = bits.read(1);  // copyrightb
    h.origbs = bits.read(1);      // origbs
    return bits.bitPosition() <= 8 * static_cast<size_t>(length);
}

void writeAc3Bsi(BitStreamWriter& w, const Ac3Bsi& h)
{
    w.put(h.bsid, 5);                                        // bsid
    w.put(h.bsmod, 3);                                       // bsmod
    w.put(h.acmod, 3);                                       // acmod
    if ((h.acmod & 1) && h.acmod != 1) w.put(h.cmixlev, 2);  // cmixlev
    if (h.acmod & 4) w.put(h.surmixlev, 2);                  // surmixlev
    if (h.acmod == 2) w.put(h.dsurmod, 2);                   // dsurmod
    w.put(h.lfeon, 1);                                       // lfeon
    w.put(h.dialnorm, 5);                                    // dialnorm
    w.put(0, 1);                                             // compre
    w.put(0, 1);                                             // langcode
    w.put(0, 1);                                             // audprodie
    if (h.acmod == 0) {
        w.put(h.dialnorm2, 5);  // dialnorm2
        w.put(0, 1);            // compr2e
        w.put(0, 1);            // langcod2e
        w.put(0, 1);            // audprodi2e
    }
    w.put(h.copyrightb, 1);  // copyrightb
    w.put(h.origbs, 1);      // origbs
    w.put(0, 1);             // timecod1e (xbsi1e)
    w.put(0, 1);             // timecod2e (xbsi2e)
    w.put(0, 1);             // addbsie
}

// Bit allocation parameters: the decay, gain and floor codes that E-AC3 frames take when they
// carry none (A/52 Annex E, bamode 0).
constexpr quint32 sdcycod = 2, fdcycod = 1, sgaincod = 1, dbpbcod = 2, floorcod = 7, fgaincod = 4;
// With csnroffst and every fsnroffst 0 the SNR offset is at its lowest and no mantissa of the
// block gets a bit: every bap is 0.
constexpr quint32 silentCsnroffst = 0, silentFsnroffst = 0;

// One audio block. Block 0 carries what A/52 requires there (coupling strategy, rematrixing
// strategy, exponents, bit allocation parameters, SNR offsets); blocks 1 to 5 reuse them.
void writeSilentAudioBlock(BitStreamWriter& w, const Ac3Bsi& h, int blk)
{
    const int nfchans = ac3FullBandwidthChannels[h.acmod];
    const bool first = blk == 0;
    for (int ch = 0; ch < nfchans; ++ch) w.put(0, 1);  // blksw[ch]
    for (int ch = 0; ch < nfchans; ++ch) w.put(0, 1);  // dithflag[ch]
    w.put(0, 1);                                       // dynrnge
    if (h.acmod == 0) w.put(0, 1);                     // dynrng2e
    w.put(first, 1);                                   // cplstre
    if (first) w.put(0, 1);                            // cplinu
    if (h.acmod == 2) {
        w.put(first, 1);  // rematstr
        if (first)
            for (int rbnd = 0; rbnd < 4; ++rbnd) w.put(0, 1);  // rematflg[rbnd]
    }
    for (int ch = 0; ch < nfchans; ++ch) w.put(first ? ac3ExponentD45 : ac3ExponentReuse, 2);  // chexpstr[ch]
    if (h.lfeon) w.put(first, 1);                                                              // lfeexpstr
    if (first) {
        for (int ch = 0; ch < nfchans; ++ch) w.put(ac3NarrowestChbwcod, 6);  // chbwcod[ch]
        for (int ch = 0; ch < nfchans; ++ch) {
            writeQuietestExponents(w, ac3NarrowestD45Groups);  // exps[ch][grp]
            w.put(0, 2);                                       // gainrng[ch]
        }
        if (h.lfeon) writeQuietestExponents(w, ac3LfeGroups);  // lfeexps[grp]
    }
    w.put(first, 1);  // baie
    if (first) {
        w.put(sdcycod, 2);   // sdcycod
        w.put(fdcycod, 2);   // fdcycod
        w.put(sgaincod, 2);  // sgaincod
        w.put(dbpbcod, 2);   // dbpbcod
        w.put(floorcod, 3);  // floorcod
    }
    w.put(first, 1);  // snroffste
    if (first) {
        w.put(silentCsnroffst, 6);  // csnroffst
        for (int ch = 0; ch < nfchans; ++ch) {
            w.put(silentFsnroffst, 4);  // fsnroffst[ch]
            w.put(fgaincod, 3);         // fgaincod[ch]
        }
        if (h.lfeon) {
            w.put(silentFsnroffst, 4);  // lfefsnroffst
            w.put(fgaincod, 3);         // lfefgaincod
        }
    }
    w.put(0, 1);  // deltbaie: in block 0, no delta bit allocation
    w.put(0, 1);  // skiple
    // No mantissas: every bap is 0.
}

}  // namespace

void writeQuietestExponents(BitStreamWriter& w, int groups)
{
    quint32 exponent = 15;
    w.put(exponent, 4);  // the absolute exponent
    for (int grp = 0; grp < groups; ++grp) {
        // Three differentials per group, each coded as 0 to 4 for -2 to +2.
        std::array<quint32, 3> m{};
        for (quint32& mapped : m) {
            const quint32 step = std::min<quint32>(2, 24 - exponent);
            exponent += step;
            mapped = step + 2;
        }
        w.put(25 * m[0] + 5 * m[1] + m[2], 7);  // the group
    }
}

std::vector<quint8> buildAc3SilentFrame(const quint8* firstFrame, int length)
{
    Ac3Bsi h;
    if (firstFrame == nullptr || length <= 0 || !readAc3Bsi(firstFrame, length, h)) return {};
    if (h.syncword != syncword || h.fscod == reservedFscod || h.frmsizecod >= frmsizecodCount || h.bsid > lastAc3Bsid)
        return {};
    const int words = static_cast<int>(ac3FrameSizeTable[(h.fscod << 6) | h.frmsizecod]);

    BitStreamWriter w;
    w.put(syncword, 16);     // syncword
    w.put(0, 16);            // crc1, set below
    w.put(h.fscod, 2);       // fscod
    w.put(h.frmsizecod, 6);  // frmsizecod
    writeAc3Bsi(w, h);
    qint64 firstTwoBlocksEnd = 0;
    for (int blk = 0; blk < blocksPerSyncframe; ++blk) {
        writeSilentAudioBlock(w, h, blk);
        if (blk == 1) firstTwoBlocksEnd = w.bitsWritten();
    }
    // crc1 covers the first 5/8 of the frame, which must hold blocks 0 and 1.
    if (firstTwoBlocksEnd > 16 * ac3FrameSize58(words) || w.bitsWritten() > 16 * words - trailingBits) return {};

    // auxbits, auxdatae and crcrsv (0), and the two CRC words.
    std::vector<quint8> frame(static_cast<size_t>(2 * words), 0);
    std::copy(w.bytes().begin(), w.bytes().end(), frame.begin());
    const quint16 crc1 = calc1(frame.data(), words);
    frame[2] = static_cast<quint8>(crc1 >> 8);
    frame[3] = static_cast<quint8>(crc1 & 0xFF);
    const quint16 crc2 = calc2(frame.data(), words);
    frame[static_cast<size_t>(2 * words - 2)] = static_cast<quint8>(crc2 >> 8);
    frame[static_cast<size_t>(2 * words - 1)] = static_cast<quint8>(crc2 & 0xFF);
    return frame;
}
