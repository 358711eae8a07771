// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

#include "formats/mpaheader.h"

// Silent MPEG audio frames: MPEG-1 (ISO/IEC 11172-3) and the low sampling frequencies of MPEG-2
// (ISO/IEC 13818-3) and MPEG-2.5, Layers I, II and III.

// The silent frame for a stream of the header given: the built-in frame where its header is
// exactly that one, else buildMpaSilentFrame.
std::vector<quint8> mpaSilentFrameFor(const MpaHeader& header);

// A frame with the header given, field for field (version, layer, protection_bit, bitrate_index,
// sampling_frequency, padding_bit, private_bit, mode, mode_extension, copyright, original/copy,
// emphasis), that decodes to silence: Layers I and II with every allocation field 0, Layer III
// with side information all 0 (main_data_begin 0, part2_3_length 0 in every granule), zero bytes
// after that, and a valid crc_check where protection_bit is 0.
// Padding: the frame is as long as that header makes it, the padding slot included when its
// padding_bit is set; a caller that wants both lengths of a stream that mixes them builds from a
// header with the bit cleared and from one with it set.
// Empty where no frame can be built: no sync word, a reserved version, layer or
// sampling_frequency, free format (bitrate_index 0), the forbidden bitrate_index 15, or a frame
// too short for its allocation.
std::vector<quint8> buildMpaSilentFrame(const MpaHeader& header);
// The same for the header at `bytes` (`length` of them at hand; empty below 4).
std::vector<quint8> buildMpaSilentFrame(const quint8* bytes, int length);

// The built-in silent MPEG-1 Layer II frames at 48 kHz, one for each of the 14 Layer II bit rates
// and for a single channel or two: protection_bit 0 with a valid CRC word, no padding, mode 3 or
// 0, every other header field 0, 3 x bit rate bytes long. The frame for a bit rate in kbit/s, or
// nullptr when the rate is not a Layer II one.
const quint8* mpaSilentFrame(int bitrate, bool singleChannel);
