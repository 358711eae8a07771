// Silent E-AC3 (ATSC A/52 Annex E) access units. Every syncframe is written the way the silent
// AC3 frame is: each channel with the narrowest bandwidth, exponents at their smallest level, no
// dither, and a frame SNR offset (frmcsnroffst and frmfsnroffst 0) that gives every mantissa
// zero bits; the rest of the frame is unused auxiliary bits.

#include "eac3silence.h"

#include "../bitreader.h"
#include "../bitwriter.h"
#include "../crc.h"
#include "ac3silence.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr quint32 syncword = 0x0B77;
// strmtyp: independent, dependent, independent converted from AC3; 3 is reserved.
constexpr quint32 independentStream = 0, dependentStream = 1, convertedStream = 2;
// bsid 16 is Annex E's; 11 to 15 share its syntax.
constexpr quint32 firstEac3Bsid = 11, lastEac3Bsid = 16;
// fscod 3: the sample rate is a reduced one, given by fscod2 (3 reserved), and there are 6 blocks.
constexpr quint32 reducedRates = 3, reservedFscod2 = 3;
constexpr quint32 sixBlocks = 3;
// ATSC A/52 Annex E, numblkscod: audio blocks per syncframe.
inline constexpr std::array<int, 4> blocksOfNumblkscod = {1, 2, 3, 6};
// At the end of every syncframe: auxdatae, encinfo and crc2.
constexpr int trailingBits = 1 + 1 + 16;

// The bsi fields a silent syncframe takes over from the stream's.
struct Eac3Bsi {
    quint32 syncword = 0, strmtyp = 0, substreamid = 0, frmsiz = 0, fscod = 0, fscod2 = 0, numblkscod = 0, acmod = 0,
            lfeon = 0, bsid = 0, dialnorm = 0, dialnorm2 = 0, chanmape = 0, chanmap = 0, infomdate = 0, bsmod = 0,
            copyrightb = 0, origbs = 0, dsurmod = 0, dheadphonmod = 0, dsurexmod = 0, sourcefscod = 0, convsync = 0,
            blkid = 0, frmsizecod = 0;
    int blocks() const { return blocksOfNumblkscod[numblkscod]; }
    int bytes() const { return 2 * (static_cast<int>(frmsiz) + 1); }
};

// The longest bsi up to addbsie, mixing metadata with the longest mixdata included, is under 480
// bits.
constexpr int bsiBytes = 80;

// Reads the bsi up to addbsie; false when it does not lie within `length` bytes.
bool readEac3Bsi(const quint8* frame, int length, Eac3Bsi& h)
{
    // A copy with zeros behind it, so that nothing is read beyond the bytes given.
    std::array<quint8, bsiBytes + 8> bytes{};
    std::memcpy(bytes.data(), frame, static_cast<size_t>(std::min(length, bsiBytes)));
    const quint8* b = bytes.data();
    BitReader bits(b, bytes.size());
    const auto field = [&](int n) { return bits.read(n); };
    const auto skip = [&](quint32 n) { bits.skip(static_cast<int>(n)); };

    h.syncword = field(16);    // syncword
    h.strmtyp = field(2);      // strmtyp
    h.substreamid = field(3);  // substreamid
    h.frmsiz = field(11);      // frmsiz
    h.fscod = field(2);        // fscod
    if (h.fscod == reducedRates) {
        h.fscod2 = field(2);  // fscod2
        h.numblkscod = sixBlocks;
    } else {
        h.numblkscod = field(2);  // numblkscod
    }
    h.acmod = field(3);     // acmod
    h.lfeon = field(1);     // lfeon
    h.bsid = field(5);      // bsid
    h.dialnorm = field(5);  // dialnorm
    if (field(1)) skip(8);  // compre, compr
    if (h.acmod == 0) {
        h.dialnorm2 = field(5);  // dialnorm2
        if (field(1)) skip(8);   // compr2e, compr2
    }
    if (h.strmtyp == dependentStream) {
        h.chanmape = field(1);                  // chanmape
        if (h.chanmape) h.chanmap = field(16);  // chanmap
    }
    if (field(1)) {                                 // mixmdate
        if (h.acmod > 2) skip(2);                   // dmixmod
        if ((h.acmod & 1) && h.acmod > 2) skip(6);  // ltrtcmixlev, lorocmixlev
        if (h.acmod & 4) skip(6);                   // ltrtsurmixlev, lorosurmixlev
        if (h.lfeon && field(1)) skip(5);           // lfemixlevcode, lfemixlevcod
        if (h.strmtyp == independentStream) {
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
                    for (int blk = 0; blk < h.blocks(); ++blk)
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
        if (h.acmod >= 6) h.dsurexmod = field(2);              // dsurexmod
        if (field(1)) skip(8);                                 // audprodie, mixlevel, roomtyp, adconvtyp
        if (h.acmod == 0 && field(1)) skip(8);                 // audprodi2e, mixlevel2, roomtyp2, adconvtyp2
        if (h.fscod < reducedRates) h.sourcefscod = field(1);  // sourcefscod
    }
    if (h.strmtyp == independentStream && h.numblkscod != sixBlocks) h.convsync = field(1);  // convsync
    if (h.strmtyp == convertedStream) {
        h.blkid = h.numblkscod == sixBlocks ? 1 : field(1);  // blkid
        if (h.blkid) h.frmsizecod = field(6);                // frmsizecod
    }
    return bits.bitPosition() <= 8 * static_cast<size_t>(length);
}

void writeEac3Bsi(BitStreamWriter& w, const Eac3Bsi& h)
{
    w.put(syncword, 16);      // syncword
    w.put(h.strmtyp, 2);      // strmtyp
    w.put(h.substreamid, 3);  // substreamid
    w.put(h.frmsiz, 11);      // frmsiz
    w.put(h.fscod, 2);        // fscod
    if (h.fscod == reducedRates)
        w.put(h.fscod2, 2);  // fscod2
    else
        w.put(h.numblkscod, 2);  // numblkscod
    w.put(h.acmod, 3);           // acmod
    w.put(h.lfeon, 1);           // lfeon
    w.put(h.bsid, 5);            // bsid
    w.put(h.dialnorm, 5);        // dialnorm
    w.put(0, 1);                 // compre
    if (h.acmod == 0) {
        w.put(h.dialnorm2, 5);  // dialnorm2
        w.put(0, 1);            // compr2e
    }
    if (h.strmtyp == dependentStream) {
        w.put(h.chanmape, 1);                  // chanmape
        if (h.chanmape) w.put(h.chanmap, 16);  // chanmap
    }
    w.put(0, 1);            // mixmdate
    w.put(h.infomdate, 1);  // infomdate
    if (h.infomdate) {
        w.put(h.bsmod, 3);       // bsmod
        w.put(h.copyrightb, 1);  // copyrightb
        w.put(h.origbs, 1);      // origbs
        if (h.acmod == 2) {
            w.put(h.dsurmod, 2);       // dsurmod
            w.put(h.dheadphonmod, 2);  // dheadphonmod
        }
        if (h.acmod >= 6) w.put(h.dsurexmod, 2);              // dsurexmod
        w.put(0, 1);                                          // audprodie
        if (h.acmod == 0) w.put(0, 1);                        // audprodi2e
        if (h.fscod < reducedRates) w.put(h.sourcefscod, 1);  // sourcefscod
    }
    if (h.strmtyp == independentStream && h.numblkscod != sixBlocks) w.put(h.convsync, 1);  // convsync
    if (h.strmtyp == convertedStream) {
        if (h.numblkscod != sixBlocks) w.put(h.blkid, 1);  // blkid
        if (h.blkid) w.put(h.frmsizecod, 6);               // frmsizecod
    }
    w.put(0, 1);  // addbsie
}

// The frame-level audio fields: AC3-style exponent strategies (block 0 new, the rest reused), no
// coupling, no transient or spectral extension data, dither flags present, default bit allocation
// parameters, and one SNR offset for the frame at which every bap is 0.
void writeSilentAudfrm(BitStreamWriter& w, const Eac3Bsi& h)
{
    const int nfchans = ac3FullBandwidthChannels[h.acmod];
    const int blocks = h.blocks();
    if (h.numblkscod == sixBlocks) {
        w.put(1, 1);  // expstre
        w.put(0, 1);  // ahte
    }
    w.put(0, 2);  // snroffststr: one SNR offset for the frame
    w.put(0, 1);  // transproce
    w.put(0, 1);  // blkswe
    w.put(1, 1);  // dithflage
    w.put(0, 1);  // bamode
    w.put(0, 1);  // frmfgaincode
    w.put(0, 1);  // dbaflde
    w.put(0, 1);  // skipflde
    w.put(0, 1);  // spxattene
    if (h.acmod > 1) {
        w.put(0, 1);                                         // cplinu[0]
        for (int blk = 1; blk < blocks; ++blk) w.put(0, 1);  // cplstre[blk]
    }
    for (int blk = 0; blk < blocks; ++blk)
        for (int ch = 0; ch < nfchans; ++ch)
            w.put(blk == 0 ? ac3ExponentD45 : ac3ExponentReuse, 2);  // chexpstr[blk][ch]
    if (h.lfeon)
        for (int blk = 0; blk < blocks; ++blk) w.put(blk == 0, 1);  // lfeexpstr[blk]
    if (h.strmtyp == independentStream) {
        if (h.numblkscod != sixBlocks) {
            w.put(0, 1);  // convexpstre
        } else {
            // Implied present with 6 blocks: the strategies a converter to AC3 is to use.
            for (int ch = 0; ch < nfchans; ++ch) w.put(0, 5);  // convexpstr[ch]
        }
    }
    w.put(0, 6);                         // frmcsnroffst
    w.put(0, 4);                         // frmfsnroffst
    if (h.numblkscod != 0) w.put(0, 1);  // blkstrtinfoe
}

void writeSilentAudblk(BitStreamWriter& w, const Eac3Bsi& h, int blk)
{
    const int nfchans = ac3FullBandwidthChannels[h.acmod];
    const bool first = blk == 0;
    for (int ch = 0; ch < nfchans; ++ch) w.put(0, 1);  // dithflag[ch]
    w.put(0, 1);                                       // dynrnge
    if (h.acmod == 0) w.put(0, 1);                     // dynrng2e
    if (!first) w.put(0, 1);                           // spxstre (implied in block 0)
    if (first) w.put(0, 1);                            // spxinu
    if (h.acmod == 2) {
        if (!first) w.put(0, 1);  // rematstr (implied in block 0)
        if (first)
            for (int bnd = 0; bnd < 4; ++bnd) w.put(0, 1);  // rematflg[bnd]
    }
    if (first) {
        for (int ch = 0; ch < nfchans; ++ch) w.put(ac3NarrowestChbwcod, 6);  // chbwcod[ch]
        for (int ch = 0; ch < nfchans; ++ch) {
            writeQuietestExponents(w, ac3NarrowestD45Groups);  // exps[ch][grp]
            w.put(0, 2);                                       // gainrng[ch]
        }
        if (h.lfeon) writeQuietestExponents(w, ac3LfeGroups);  // lfeexps[grp]
    }
    if (h.strmtyp == independentStream) w.put(0, 1);  // convsnroffste
    // No mantissas: every bap is 0.
}

// One silent syncframe of the stream's syncframe at `frame`, or an empty one.
std::vector<quint8> buildSilentSyncframe(const quint8* frame, int length)
{
    Eac3Bsi h;
    if (!readEac3Bsi(frame, length, h)) return {};
    if (h.syncword != syncword || h.strmtyp > convertedStream || h.bsid < firstEac3Bsid || h.bsid > lastEac3Bsid ||
        (h.fscod == reducedRates && h.fscod2 == reservedFscod2))
        return {};

    BitStreamWriter w;
    writeEac3Bsi(w, h);
    writeSilentAudfrm(w, h);
    for (int blk = 0; blk < h.blocks(); ++blk) writeSilentAudblk(w, h, blk);
    const int bytes = h.bytes();
    if (w.bitsWritten() > 8 * bytes - trailingBits) return {};

    // auxbits and auxdatae (0), encinfo, and crc2 over everything after the sync word.
    std::vector<quint8> silent(static_cast<size_t>(bytes), 0);
    std::copy(w.bytes().begin(), w.bytes().end(), silent.begin());
    const quint16 crc2 = crc16(0, silent.data() + 2, static_cast<size_t>(bytes - 4));
    silent[static_cast<size_t>(bytes - 2)] = static_cast<quint8>(crc2 >> 8);
    silent[static_cast<size_t>(bytes - 1)] = static_cast<quint8>(crc2 & 0xFF);
    return silent;
}

}  // namespace

std::vector<quint8> buildEac3SilentUnit(const quint8* unit, int length)
{
    if (unit == nullptr || length <= 0) return {};
    std::vector<quint8> silent;
    for (int offset = 0; offset < length;) {
        const std::vector<quint8> frame = buildSilentSyncframe(unit + offset, length - offset);
        if (frame.empty()) return {};
        silent.insert(silent.end(), frame.begin(), frame.end());
        offset += static_cast<int>(frame.size());
    }
    return silent;
}
