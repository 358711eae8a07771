#pragma once

#include <QtGlobal>

#include "../analysis.h"
#include "../runcontext.h"

class InputStream;

// DTS coherent acoustics core frames (ETSI TS 102 114, 16-bit big-endian words). In a DTS-HD
// stream every core frame is followed by an extension substream; the two are one frame here.

// The most bytes a frame (core and extension) may hold.
inline constexpr int dtsLargestFrame = 65536;

// Reads one frame into a buffer of dtsLargestFrame bytes and its slack: 8 header bytes, the rest
// of the core frame, and the extension substream that follows it (to know whether one does, it
// reads the bytes after the core and gives them back when they start none). Returns the bytes
// placed there; the bytes after them are cleared, so that the frame's length can be read back
// from its headers. A core size below 8 reads nothing more than the 8 header bytes.
int readDtsFrame(InputStream& input, quint8* buffer);
// The length of the frame in a buffer as its headers give it: the core frame and its extension.
int dtsFrameLength(const quint8* frame);

Analysis analyzeDts(InputStream& input);
bool processDts(const RunContext& context);
