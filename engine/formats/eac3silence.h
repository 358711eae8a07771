// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

#include "formats/eac3header.h"

// A silent E-AC3 (ATSC A/52 Annex E) access unit made from the headers of the stream's first one
// (readEac3UnitHeaders): for every syncframe of it (the independent frame of substream 0,
// dependent frames such as those of a 7.1 programme, frames of further independent substreams) a
// syncframe of the same strmtyp, substreamid, frmsiz, fscod (or fscod2), numblkscod, acmod,
// lfeon, bsid, dialnorm, chanmap and informational metadata whose audio decodes to digital
// silence, each with a valid CRC word.
//
// Empty when a syncframe cannot be built: a header that is not a whole one of an E-AC3 syncframe
// (the reserved strmtyp 3 or fscod2 3, a bsid outside 11 to 16, fewer bytes than it needs), or a
// frame too short for the silent audio blocks (a few of the smallest 1- and 2-block frames); and
// when there is no header.
std::vector<quint8> buildEac3SilentUnit(const std::vector<Eac3Header>& syncframes);
