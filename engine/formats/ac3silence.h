// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

#include "formats/ac3header.h"

class BitStreamWriter;

// Built-in AC3 syncframes that decode to silence: 2/0 without LFE, and 3/2 with LFE, both of
// bsid 8.
extern const std::array<quint8, 176> ac3SilenceStereo;
extern const std::array<quint8, 432> ac3SilenceSurround;

// A syncframe that decodes to digital silence, made from the header of the stream's first frame:
// the same fscod and frmsizecod (so the same byte length, also for the two sizes of a 44.1 kHz
// bit rate), bsid, bsmod, acmod, lfeon, mix levels, dsurmod, dialnorm, copyrightb and origbs, both
// CRC words valid. Empty when no such frame can be built: a header that is not a whole one of an
// AC3 syncframe.
std::vector<quint8> buildAc3SilentFrame(const Ac3Header& header);

// What silent AC3 and E-AC3 audio blocks share (ATSC A/52 clause 7.1): exponent sets at their
// smallest level.

// Exponent strategies (chexpstr): reuse the block before's, or new ones of D45 grouping.
inline constexpr quint32 ac3ExponentReuse = 0;
inline constexpr quint32 ac3ExponentD45 = 3;
// The narrowest channel: chbwcod 0 ends the channel's mantissas at 37 + 3 x (0 + 12) = 73, which
// D45 codes as the absolute exponent and (73 - 1 + 9) / 12 = 6 groups; the LFE channel's 7
// mantissas always take 2 groups.
inline constexpr quint32 ac3NarrowestChbwcod = 0;
inline constexpr int ac3NarrowestD45Groups = (37 + 3 * (static_cast<int>(ac3NarrowestChbwcod) + 12) - 1 + 9) / 12;
inline constexpr int ac3LfeGroups = 2;

// Writes an exponent set at its smallest level: the absolute exponent 15 (the most its 4 bits
// hold), then differentials of at most +2 up to 24, the largest exponent.
void writeQuietestExponents(BitStreamWriter& w, int groups);
