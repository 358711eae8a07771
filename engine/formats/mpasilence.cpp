// Silent MPEG audio frames (ISO/IEC 11172-3, and the low sampling frequencies of ISO/IEC
// 13818-3): the 28 built-in Layer II frames at 48 kHz, and a builder for every header. A built
// frame is the stream's header followed by nothing: Layers I and II allocate no bits to any
// subband, Layer III's granules hold no main data; the rest of the frame is zero bytes.

#include "mpasilence.h"

#include <array>
#include <cstring>
#include <vector>

#include "../bitreader.h"
#include "../bitwriter.h"
#include "../crc.h"
#include "mpa.h"

namespace {

// ISO/IEC 11172-3 Table 3-B.2 header rates of Layer II, bitrate_index 1 to 14, in kbit/s.
inline constexpr std::array<int, 14> layer2Rates = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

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
    for (size_t index = 0; index < layer2Rates.size(); ++index) {
        for (const bool single : {true, false}) {
            const int bitrate = layer2Rates[index];
            std::vector<quint8> f(static_cast<size_t>(3 * bitrate) + 16, 0);  // with slack for the CRC's reads
            if (bitrate == 32 && single) {
                std::memcpy(f.data(), silent32kSingle.data(), silent32kSingle.size());
            } else {
                f[0] = 0xFF;  // syncword
                f[1] = 0xFC;  // syncword, ID 1, layer II, protection_bit 0
                f[2] = static_cast<quint8>(((index + 1) << 4) | (1 << 2));  // bitrate_index, 48 kHz, no padding
                f[3] = single ? 0xC0 : 0x00;                                // mode 3 or 0
                const quint16 crc = layer2Crc(f.data(), 3 * bitrate);
                f[4] = static_cast<quint8>(crc >> 8);
                f[5] = static_cast<quint8>(crc & 0xFF);
            }
            frames.push_back(std::move(f));
        }
    }
    return frames;
}

}  // namespace

const quint8* mpaSilentFrame(int bitrate, bool singleChannel)
{
    static const std::vector<std::vector<quint8>> frames = makeSilentFrames();
    for (size_t index = 0; index < layer2Rates.size(); ++index)
        if (layer2Rates[index] == bitrate) return frames[2 * index + (singleChannel ? 0 : 1)].data();
    return nullptr;
}

namespace {

enum class MpegVersion { Mpeg1, Mpeg2, Mpeg25 };

// bitrate_index 1 to 14 in kbit/s; 0 (free format) and 15 (forbidden) have none.
// ISO/IEC 11172-3 2.4.2.3, ID 1: Layers I, II and III.
inline constexpr std::array<std::array<int, 15>, 3> mpeg1Bitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
}};
// ISO/IEC 13818-3 2.4.2.3, ID 0 (and MPEG-2.5): Layer I, then Layers II and III.
inline constexpr std::array<std::array<int, 15>, 3> lsfBitrates = {{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
// sampling_frequency 0 to 2 in Hz (3 is reserved): ISO/IEC 11172-3 2.4.2.3, ISO/IEC 13818-3
// 2.4.2.3, and the MPEG-2.5 extension at half the MPEG-2 rates.
inline constexpr std::array<std::array<int, 3>, 3> sampleRates = {{
    {44100, 48000, 32000},
    {22050, 24000, 16000},
    {11025, 12000, 8000},
}};

// The widths of a Layer II table's bit allocation fields: how many subbands have 4, 3 and 2 bits.
struct AllocationWidths {
    int fields4, fields3, fields2;
    int subbands() const { return fields4 + fields3 + fields2; }
};
// ISO/IEC 11172-3 Tables 3-B.2a to 3-B.2d.
inline constexpr AllocationWidths table3B2a{11, 12, 4};
inline constexpr AllocationWidths table3B2b{11, 12, 7};
inline constexpr AllocationWidths table3B2c{2, 6, 0};
inline constexpr AllocationWidths table3B2d{2, 10, 0};
// ISO/IEC 13818-3 Table B.1, the one table of the low sampling frequencies.
inline constexpr AllocationWidths tableLsfB1{4, 7, 19};

// ISO/IEC 11172-3 Annex B: the table by sample rate and bit rate per channel.
AllocationWidths layer2Table(MpegVersion version, int sampleRate, int ratePerChannel)
{
    if (version != MpegVersion::Mpeg1) return tableLsfB1;
    if (ratePerChannel <= 48) return sampleRate == 32000 ? table3B2d : table3B2c;
    if (sampleRate == 48000 || ratePerChannel <= 80) return table3B2a;
    return table3B2b;
}

struct MpegHeaderFields {
    quint32 syncword12;  // the last of the 12 sync bits: 0 marks MPEG-2.5
    quint32 id, layer, protectionBit, bitrateIndex, samplingFrequency, paddingBit, privateBit;
    quint32 mode, modeExtension, copyright, originalCopy, emphasis;
};

// Reads from a copy of the four header bytes.
MpegHeaderFields readHeaderFields(const quint8* bytes)
{
    std::array<quint8, 5> frame{};
    std::memcpy(frame.data(), bytes, 4);
    MpegHeaderFields h{};
    BitReader bits(frame.data(), frame.size());
    bits.skip(11);                       // the first 11 bits of syncword
    h.syncword12 = bits.read(1);         // syncword
    h.id = bits.read(1);                 // ID
    h.layer = bits.read(2);              // layer
    h.protectionBit = bits.read(1);      // protection_bit
    h.bitrateIndex = bits.read(4);       // bitrate_index
    h.samplingFrequency = bits.read(2);  // sampling_frequency
    h.paddingBit = bits.read(1);         // padding_bit
    h.privateBit = bits.read(1);         // private_bit
    h.mode = bits.read(2);               // mode
    h.modeExtension = bits.read(2);      // mode_extension
    h.copyright = bits.read(1);          // copyright
    h.originalCopy = bits.read(1);       // original/copy
    h.emphasis = bits.read(2);           // emphasis
    return h;
}

// The CRC-16 of ISO/IEC 11172-3 2.4.3.1: over the last 16 header bits, then `bits` bits from
// byte 6 on (the protected part of the audio data).
quint16 protectedCrc(const std::vector<quint8>& frame, qint64 bits)
{
    quint16 s = crc16(0xFFFF, frame.data() + 2, 2);
    const auto whole = static_cast<size_t>(bits / 8);
    s = crc16(s, frame.data() + 6, whole);
    unsigned v = s;
    for (int i = 0; i < static_cast<int>(bits % 8); ++i) {
        const unsigned bit = (frame[6 + whole] >> (7 - i)) & 1;
        const unsigned top = (v >> 15) & 1;
        v = (v << 1) & 0xFFFF;
        if (top != bit) v ^= crcPolynomial;
    }
    return static_cast<quint16>(v);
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
void writeLayer2Allocation(BitStreamWriter& w, const AllocationWidths& table, int channels, int bound)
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

std::vector<quint8> buildMpaSilentFrame(const quint8* firstFrame, int length)
{
    if (firstFrame == nullptr || length < 4 || firstFrame[0] != 0xFF || (firstFrame[1] & 0xE0) != 0xE0) return {};
    const MpegHeaderFields h = readHeaderFields(firstFrame);
    if (h.syncword12 == 0 && h.id == 1) return {};  // reserved version
    const MpegVersion version = h.id == 1           ? MpegVersion::Mpeg1
                                : h.syncword12 == 1 ? MpegVersion::Mpeg2
                                                    : MpegVersion::Mpeg25;
    const bool lsf = version != MpegVersion::Mpeg1;
    const int layer = 4 - static_cast<int>(h.layer);  // layer 11 is Layer I, 01 Layer III
    if (layer == 4 || h.bitrateIndex == 0 || h.bitrateIndex == 15 || h.samplingFrequency == 3) return {};
    const int bitrate = (lsf ? lsfBitrates : mpeg1Bitrates)[static_cast<size_t>(layer - 1)][h.bitrateIndex];
    const int sampleRate = sampleRates[static_cast<size_t>(version)][h.samplingFrequency];
    const int padding = static_cast<int>(h.paddingBit);
    const int frameBytes = layer == 1 ? 4 * (12 * bitrate * 1000 / sampleRate + padding)
                                      : (layer == 3 && lsf ? 72 : 144) * bitrate * 1000 / sampleRate + padding;
    const int channels = h.mode == 3 ? 1 : 2;
    const int jointBound = 4 * (static_cast<int>(h.modeExtension) + 1);

    BitStreamWriter w;
    w.put(0x7FF, 11);                        // syncword
    w.put(h.syncword12, 1);                  // syncword (its last bit)
    w.put(h.id, 1);                          // ID
    w.put(h.layer, 2);                       // layer
    w.put(h.protectionBit, 1);               // protection_bit
    w.put(h.bitrateIndex, 4);                // bitrate_index
    w.put(h.samplingFrequency, 2);           // sampling_frequency
    w.put(h.paddingBit, 1);                  // padding_bit
    w.put(h.privateBit, 1);                  // private_bit
    w.put(h.mode, 2);                        // mode
    w.put(h.modeExtension, 2);               // mode_extension
    w.put(h.copyright, 1);                   // copyright
    w.put(h.originalCopy, 1);                // original/copy
    w.put(h.emphasis, 2);                    // emphasis
    if (h.protectionBit == 0) w.put(0, 16);  // crc_check, computed below
    const qint64 protectedStart = w.bitsWritten();

    if (layer == 1) {
        writeLayer1Allocation(w, channels, h.mode == 1 ? jointBound : 32);
    } else if (layer == 2) {
        const AllocationWidths table = layer2Table(version, sampleRate, bitrate / channels);
        writeLayer2Allocation(w, table, channels,
                              h.mode == 1 ? std::min(jointBound, table.subbands()) : table.subbands());
    } else {
        writeLayer3SideInfo(w, lsf, channels);
    }
    const qint64 protectedBits = w.bitsWritten() - protectedStart;
    if (w.bitsWritten() > 8LL * frameBytes) return {};

    std::vector<quint8> frame = w.bytes();
    frame.resize(static_cast<size_t>(frameBytes), 0);
    if (h.protectionBit == 0) {
        const quint16 crc = protectedCrc(frame, protectedBits);
        frame[4] = static_cast<quint8>(crc >> 8);  // crc_check
        frame[5] = static_cast<quint8>(crc & 0xFF);
    }
    return frame;
}

std::vector<quint8> mpaSilentFrameFor(const quint8* firstFrame, int length)
{
    if (firstFrame != nullptr && length >= 4 && (firstFrame[2] >> 4) < 15) {
        // The built-in frame where its header (bytes 1 to 3) is the stream's.
        const quint8* image = mpaSilentFrame(mpeg1Bitrates[1][firstFrame[2] >> 4], (firstFrame[3] >> 6) == 3);
        if (image != nullptr && firstFrame[0] == 0xFF && std::memcmp(image + 1, firstFrame + 1, 3) == 0)
            return {image, image + mpaFrameLength(image)};
    }
    return buildMpaSilentFrame(firstFrame, length);
}
