// SPDX-License-Identifier: GPL-3.0-or-later
// Silent E-AC3 (ATSC A/52 Annex E) access units. Every syncframe is written the way the silent
// AC3 frame is: each channel with the narrowest bandwidth, exponents at their smallest level, no
// dither, and a frame SNR offset (frmcsnroffst and frmfsnroffst 0) that gives every mantissa
// zero bits; the rest of the frame is unused auxiliary bits.

#include "formats/eac3silence.h"

#include "formats/ac3silence.h"
#include "values/bitwriter.h"

#include <algorithm>

namespace {

// At the end of every syncframe: auxdatae, encinfo and crc2.
constexpr int trailingBits = 1 + 1 + 16;

// bsi: the stream's fields, with no compression gain, mixing metadata, production information or
// additional bsi.
void writeEac3Bsi(BitStreamWriter& w, const Eac3Header& h)
{
    w.put(ac3Syncword, 16);   // syncword
    w.put(h.strmtyp, 2);      // strmtyp
    w.put(h.substreamid, 3);  // substreamid
    w.put(h.frmsiz, 11);      // frmsiz
    w.put(h.fscod, 2);        // fscod
    if (h.fscod == eac3ReducedRates)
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
    if (h.strmtyp == eac3Dependent) {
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
        if (h.acmod >= 6) w.put(h.dsurexmod, 2);                  // dsurexmod
        w.put(0, 1);                                              // audprodie
        if (h.acmod == 0) w.put(0, 1);                            // audprodi2e
        if (h.fscod < eac3ReducedRates) w.put(h.sourcefscod, 1);  // sourcefscod
    }
    if (h.strmtyp == eac3Independent && h.numblkscod != eac3SixBlocks) w.put(h.convsync, 1);  // convsync
    if (h.strmtyp == eac3Converted) {
        if (h.numblkscod != eac3SixBlocks) w.put(h.blkid, 1);  // blkid
        if (h.blkid) w.put(h.frmsizecod, 6);                   // frmsizecod
    }
    w.put(0, 1);  // addbsie
}

// The frame-level audio fields: AC3-style exponent strategies (block 0 new, the rest reused), no
// coupling, no transient or spectral extension data, dither flags present, default bit allocation
// parameters, and one SNR offset for the frame at which every bap is 0.
void writeSilentAudfrm(BitStreamWriter& w, const Eac3Header& h)
{
    const int nfchans = ac3FullBandwidthChannels[h.acmod];
    const int blocks = h.blocks;
    if (h.numblkscod == eac3SixBlocks) {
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
    if (h.strmtyp == eac3Independent) {
        if (h.numblkscod != eac3SixBlocks) {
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

void writeSilentAudblk(BitStreamWriter& w, const Eac3Header& h, int blk)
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
    if (h.strmtyp == eac3Independent) w.put(0, 1);  // convsnroffste
    // No mantissas: every bap is 0.
}

// One silent syncframe of the stream's syncframe, or an empty one.
std::vector<quint8> buildSilentSyncframe(const Eac3Header& h)
{
    if (!h.valid()) return {};

    BitStreamWriter w;
    writeEac3Bsi(w, h);
    writeSilentAudfrm(w, h);
    for (int blk = 0; blk < h.blocks; ++blk) writeSilentAudblk(w, h, blk);
    const int bytes = h.frameBytes;
    if (w.bitsWritten() > 8 * bytes - trailingBits) return {};

    // auxbits and auxdatae (0), encinfo, and crc2 over everything after the sync word.
    std::vector<quint8> silent(static_cast<size_t>(bytes), 0);
    std::copy(w.bytes().begin(), w.bytes().end(), silent.begin());
    storeEac3Crc(silent.data(), bytes);
    return silent;
}

}  // namespace

std::vector<quint8> buildEac3SilentUnit(const std::vector<Eac3Header>& syncframes)
{
    std::vector<quint8> silent;
    for (const Eac3Header& h : syncframes) {
        const std::vector<quint8> frame = buildSilentSyncframe(h);
        if (frame.empty()) return {};
        silent.insert(silent.end(), frame.begin(), frame.end());
    }
    return silent;
}
