// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

// The scalefactor bands of AAC (ISO/IEC 13818-7 and ISO/IEC 14496-3, the tables of
// swb_offset_long_window and swb_offset_short_window): where each band of a 1024-line long window
// and of a 128-line short window starts, per sampling frequency; the last offset is the window's
// length. Long windows share a table at 96 and 88.2 kHz, at 48 and 44.1 kHz, at 24 and 22.05 kHz,
// at 16 to 11.025 kHz and at 8 and 7.35 kHz; short windows at 96 to 64 kHz, at 48 to 32 kHz, at 24
// and 22.05 kHz, at 16 to 11.025 kHz and at 8 and 7.35 kHz.

// swb_offset_long_window at 96, 64, 48, 32, 24, 16 and 8 kHz.
inline constexpr std::array<quint16, 42> aacSwbOffsetLong96 = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,  72,  80,  88,  96,  108,
    120, 132, 144, 156, 172, 188, 212, 240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
inline constexpr std::array<quint16, 48> aacSwbOffsetLong64 = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,
    72,  80,  88,  100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384,
    424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
inline constexpr std::array<quint16, 50> aacSwbOffsetLong48 = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,
    96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448,
    480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
inline constexpr std::array<quint16, 52> aacSwbOffsetLong32 = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,  96,
    108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512,
    544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
inline constexpr std::array<quint16, 48> aacSwbOffsetLong24 = {
    0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  76,
    84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
    308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
inline constexpr std::array<quint16, 44> aacSwbOffsetLong16 = {
    0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124, 136, 148, 160, 172, 184, 196, 212,
    228, 244, 260, 280, 300, 320, 344, 368, 396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
inline constexpr std::array<quint16, 41> aacSwbOffsetLong8 = {
    0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144, 156, 172, 188, 204, 220, 236, 252, 268,
    288, 308, 328, 348, 372, 396, 420, 448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024};

// swb_offset_short_window at 96, 48, 24, 16 and 8 kHz.
inline constexpr std::array<quint16, 13> aacSwbOffsetShort96 = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
inline constexpr std::array<quint16, 15> aacSwbOffsetShort48 = {0,  4,  8,  12, 16, 20,  28, 36,
                                                                44, 56, 68, 80, 96, 112, 128};
inline constexpr std::array<quint16, 16> aacSwbOffsetShort24 = {0,  4,  8,  12, 16, 20, 24,  28,
                                                                36, 44, 52, 64, 76, 92, 108, 128};
inline constexpr std::array<quint16, 16> aacSwbOffsetShort16 = {0,  4,  8,  12, 16, 20, 24,  28,
                                                                32, 40, 48, 60, 72, 88, 108, 128};
inline constexpr std::array<quint16, 16> aacSwbOffsetShort8 = {0,  4,  8,  12, 16, 20, 24,  28,
                                                               36, 44, 52, 60, 72, 88, 108, 128};

// The bands of one window length at one rate: num_swb bands, band b from offsets[b] to
// offsets[b + 1].
struct AacBands {
    const quint16* offsets;
    int num_swb;
};

template <size_t N>
constexpr AacBands aacBandsOf(const std::array<quint16, N>& offsets)
{
    return {offsets.data(), static_cast<int>(N) - 1};
}

// By sampling_frequency_index 0..12 (ISO/IEC 14496-3 Table 1.18).
inline constexpr std::array<AacBands, 13> aacLongWindowBands = {{
    aacBandsOf(aacSwbOffsetLong96),
    aacBandsOf(aacSwbOffsetLong96),
    aacBandsOf(aacSwbOffsetLong64),
    aacBandsOf(aacSwbOffsetLong48),
    aacBandsOf(aacSwbOffsetLong48),
    aacBandsOf(aacSwbOffsetLong32),
    aacBandsOf(aacSwbOffsetLong24),
    aacBandsOf(aacSwbOffsetLong24),
    aacBandsOf(aacSwbOffsetLong16),
    aacBandsOf(aacSwbOffsetLong16),
    aacBandsOf(aacSwbOffsetLong16),
    aacBandsOf(aacSwbOffsetLong8),
    aacBandsOf(aacSwbOffsetLong8),
}};
inline constexpr std::array<AacBands, 13> aacShortWindowBands = {{
    aacBandsOf(aacSwbOffsetShort96),
    aacBandsOf(aacSwbOffsetShort96),
    aacBandsOf(aacSwbOffsetShort96),
    aacBandsOf(aacSwbOffsetShort48),
    aacBandsOf(aacSwbOffsetShort48),
    aacBandsOf(aacSwbOffsetShort48),
    aacBandsOf(aacSwbOffsetShort24),
    aacBandsOf(aacSwbOffsetShort24),
    aacBandsOf(aacSwbOffsetShort16),
    aacBandsOf(aacSwbOffsetShort16),
    aacBandsOf(aacSwbOffsetShort16),
    aacBandsOf(aacSwbOffsetShort8),
    aacBandsOf(aacSwbOffsetShort8),
}};

// PRED_SFB_MAX of the Main profile's prediction (ISO/IEC 13818-7 and ISO/IEC 14496-3, the
// prediction tool's table of the highest predicted band per rate), by sampling_frequency_index.
inline constexpr std::array<int, 13> aacPredSfbMax = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34, 34};

// MAX_LTP_LONG_SFB: the bands ltp_long_used covers at most.
inline constexpr int aacMaxLtpLongSfb = 40;
