#pragma once

#include <QtGlobal>

#include <array>

#include "../analysis.h"
#include "../runcontext.h"

class InputStream;

// ATSC A/52 (AC3) syncframes.

// Frame length in 16-bit words, indexed by byte 4 of a frame, (fscod << 6) | frmsizecod.
// Invalid codes read as 64 words, so every byte value gives a length.
extern const std::array<quint32, 256> ac3FrameSizeTable;
// Nominal bit rate in kbit/s by frmsizecod; invalid codes read as 64.
extern const std::array<quint32, 64> ac3BitrateTable;
// The channel arrangement by acmod (A/52 Table 5.8), shared with E-AC3.
inline constexpr std::array<const char*, 8> ac3ChannelsMode = {
    "1+1: A+B", "1/0: C", "2/0: L+R", "3/0: L+C+R", "2/1: L+R+S", "3/1: L+C+R+S", "2/2: L+R+SL+SR", "3/2: L+C+R+SL+SR"};

// Reads one frame: 8 header bytes, then the rest of the length byte 4 announces. Returns the
// bytes placed in the buffer (0 to 3840); fewer than announced means the input ended.
int readAc3Frame(InputStream& input, quint8* buffer);

Analysis analyzeAc3(InputStream& input);
bool processAc3(const RunContext& context);
