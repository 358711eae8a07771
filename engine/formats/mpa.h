#pragma once

#include <QtGlobal>

#include "../analysis.h"
#include "../runcontext.h"
#include "mpaheader.h"

class InputStream;

// MPEG audio Layers I, II and III: MPEG-1 (ISO/IEC 11172-3), MPEG-2 at the low sampling
// frequencies (ISO/IEC 13818-3) and MPEG-2.5.

// Reads one frame from the current position: 4 header bytes, then the rest of the frame length.
// Returns the bytes placed in the buffer (4 when the header gives a length below 4).
int readMpaFrame(InputStream& input, quint8* buffer, int freeFormatBytes = 0);

Analysis analyzeMpa(InputStream& input);
bool processMpa(const RunContext& context);
