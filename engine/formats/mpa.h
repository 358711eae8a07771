#pragma once

#include <QtGlobal>

#include "../analysis.h"
#include "../runcontext.h"

class InputStream;

// MPEG audio Layers I, II and III: MPEG-1 (ISO/IEC 11172-3), MPEG-2 at the low sampling
// frequencies (ISO/IEC 13818-3) and MPEG-2.5.

// The frame length rule, from header bytes 1 and 2: Layer I 4 x (12000 x rate / sample rate +
// padding), Layer II and MPEG-1 Layer III 144000 x rate / sample rate + padding, Layer III at the
// low sampling frequencies 72000 x rate / sample rate + padding; at most 16384. A free-format
// frame (bit rate index 0) is `freeFormatBytes` long, plus its padding, when that is known.
int mpaFrameLength(const quint8* frame, int freeFormatBytes = 0);
// Reads one frame from the current position: 4 header bytes, then the rest of the frame length.
// Returns the bytes placed in the buffer (4 when the header gives a length below 4).
int readMpaFrame(InputStream& input, quint8* buffer, int freeFormatBytes = 0);
// The CRC a Layer II frame with protection_bit 0 should carry in bytes 4 and 5: over the last 16
// header bits, the bit allocation and the scale-factor selection information. `length` is the
// number of frame bytes at hand.
quint16 layer2Crc(const quint8* frame, int length);

Analysis analyzeMpa(InputStream& input);
bool processMpa(const RunContext& context);
