// SPDX-License-Identifier: GPL-3.0-or-later
// The Layer II CRC against a plain reading of ISO/IEC 11172-3: the protected bits counted field by
// field with a bit reader, then fed to the CRC one bit at a time.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "formats/mpa.h"
#include "values/bitreader.h"

namespace {

// The nbal column of Tables 3-B.2a to 3-B.2d: allocation field widths by subband.
std::vector<int> allocationWidths(int sampleRate, int ratePerChannel)
{
    const auto widths = [](int fours, int threes, int twos) {
        std::vector<int> w(static_cast<size_t>(fours), 4);
        w.insert(w.end(), static_cast<size_t>(threes), 3);
        w.insert(w.end(), static_cast<size_t>(twos), 2);
        return w;
    };
    if (ratePerChannel <= 48) return sampleRate == 32000 ? widths(2, 10, 0) : widths(2, 6, 0);  // 3-B.2d, c
    if (sampleRate == 48000 || ratePerChannel <= 80) return widths(11, 12, 4);                  // 3-B.2a
    return widths(11, 12, 7);                                                                   // 3-B.2b
}

quint16 referenceLayer2Crc(const std::vector<quint8>& frame, int length)
{
    constexpr std::array<int, 16> rates = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    constexpr std::array<int, 4> sampleRates = {44100, 48000, 32000, 44100};
    BitReader header(frame.data(), 4);
    header.skip(16);
    const int bitrate = rates[header.read(4)];
    const int sampleRate = sampleRates[header.read(2)];
    header.skip(2);
    const int mode = header.readInt(2);
    const int modeExtension = header.readInt(2);
    const int channels = mode == 3 ? 1 : 2;
    const std::vector<int> widths = allocationWidths(sampleRate, bitrate / channels);
    const int bound = mode == 1 ? std::min<int>(static_cast<int>(widths.size()), 4 * (modeExtension + 1))
                                : static_cast<int>(widths.size());

    BitReader allocation(frame.data(), static_cast<size_t>(length));
    allocation.skip(48);
    int bits = 0;
    for (int sb = 0; sb < static_cast<int>(widths.size()); ++sb)
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
            bits += widths[static_cast<size_t>(sb)];
            if (allocation.read(widths[static_cast<size_t>(sb)]) != 0) bits += sb < bound ? 2 : 2 * channels;
        }

    // The last 16 header bits, then the protected bits after the CRC word; a frame too short for
    // them has the header's CRC.
    std::vector<int> protectedBits;
    BitReader all(frame.data(), frame.size());
    all.skip(16);
    for (int i = 0; i < 16; ++i) protectedBits.push_back(all.readInt(1));
    if (6 + (bits + 7) / 8 <= length) {
        all.skip(16);
        for (int i = 0; i < bits; ++i) protectedBits.push_back(all.readInt(1));
    }
    unsigned v = 0xFFFF;
    for (int bit : protectedBits) {
        const bool top = ((v >> 15) & 1) != static_cast<unsigned>(bit);
        v = (v << 1) & 0xFFFF;
        if (top) v ^= 0x8005;
    }
    return static_cast<quint16>(v);
}

// Random allocation bytes under every header a protected Layer II frame can carry: each bit
// rate index, sampling code and mode, every joint stereo bound, and frames whole or cut short
// anywhere in the protected bits. Many zero bytes, so that zero allocations come up often.
TEST(Layer2Crc, AgreesWithAPlainReadingOfTheStandard)
{
    std::mt19937 random(11);
    for (int bitrateIndex = 0; bitrateIndex < 16; ++bitrateIndex)
        for (int sampling = 0; sampling < 4; ++sampling)
            for (int mode = 0; mode < 4; ++mode)
                for (int modeExtension = 0; modeExtension < 4; ++modeExtension)
                    for (int trial = 0; trial < 6; ++trial) {
                        std::vector<quint8> frame(64);
                        for (auto& b : frame) b = random() % 3 == 0 ? 0 : static_cast<quint8>(random());
                        frame[0] = 0xFF;
                        frame[1] = 0xFC;  // ID 1, Layer II, protection_bit 0
                        frame[2] = static_cast<quint8>(bitrateIndex << 4 | sampling << 2 | (frame[2] & 3));
                        frame[3] = static_cast<quint8>(mode << 6 | modeExtension << 4 | (frame[3] & 0x0F));
                        const int length = trial == 0 ? 64 : static_cast<int>(random() % 34);
                        ASSERT_EQ(layer2Crc(frame.data(), length), referenceLayer2Crc(frame, length))
                            << "bitrate_index " << bitrateIndex << " sampling " << sampling << " mode " << mode
                            << " mode_extension " << modeExtension << " length " << length;
                    }
}

}  // namespace
