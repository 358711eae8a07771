#pragma once

#include <QtGlobal>

#include "../analysis.h"
#include "../runcontext.h"

class InputStream;

// MPEG-1 audio (ISO/IEC 11172-3) Layers I, II and III.

// The frame length rule, from header bytes 1 and 2: Layer I 4 x (12000 x rate / sample rate +
// padding), the others 144000 x rate / sample rate + padding; at most 16384.
int mpaFrameLength(const quint8* frame);
// Reads one frame from the current position: 4 header bytes, then the rest of the frame length.
// Returns the bytes placed in the buffer (4 when the header gives a length below 4).
int readMpaFrame(InputStream& input, quint8* buffer);
// The CRC a Layer II frame with protection_bit 0 should carry in bytes 4 and 5: over the last 16
// header bits, the bit allocation and the scale-factor selection information. `length` is the
// number of frame bytes at hand.
quint16 layer2Crc(const quint8* frame, int length);

Analysis analyzeMpa(InputStream& input);
bool processMpa(const RunContext& context);
