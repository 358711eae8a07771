// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

#include "formats/aacsyntax.h"
#include "formats/adtsheader.h"

// Silent AAC frames of a stream's own kind: each channel element an individual channel stream of
// one long window with no scale-factor bands (max_sfb 0: no spectral data at all), the elements
// in the order of the channel configuration or of the stream's program config element, then END.

// The program config element `pce` as the first element of a raw data block: id_syn_ele, its
// fields, as many byte_alignment() bits as put its comment at a byte boundary there, and the
// comment; whole bytes. Empty when it lays out no channel.
std::vector<quint8> aacProgramConfigAtBlockStart(const AacProgramConfig& pce);

// The silent raw data block for channel configuration 1 to 7, or for configuration 0 the one the
// program config element `pce` lays out (carrying the element itself, so that a decoder meeting
// the silence first knows the layout): its bytes, END and byte alignment included. Empty when
// there is none (configuration 0 without a program config element).
std::vector<quint8> buildAacSilentBlock(int channelConfiguration, const AacProgramConfig* pce);

// The silent frame for a stream whose first frame has header `first`: the same fixed fields, as
// many raw data blocks as it has, its protection and right crc_check words. Empty when none can
// be built.
std::vector<quint8> buildAacSilentFrame(const AdtsHeader& first, const AacProgramConfig* pce);
