// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/adtsframe.h"

#include "values/crc.h"

namespace {

// The ADTS crc_check starts from all ones (ISO/IEC 11172-3 2.4.3.1).
constexpr quint16 adtsCrcStart = 0xFFFF;

quint16 regionsCrc(quint16 crc, const quint8* block, const std::vector<AacCrcRegion>& regions)
{
    for (const AacCrcRegion& r : regions) {
        crc = crc16Bits(crc, block, r.start, r.bits);
        if (r.padTo > r.bits) crc = crc16ZeroBits(crc, r.padTo - r.bits);
    }
    return crc;
}

int word16(const quint8* b)
{
    return (b[0] << 8) | b[1];
}

class FrameWalker {
public:
    FrameWalker(const quint8* f, const AacBlockConfig& c, AdtsFrameWalk& w) : frame(f), config(c), walk(w) {}

    void run()
    {
        const AdtsHeader h = readAdtsHeader(frame);
        const int length = h.frameLength();
        const int n = h.blocks();
        walk.damage = AacDamage::None;
        walk.crcCount = 0;
        walk.blocks = n;
        walk.sbr = false;
        walk.programConfig = false;
        walk.frameEnd = length;
        // A length that does not hold the header's own words: nothing behind it is the frame's.
        if (length < h.headerBytes()) {
            noEnd(0, h.headerBytes(), length);
            return;
        }
        if (!h.protectedFrame()) {
            int at = adtsHeaderBytes;
            for (int b = 0; b < n; ++b) {
                if (!block(b, at, length)) return;
                at = walk.blockEnd[b];
            }
            ended(n - 1, at, length);
            return;
        }
        if (n == 1) {
            if (!block(0, adtsHeaderBytes + 2, length) || !ended(0, walk.blockEnd[0], length)) return;
            addCrc(adtsHeaderBytes, regionsCrc(crc16(adtsCrcStart, frame, adtsHeaderBytes), frame + walk.blockStart[0],
                                               walk.block.crcRegions));
            return;
        }
        // raw_data_block_position[1..n-1], then the header's crc_check; each block is followed by
        // its own.
        const int positions = adtsHeaderBytes;
        const int headerCrc = positions + 2 * (n - 1);
        const int first = headerCrc + 2;
        int starts[adtsMaxBlocks + 1];
        starts[0] = first;
        for (int b = 1; b < n; ++b) starts[b] = first + word16(frame + positions + 2 * (b - 1));
        starts[n] = length;
        addCrc(headerCrc, crc16(adtsCrcStart, frame, static_cast<std::size_t>(headerCrc)));
        for (int b = 0; b < n; ++b) {
            const int limit = starts[b + 1] - 2;
            if (limit < starts[b] || limit > length - 2) {
                noEnd(b, starts[b], limit);
                return;
            }
            if (!block(b, starts[b], limit) || !ended(b, walk.blockEnd[b], limit)) return;
            addCrc(limit, regionsCrc(adtsCrcStart, frame + starts[b], walk.block.crcRegions));
        }
    }

private:
    // Walks block `b` from byte `start`, which must end by byte `limit`.
    bool block(int b, int start, int limit)
    {
        walk.blockStart[b] = start;
        walkAacBlock(frame + start, limit - start, config, walk.block);
        if (!walk.block.whole()) {
            walk.damage = walk.block.damage;
            walk.damagedBlock = b;
            walk.damagedElement = walk.block.damagedElement;
            walk.crcCount = 0;
            return false;
        }
        walk.blockEnd[b] = start + walk.block.endBit / 8;
        if (b == 0) {
            walk.sbr = walk.block.sbr;
            walk.programConfig = walk.block.hasProgramConfig;
        }
        return true;
    }
    // Whether the syntax of block `b` ended where the frame (or the block's place in it) does.
    bool ended(int b, int syntaxEnd, int end)
    {
        if (syntaxEnd == end) return true;
        noEnd(b, syntaxEnd, end);
        return false;
    }
    void noEnd(int b, int syntaxEnd, int end)
    {
        walk.damage = AacDamage::NoEnd;
        walk.damagedBlock = b;
        walk.damagedElement = walk.block.elements;
        walk.syntaxEnd = syntaxEnd;
        walk.frameEnd = end;
        walk.crcCount = 0;
    }
    void addCrc(int offset, quint16 value) { walk.crcs[walk.crcCount++] = {offset, value}; }

    const quint8* frame;
    const AacBlockConfig& config;
    AdtsFrameWalk& walk;
};

}  // namespace

void walkAdtsFrame(const quint8* frame, const AacBlockConfig& config, AdtsFrameWalk& walk)
{
    FrameWalker(frame, config, walk).run();
}

AacBlockConfig blockConfigOf(const AdtsHeader& header)
{
    AacBlockConfig c;
    c.audioObjectType = header.audioObjectType();
    c.samplingFrequencyIndex = header.coded.sampling_frequency_index;
    return c;
}

std::vector<quint8> buildAdtsFrame(AdtsHeaderFields fields, bool protectedFrame,
                                   const std::vector<std::vector<quint8>>& blocks, const AacBlockConfig& config)
{
    const int n = static_cast<int>(blocks.size());
    if (n < 1 || n > adtsMaxBlocks) return {};
    fields.protection_absent = protectedFrame ? 0 : 1;
    fields.number_of_raw_data_blocks_in_frame = static_cast<quint32>(n - 1);
    // The header, the positions and CRC words of a protected frame, then the blocks.
    const int front = adtsHeaderBytes + (protectedFrame ? 2 * (n - 1) + 2 : 0);
    const int afterBlock = protectedFrame && n > 1 ? 2 : 0;
    std::vector<quint8> frame(static_cast<size_t>(front));
    std::vector<int> offsets;
    for (const auto& b : blocks) {
        offsets.push_back(static_cast<int>(frame.size()) - front);
        frame.insert(frame.end(), b.begin(), b.end());
        frame.resize(frame.size() + static_cast<size_t>(afterBlock));
    }
    if (frame.size() > static_cast<size_t>(adtsLargestFrame)) return {};
    fields.aac_frame_length = static_cast<quint32>(frame.size());
    writeAdtsHeader(fields, frame.data());
    if (protectedFrame)
        for (size_t b = 1; b < offsets.size(); ++b) {
            // raw_data_block_position[b]
            const size_t at = static_cast<size_t>(adtsHeaderBytes) + 2 * (b - 1);
            frame[at] = static_cast<quint8>(offsets[b] >> 8);
            frame[at + 1] = static_cast<quint8>(offsets[b] & 0xFF);
        }
    AdtsFrameWalk walk;
    walkAdtsFrame(frame.data(), config, walk);
    if (!walk.whole()) return {};
    for (int i = 0; i < walk.crcCount; ++i) {
        frame[static_cast<size_t>(walk.crcs[i].offset)] = static_cast<quint8>(walk.crcs[i].calculated >> 8);
        frame[static_cast<size_t>(walk.crcs[i].offset) + 1] = static_cast<quint8>(walk.crcs[i].calculated & 0xFF);
    }
    return frame;
}

std::vector<std::vector<quint8>> adtsBlocks(const quint8* frame, const AacBlockConfig& config)
{
    AdtsFrameWalk walk;
    walkAdtsFrame(frame, config, walk);
    std::vector<std::vector<quint8>> blocks;
    if (!walk.whole()) return blocks;
    for (int b = 0; b < walk.blocks; ++b) blocks.emplace_back(frame + walk.blockStart[b], frame + walk.blockEnd[b]);
    return blocks;
}
