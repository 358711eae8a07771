#include "mpasilence.h"

#include <array>
#include <cstring>
#include <vector>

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
