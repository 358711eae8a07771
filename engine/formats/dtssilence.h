// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

#include "formats/dtsheader.h"

// Silent DTS core frames, made for the header of the stream's first core frame: a whole core
// frame that decodes to silence in the stream's own layout, with its SFREQ, NBLKS, AMODE, LFF,
// RATE and FSIZE, no CRC words and no extension (a DTS-HD stream's silence is core only); or an
// empty vector where none can be made.

// The built-in frame where one has exactly the stream's timing and layout, else a built one.
std::vector<quint8> dtsSilentFrameFor(const DtsHeader& stream);

// A frame in which no subband of any channel is allocated and the LFE samples are zero, padded
// with zero bytes to FSIZE. Empty for what the core format does not describe (no SYNC, a
// user-defined AMODE, an invalid SFREQ or LFF, a frame below 96 bytes, a block count that is no
// whole number of subsubframes) and where the frame is too small to hold it.
std::vector<quint8> buildDtsSilentFrame(const DtsHeader& stream);

// 5.1 at 48 kHz, 512 samples, 1006 bytes at 768 kbit/s and 2013 bytes at 1536 kbit/s.
extern const std::array<quint8, 1006> dtsSilenceFrame768;
extern const std::array<quint8, 2013> dtsSilenceFrame1536;
