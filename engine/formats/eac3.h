#pragma once

#include <QtGlobal>

#include <cstdio>

#include "../inputfile.h"

class StreamEngine;

// E-AC3 (ATSC A/52 Annex E) streams are read by access unit: the syncframe of independent
// substream 0 with every syncframe of other substreams that follows it, up to the next such
// frame. A stream of substream 0 alone has one syncframe per unit.

// The most bytes a unit may hold: eight substreams of 4096-byte syncframes.
inline constexpr int eac3LargestUnit = 8 * 4096;

// Reads syncframes and access units. To know where a unit ends it reads the header after it,
// and keeps it for the next read.
class Eac3Reader {
public:
    explicit Eac3Reader(StreamEngine& engine) : engine(engine) {}

    // Reads one syncframe: 8 header bytes, then the rest of the size bytes 2 and 3 announce.
    // Returns the bytes placed in the buffer; fewer than announced means the input ended (or, for
    // a size below 8, that the header cannot be a frame).
    int readEac3Frame(quint8* buffer, FILE* input);
    // Reads one access unit into a buffer of eac3LargestUnit bytes and its slack; returns the
    // bytes placed there. The bytes after the unit are cleared, so that the unit's length can be
    // read back from its headers.
    int readEac3Unit(quint8* buffer, FILE* input);
    // Gives the header read ahead back to the input, before anyone else moves its position.
    void putBack(FILE* input) { ahead.putBack(input); }

private:
    StreamEngine& engine;
    ReadAhead ahead;
};
// The length of the unit in a buffer as its syncframe headers give it.
int eac3UnitLength(const quint8* unit);
// Writes a unit image (an input unit or the silent one) with the length its headers give.
void writeEac3Frame(const quint8* unit, FILE* output);
