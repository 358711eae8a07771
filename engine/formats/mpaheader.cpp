// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/mpaheader.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "values/bitreader.h"
#include "values/crc.h"

namespace {

// The version by the syncword's last bit and ID: 00 and the reserved 01 MPEG-2.5, 10 MPEG-2, 11 MPEG-1.
inline constexpr std::array<MpaVersion, 4> mpaVersions = {MpaVersion::Mpeg25, MpaVersion::Mpeg25, MpaVersion::Mpeg2,
                                                          MpaVersion::Mpeg1};
// The layer code of the header (11 Layer I, 10 Layer II, 01 Layer III, 00 reserved) as a number.
inline constexpr std::array<int, 4> layerNumbers = {0, 3, 2, 1};

// ISO/IEC 11172-3 2.4.2.3 bit rates for ID 1 in kbit/s, by bitrate_index; free format (0) and the
// forbidden index (15) give 0. Indexed by layer number 1 to 3.
inline constexpr std::array<std::array<int, 16>, 4> mpeg1Bitrates = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // the reserved layer code
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
}};
// ISO/IEC 13818-3 2.4.2.3 bit rates of the low sampling frequencies (ID 0), MPEG-2.5 alike.
inline constexpr std::array<std::array<int, 16>, 4> lsfBitrates = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // the reserved layer code
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
}};

// sampling_frequency 0 to 3 in Hz by version: ISO/IEC 11172-3 2.4.2.3, ISO/IEC 13818-3 2.4.2.3
// and MPEG-2.5 (half of MPEG-2's); the reserved code reads as the first rate.
inline constexpr std::array<std::array<int, 4>, 3> sampleRates = {{
    {44100, 48000, 32000, 44100},
    {22050, 24000, 16000, 22050},
    {11025, 12000, 8000, 11025},
}};

// ISO/IEC 11172-3 2.4.2.3, the Layer II combinations of bit rate and mode by bitrate_index:
// 1 single channel only, 2 every mode but single channel, 0 every mode.
inline constexpr std::array<int, 16> layer2Modes = {0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 2, 2, 2, 2, 0};

// Layer III side information in bytes, single channel and two channels: ISO/IEC 11172-3 2.4.1.7,
// ISO/IEC 13818-3 2.4.1.7.
inline constexpr std::array<int, 2> sideInfoMpeg1 = {17, 32};
inline constexpr std::array<int, 2> sideInfoLsf = {9, 17};

// ISO/IEC 11172-3 Tables 3-B.2a to 3-B.2d.
inline constexpr Layer2Allocation table3B2a{11, 12, 4};
inline constexpr Layer2Allocation table3B2b{11, 12, 7};
inline constexpr Layer2Allocation table3B2c{2, 6, 0};
inline constexpr Layer2Allocation table3B2d{2, 10, 0};
// ISO/IEC 13818-3 Table B.1, the one table of the low sampling frequencies: 30 subbands.
inline constexpr Layer2Allocation tableB1{4, 7, 19};

constexpr size_t at(int index)
{
    return static_cast<size_t>(index);
}

// The frame length without padding of every header the bits that decide it can make: the
// syncword's last bit and ID, the layer code, bitrate_index and sampling_frequency, in that order
// of the header's bits 19 to 10 less the protection bit (10 bits). Computed as mpaFrameLength()
// computes it from the fields, so that each frame's header costs a lookup.
constexpr int unpaddedLength(int versionCode, int layerCode, int bitrateIndex, int samplingFrequency)
{
    const MpaVersion version = mpaVersions[at(versionCode)];
    const int layer = layerNumbers[at(layerCode)];
    const auto& rates = version == MpaVersion::Mpeg1 ? mpeg1Bitrates : lsfBitrates;
    const int bitrate = rates[at(layer)][at(bitrateIndex)];
    const int sampleRate = sampleRates[at(static_cast<int>(version))][at(samplingFrequency)];
    const bool low = version != MpaVersion::Mpeg1;
    const int samples = layer == 1 ? 384 : layer == 3 && low ? 576 : 1152;
    return layer == 1 ? 4 * ((bitrate * 1000 * 12) / sampleRate) : (bitrate * 1000 * (samples / 8)) / sampleRate;
}
using LengthTable = std::array<quint16, 1024>;
constexpr LengthTable makeLengthTable()
{
    LengthTable t{};
    for (int i = 0; i < 1024; ++i)
        t[at(i)] = static_cast<quint16>(unpaddedLength(i >> 8, (i >> 6) & 3, (i >> 2) & 15, i & 3));
    return t;
}
constexpr LengthTable unpaddedLengths = makeLengthTable();

}  // namespace

MpaHeader readMpaHeader(const quint8* bytes)
{
    BitReader bits(bytes, mpaHeaderBytes);
    MpaHeaderFields f{};
    f.syncword = bits.readInt(12);          // syncword
    f.id = bits.readInt(1);                 // ID
    f.layer = bits.readInt(2);              // layer
    f.protectionBit = bits.readInt(1);      // protection_bit
    f.bitrateIndex = bits.readInt(4);       // bitrate_index
    f.samplingFrequency = bits.readInt(2);  // sampling_frequency
    f.paddingBit = bits.readInt(1);         // padding_bit
    f.privateBit = bits.readInt(1);         // private_bit
    f.mode = bits.readInt(2);               // mode
    f.modeExtension = bits.readInt(2);      // mode_extension
    f.copyright = bits.readInt(1);          // copyright
    f.originalCopy = bits.readInt(1);       // original/copy
    f.emphasis = bits.readInt(2);           // emphasis
    return mpaHeaderOf(f);
}

MpaHeader mpaHeaderOf(const MpaHeaderFields& f)
{
    MpaHeader h{};
    h.coded = f;
    h.version = mpaVersions[at(((f.syncword & 1) << 1) | f.id)];
    h.layer = layerNumbers[at(f.layer)];
    h.bitrate = mpaBitrate(h.version, h.layer, f.bitrateIndex);
    h.sampleRate = sampleRates[at(static_cast<int>(h.version))][at(f.samplingFrequency)];
    return h;
}

int mpaBitrate(MpaVersion version, int layer, int bitrateIndex)
{
    const auto& table = version == MpaVersion::Mpeg1 ? mpeg1Bitrates : lsfBitrates;
    return table[at(layer)][at(bitrateIndex)];
}

bool mpaModeAllowed(const MpaHeader& header)
{
    if (header.layer != 2 || header.lowSamplingFrequency()) return true;
    const int modes = layer2Modes[at(header.coded.bitrateIndex)];
    return modes == 0 || (modes == 1) == header.singleChannel();
}

int mpaFrameLength(const MpaHeader& h, int freeFormatBytes)
{
    const int padding = h.coded.paddingBit;
    if (h.freeFormat() && freeFormatBytes > 0)
        return std::min(freeFormatBytes + padding * h.slotBytes(), mpaLargestFrame);
    const int length = h.layer == 1 ? 4 * ((h.bitrate * 1000 * 12) / h.sampleRate + padding)
                                    : (h.bitrate * 1000 * (h.samplesPerFrame() / 8)) / h.sampleRate + padding;
    return std::min(length, mpaLargestFrame);
}

int mpaFrameLength(const quint8* frame, int freeFormatBytes)
{
    const quint32 word = qFromBigEndian<quint32>(frame);
    const bool freeFormat = (word & 0xF000) == 0;
    if (freeFormat && freeFormatBytes > 0) return mpaFrameLength(readMpaHeader(frame), freeFormatBytes);
    // Bits 20-17 (version and layer) and 15-10 (bit rate and sampling frequency).
    const auto key = ((word >> 11) & 0x3C0) | ((word >> 10) & 0x3F);
    const bool layerI = ((word >> 17) & 3) == 3;
    const int padding = (word >> 9) & 1;
    return std::min(unpaddedLengths[key] + (layerI ? 4 : 1) * padding, mpaLargestFrame);
}

int layer3SideInfoBytes(const MpaHeader& header)
{
    return (header.lowSamplingFrequency() ? sideInfoLsf : sideInfoMpeg1)[header.singleChannel() ? 0 : 1];
}

Layer2Allocation layer2Allocation(const MpaHeader& h)
{
    if (h.lowSamplingFrequency()) return tableB1;
    const int ratePerChannel = h.bitrate / h.channels();
    if (ratePerChannel <= 48) return h.sampleRate == 32000 ? table3B2d : table3B2c;
    if (h.sampleRate == 48000 || ratePerChannel <= 80) return table3B2a;
    return table3B2b;
}

int mpaJointBound(const MpaHeader& h, int subbands)
{
    return h.coded.mode == 1 ? std::min(subbands, 4 * (h.coded.modeExtension + 1)) : subbands;
}

quint16 mpaCrcCheck(const quint8* frame, qint64 protectedBits)
{
    quint16 s = crc16(0xFFFF, frame + 2, 2);
    const auto whole = static_cast<size_t>(protectedBits / 8);
    s = crc16(s, frame + 6, whole);
    unsigned v = s;
    for (int i = 0; i < static_cast<int>(protectedBits % 8); ++i) {
        const unsigned bit = (frame[6 + whole] >> (7 - i)) & 1;
        const unsigned top = (v >> 15) & 1;
        v = (v << 1) & 0xFFFF;
        if (top != bit) v ^= crcPolynomial;
    }
    return static_cast<quint16>(v);
}

quint16 layer2Crc(const MpaHeader& h, const quint8* frame, int length)
{
    const int channels = h.channels();
    const Layer2Allocation table = layer2Allocation(h);
    const int bound = mpaJointBound(h, table.subbands());

    // The protected bits: every allocation field, and 2 bits of scale-factor selection for each
    // subband and channel whose allocation is not 0. The fields (at most 188 bits) are read from
    // a zero-padded copy, so that a frame cut short reads zeros past its end.
    std::array<quint8, 32> fields{};
    std::memcpy(fields.data(), frame + 6, static_cast<size_t>(std::clamp(length - 6, 0, 24)));
    int position = 0;
    const auto field = [&](int width) {
        quint64 window = 0;
        std::memcpy(&window, fields.data() + position / 8, sizeof window);
        window = qFromBigEndian(window) << (position % 8);
        position += width;
        return static_cast<unsigned>(window >> (64 - width));
    };
    int bits = 0;
    int sb = 0;
    for (const auto& [width, count] : {std::pair{4, table.fields4}, {3, table.fields3}, {2, table.fields2}})
        for (const int last = sb + count; sb < last; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch)
                    if (field(width) != 0) bits += 2;
            } else if (field(width) != 0) {
                bits += 2 * channels;
            }
        }
    bits += position;

    if (6 + (bits + 7) / 8 > length) return crc16(0xFFFF, frame + 2, 2);  // the header's alone
    return mpaCrcCheck(frame, bits);
}

quint16 layer2Crc(const quint8* frame, int length)
{
    return layer2Crc(readMpaHeader(frame), frame, length);
}
