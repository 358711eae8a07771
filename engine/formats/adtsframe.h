// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

#include "formats/aacsyntax.h"
#include "formats/adtsheader.h"

// An ADTS frame as a whole (ISO/IEC 13818-7 adts_frame()): the header, then
//  - one raw data block: in a protected frame the header's crc_check comes before it and covers
//    the header and the block's protected stretches;
//  - two to four blocks: in a protected frame the header is followed by raw_data_block_position
//    for every block after the first (its offset from the first block's start) and a crc_check
//    of the header and those positions; each block is then followed by a crc_check of its own.
// Without protection the blocks simply follow one another, each ending byte-aligned after END.

inline constexpr int adtsMaxBlocks = 4;

// A CRC word of a frame: where the stored word sits and the value the frame as read gives.
struct AdtsCrcWord {
    int offset = 0;
    quint16 calculated = 0;
};

// What a walk over a frame's blocks found.
struct AdtsFrameWalk {
    AacDamage damage = AacDamage::None;
    int damagedBlock = 0;    // 0-based
    int damagedElement = 0;  // 0-based, in its block
    // NoEnd: where the blocks' syntax ended and where the frame says it ends, in bytes.
    int syntaxEnd = 0;
    int frameEnd = 0;
    // The crc_check words of a protected frame, in frame order (none when it is damaged).
    int crcCount = 0;
    AdtsCrcWord crcs[adtsMaxBlocks + 1];
    // Where each block lies in the frame, in bytes.
    int blocks = 0;
    int blockStart[adtsMaxBlocks] = {};
    int blockEnd[adtsMaxBlocks] = {};
    // What the first block's fill elements say: SBR data, HE-AAC.
    bool sbr = false;
    // Whether the first block carries a program config element, anywhere in it.
    bool programConfig = false;
    // The walk of a block, kept from frame to frame so that it allocates nothing.
    AacBlockWalk block;

    bool whole() const { return damage == AacDamage::None; }
};

// Walks every raw data block of the complete frame at `frame` (its header's aac_frame_length
// bytes) and computes the crc_check words of a protected one.
void walkAdtsFrame(const quint8* frame, const AacBlockConfig& config, AdtsFrameWalk& walk);

// A frame of the header's fixed fields (the length, the block count and protection_absent set
// from `blocks` and `protectedFrame`) holding `blocks` (each a whole raw data block, END and its
// byte alignment included), with its crc_check words; empty when a block is no whole block.
std::vector<quint8> buildAdtsFrame(AdtsHeaderFields fields, bool protectedFrame,
                                   const std::vector<std::vector<quint8>>& blocks, const AacBlockConfig& config);

// The raw data blocks of a whole, complete frame, as bytes (without the CRC words between them).
std::vector<std::vector<quint8>> adtsBlocks(const quint8* frame, const AacBlockConfig& config);

// The configuration a block walk needs, from a frame's header.
AacBlockConfig blockConfigOf(const AdtsHeader& header);
