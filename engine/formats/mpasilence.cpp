// SPDX-License-Identifier: GPL-3.0-or-later
// Silent MPEG audio frames (ISO/IEC 11172-3, and the low sampling frequencies of ISO/IEC
// 13818-3): the 28 built-in Layer II frames at 48 kHz, and a builder for every header. A built
// frame is the stream's header followed by nothing: Layers I and II allocate no bits to any
// subband, Layer III's granules hold no main data; the rest of the frame is zero bytes.

#include "formats/mpasilence.h"

#include <array>
#include <cstring>
#include <vector>

#include "values/bitwriter.h"

namespace {

// The built-in frames are of the 14 Layer II bit rates of MPEG-1, bitrate_index 1 to 14.
constexpr int builtInRates = 14;

// The 32 kbit/s single-channel frame as first made: scale factor index 62 in every subband that
// carries samples.
inline constexpr std::array<quint8, 96> silent32kSingle = {{
    0xFF, 0xFC, 0x14, 0xC0, 0x24, 0xEC, 0x11, 0x49, 0xA2, 0x6A, 0xAA, 0xBE, 0xFB, 0xEF, 0xBE, 0xFB,
    0xEF, 0x9A, 0xD7, 0xCF, 0x96, 0xC7, 0xCD, 0x6B, 0x5A, 0xF9, 0xF2, 0xD8, 0xF9, 0xAD, 0x6B, 0x5F,
    0x3E, 0x5B, 0x1F, 0x35, 0xAD, 0x6B, 0xE7, 0xCB, 0x63, 0xE6, 0xB5, 0xAD, 0x7C, 0xF9, 0x6C, 0x7C,
    0xD6, 0xB5, 0xAF, 0x9F, 0x2D, 0x8F, 0x9A, 0xD6, 0xB5, 0xF3, 0xE5, 0xB1, 0xF3, 0x5A, 0xD6, 0xBE,
    0x7C, 0xB6, 0x3E, 0x6B, 0x5A, 0xD7, 0xCF, 0x96, 0xC7, 0xCD, 0x6B, 0x5A, 0xF9, 0xF2, 0xD8, 0xF9,
    0xAD, 0x6B, 0x5F, 0x3E, 0x5B, 0x1F, 0x35, 0xAD, 0x6B, 0xE7, 0xCB, 0x63, 0xE6, 0xB4, 0x00, 0x00,
}};

// Two per rate, single channel first: every bit allocation field 0, so no subband carries
// samples, and zero bytes after the CRC word, which is computed as the processor checks it.
std::vector<std::vector<quint8>> makeSilentFrames()
{
    std::vector<std::vector<quint8>> frames;
    for (int index = 1; index <= builtInRates; ++index) {
        for (const bool single : {true, false}) {
            const int bitrate = mpaBitrate(MpaVersion::Mpeg1, 2, index);
            std::vector<quint8> f(static_cast<size_t>(3 * bitrate) + 16, 0);  // with slack for the CRC's reads
            if (bitrate == 32 && single) {
                std::memcpy(f.data(), silent32kSingle.data(), silent32kSingle.size());
            } else {
                f[0] = 0xFF;                                          // syncword
                f[1] = 0xFC;                                          // syncword, ID 1, layer II, protection_bit 0
                f[2] = static_cast<quint8>((index << 4) | (1 << 2));  // bitrate_index, 48 kHz, no padding
                f[3] = single ? 0xC0 : 0x00;                          // mode 3 or 0
                const quint16 crc = layer2Crc(f.data(), 3 * bitrate);
                f[4] = static_cast<quint8>(crc >> 8);
                f[5] = static_cast<quint8>(crc & 0xFF);
            }
            frames.push_back(std::move(f));
        }
    }
    return frames;
}

void put(BitStreamWriter& w, int value, int bits)
{
    w.put(static_cast<quint32>(value), bits);
}

// The header's fields in bit-stream order.
void writeHeader(BitStreamWriter& w, const MpaHeaderFields& h)
{
    put(w, h.syncword, 12);          // syncword
    put(w, h.id, 1);                 // ID
    put(w, h.layer, 2);              // layer
    put(w, h.protectionBit, 1);      // protection_bit
    put(w, h.bitrateIndex, 4);       // bitrate_index
    put(w, h.samplingFrequency, 2);  // sampling_frequency
    put(w, h.paddingBit, 1);         // padding_bit
    put(w, h.privateBit, 1);         // private_bit
    put(w, h.mode, 2);               // mode
    put(w, h.modeExtension, 2);      // mode_extension
    put(w, h.copyright, 1);          // copyright
    put(w, h.originalCopy, 1);       // original/copy
    put(w, h.emphasis, 2);           // emphasis
}

// Layer I: a 4-bit allocation per subband and channel, one for both channels from the joint
// stereo bound up (ISO/IEC 11172-3 2.4.1.5).
void writeLayer1Allocation(BitStreamWriter& w, int channels, int bound)
{
    for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) w.put(0, 4);  // allocation[ch][sb]
}

// Layer II: the allocation fields of the table in use, the same bound rule (ISO/IEC 11172-3
// 2.4.1.6). With no allocation there is no scfsi, scalefactor or sample.
void writeLayer2Allocation(BitStreamWriter& w, const Layer2Allocation& table, int channels, int bound)
{
    for (int sb = 0; sb < table.subbands(); ++sb) {
        const int width = sb < table.fields4 ? 4 : sb < table.fields4 + table.fields3 ? 3 : 2;
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) w.put(0, width);  // allocation[ch][sb]
    }
}

// Layer III side information with no main data (ISO/IEC 11172-3 2.4.1.7; ISO/IEC 13818-3 2.4.1.7
// for one granule with 8-bit main_data_begin and 9-bit scalefac_compress). Every field is 0:
// part2_3_length 0 leaves every frequency line of every granule at zero.
void writeLayer3SideInfo(BitStreamWriter& w, bool lsf, int channels)
{
    w.put(0, lsf ? 8 : 9);                                              // main_data_begin
    w.put(0, lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));  // private_bits
    if (!lsf)
        for (int ch = 0; ch < channels; ++ch) w.put(0, 4);  // scfsi[ch][0..3]
    for (int gr = 0; gr < (lsf ? 1 : 2); ++gr) {
        for (int ch = 0; ch < channels; ++ch) {
            w.put(0, 12);           // part2_3_length
            w.put(0, 9);            // big_values
            w.put(0, 8);            // global_gain
            w.put(0, lsf ? 9 : 4);  // scalefac_compress
            w.put(0, 1);            // window_switching_flag
            w.put(0, 5);            // table_select[0]
            w.put(0, 5);            // table_select[1]
            w.put(0, 5);            // table_select[2]
            w.put(0, 4);            // region0_count
            w.put(0, 3);            // region1_count
            if (!lsf) w.put(0, 1);  // preflag
            w.put(0, 1);            // scalefac_scale
            w.put(0, 1);            // count1table_select
        }
    }
}

}  // namespace

const quint8* mpaSilentFrame(int bitrate, bool singleChannel)
{
    static const std::vector<std::vector<quint8>> frames = makeSilentFrames();
    for (int index = 1; index <= builtInRates; ++index)
        if (mpaBitrate(MpaVersion::Mpeg1, 2, index) == bitrate)
            return frames[static_cast<size_t>(2 * (index - 1) + (singleChannel ? 0 : 1))].data();
    return nullptr;
}

std::vector<quint8> buildMpaSilentFrame(const MpaHeader& h)
{
    const MpaHeaderFields& f = h.coded;
    if ((f.syncword >> 1) != 0x7FF || h.reservedVersion() || !h.statesFrame() || h.freeFormat()) return {};
    const int frameBytes = mpaFrameLength(h);
    const int channels = h.channels();

    BitStreamWriter w;
    writeHeader(w, f);
    if (h.hasCrc()) w.put(0, 16);  // crc_check, computed below
    const qint64 protectedStart = w.bitsWritten();

    if (h.layer == 1) {
        writeLayer1Allocation(w, channels, mpaJointBound(h, 32));
    } else if (h.layer == 2) {
        const Layer2Allocation table = layer2Allocation(h);
        writeLayer2Allocation(w, table, channels, mpaJointBound(h, table.subbands()));
    } else {
        writeLayer3SideInfo(w, h.lowSamplingFrequency(), channels);
    }
    const qint64 protectedBits = w.bitsWritten() - protectedStart;
    if (w.bitsWritten() > 8LL * frameBytes) return {};

    std::vector<quint8> frame = w.bytes();
    frame.resize(static_cast<size_t>(frameBytes), 0);
    if (h.hasCrc()) {
        const quint16 crc = mpaCrcCheck(frame.data(), protectedBits);
        frame[4] = static_cast<quint8>(crc >> 8);  // crc_check
        frame[5] = static_cast<quint8>(crc & 0xFF);
    }
    return frame;
}

std::vector<quint8> buildMpaSilentFrame(const quint8* bytes, int length)
{
    if (bytes == nullptr || length < mpaHeaderBytes) return {};
    return buildMpaSilentFrame(readMpaHeader(bytes));
}

std::vector<quint8> mpaSilentFrameFor(const MpaHeader& header)
{
    // The built-in frame where its header is the stream's, bit for bit.
    if (header.statesFrame() && !header.freeFormat()) {
        const quint8* image =
            mpaSilentFrame(mpaBitrate(MpaVersion::Mpeg1, 2, header.coded.bitrateIndex), header.singleChannel());
        BitStreamWriter w;
        writeHeader(w, header.coded);
        if (image != nullptr && std::memcmp(image, w.bytes().data(), mpaHeaderBytes) == 0)
            return {image, image + mpaFrameLength(image)};
    }
    return buildMpaSilentFrame(header);
}
