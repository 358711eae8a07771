#pragma once

#include <QtGlobal>

#include "../analysis.h"
#include "../runcontext.h"

class InputStream;

// E-AC3 (ATSC A/52 Annex E) streams are read by access unit: the syncframe of independent
// substream 0 with every syncframe of other substreams that follows it, up to the next such
// frame. A stream of substream 0 alone has one syncframe per unit.

// The most bytes a unit may hold: eight substreams of 4096-byte syncframes.
inline constexpr int eac3LargestUnit = 8 * 4096;

// Reads one syncframe: 8 header bytes, then the rest of the size bytes 2 and 3 announce. Returns
// the bytes placed in the buffer; fewer than announced means the input ended (or, for a size
// below 8, that the header cannot be a frame).
int readEac3Frame(InputStream& input, quint8* buffer);
// Reads one access unit into a buffer of eac3LargestUnit bytes and its slack; returns the bytes
// placed there. To know where the unit ends it reads the header after it and gives it back. The
// bytes after the unit are cleared, so that the unit's length can be read back from its headers.
int readEac3Unit(InputStream& input, quint8* buffer);
// The length of the unit in a buffer as its syncframe headers give it.
int eac3UnitLength(const quint8* unit);

Analysis analyzeEac3(InputStream& input);
bool processEac3(const RunContext& context);
