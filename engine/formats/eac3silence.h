#pragma once

#include <QtGlobal>

#include <vector>

// A silent E-AC3 (ATSC A/52 Annex E) access unit made from the stream's first one (`length`
// bytes at hand): for every syncframe of it (the independent frame of substream 0, dependent
// frames such as those of a 7.1 programme, frames of further independent substreams) a
// syncframe of the same strmtyp, substreamid, frmsiz, fscod (or fscod2), numblkscod, acmod,
// lfeon, bsid, dialnorm, chanmap and informational metadata whose audio decodes to digital
// silence, each with a valid CRC word.
//
// Empty when a syncframe cannot be built: the reserved strmtyp 3 or fscod2 3, a bsid outside 11
// to 16 (AC3 syncframes in the stream, or a later syntax), a frame too short for the silent audio
// blocks (a few of the smallest 1- and 2-block frames), or fewer bytes than a frame's header needs.
std::vector<quint8> buildEac3SilentUnit(const quint8* unit, int length);
