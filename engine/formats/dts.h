#pragma once

#include <QtGlobal>

#include <cstdio>

#include "../inputfile.h"

class StreamEngine;

// DTS coherent acoustics core frames (ETSI TS 102 114, 16-bit big-endian words). In a DTS-HD
// stream every core frame is followed by an extension substream; the two are one frame here.

// The most bytes a frame (core and extension) may hold.
inline constexpr int dtsLargestFrame = 65536;

// Reads frames; to know whether an extension substream follows a core frame it reads the bytes
// after it, and keeps them for the next read.
class DtsReader {
public:
    explicit DtsReader(StreamEngine& engine) : engine(engine) {}

    // Reads one frame into a buffer of dtsLargestFrame bytes and its slack: 8 header bytes, the
    // rest of the core frame, and the extension substream that follows it. Returns the bytes
    // placed there; the bytes after them are cleared, so that the frame's length can be read back
    // from its headers. A core size below 8 reads nothing more than the 8 header bytes.
    int readDtsFrame(quint8* buffer, FILE* input);
    void putBack(FILE* input) { ahead.putBack(input); }

private:
    StreamEngine& engine;
    ReadAhead ahead;
};

// The length of the frame in a buffer as its headers give it: the core frame and its extension.
int dtsFrameLength(const quint8* frame);
// Writes a frame image (an input frame or the silent frame) with the length its headers give.
void writeDtsFrame(const quint8* frame, FILE* output);
