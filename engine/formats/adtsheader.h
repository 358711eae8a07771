// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>

// The ADTS frame header of AAC (ISO/IEC 13818-7 6.2, ISO/IEC 14496-3 1.A.3.2): its fields, its
// tables and the one reading of it, for the analysis, the frame loop's plug-in and the
// silent-frame builder alike.

// adts_fixed_header() and adts_variable_header(): 56 bits.
inline constexpr int adtsHeaderBytes = 7;
// The longest frame aac_frame_length can announce.
inline constexpr int adtsLargestFrame = 8191;
// Raw data blocks of 1024 samples each; a frame holds 1 to 4.
inline constexpr int aacBlockSamples = 1024;

// The 12-bit syncword and the two layer bits that ADTS keeps at 00 (which MPEG audio leaves
// reserved): the cheap test of a frame start.
inline bool isAdtsSync(const quint8* b)
{
    return b[0] == 0xFF && (b[1] & 0xF6) == 0xF0;
}

// The header's fields in bit-stream order, named as ISO/IEC 13818-7 names them.
struct AdtsHeaderFields {
    quint32 syncword;  // 12 bits, 0xFFF
    quint32 id;        // ID: 0 MPEG-4, 1 MPEG-2
    quint32 layer;     // 00
    quint32 protection_absent;
    quint32 profile_ObjectType;  // profile (MPEG-2) or the MPEG-4 audio object type minus one
    quint32 sampling_frequency_index;
    quint32 private_bit;
    quint32 channel_configuration;
    quint32 original_copy;
    quint32 home;
    quint32 copyright_identification_bit;
    quint32 copyright_identification_start;
    quint32 aac_frame_length;  // the whole frame with its header, in bytes
    quint32 adts_buffer_fullness;
    quint32 number_of_raw_data_blocks_in_frame;  // raw data blocks minus one
};

// ISO/IEC 14496-3 Table 1.18, the sampling frequency index; 13 and 14 are reserved, 15 escapes to
// an explicit rate that ADTS cannot carry.
inline constexpr std::array<qint32, 13> aacSamplingFrequencies = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                                  22050, 16000, 12000, 11025, 8000,  7350};

// The profiles of ISO/IEC 13818-7 Table 31 (MPEG-4: the object types 1 to 4).
enum class AacProfile : quint8 { Main = 0, Lc = 1, Ssr = 2, Ltp = 3 };
inline constexpr std::array<const char*, 4> aacProfileNames = {"Main", "LC", "SSR", "LTP"};

// ISO/IEC 14496-3 Table 1.19, channel configurations 1 to 7: the layout in words and the count of
// channels (configuration 0 takes both from the program config element).
inline constexpr std::array<const char*, 8> aacChannelsMode = {"defined by the program config element",
                                                               "1/0: C",
                                                               "2/0: L+R",
                                                               "3/0: C+L+R",
                                                               "3/1: C+L+R+S",
                                                               "3/2: C+L+R+SL+SR",
                                                               "3/2: C+L+R+SL+SR",
                                                               "5/2: C+L+R+OL+OR+SL+SR"};
inline constexpr std::array<int, 8> aacConfigurationChannels = {0, 1, 2, 3, 4, 5, 6, 8};
inline constexpr std::array<const char*, 8> aacLayoutNames = {"", "mono", "stereo", "3.0", "4.0", "5.0", "5.1", "7.1"};

// A header as read: its coded fields, and apart from them the figures they give.
struct AdtsHeader {
    AdtsHeaderFields coded{};

    bool protectedFrame() const { return coded.protection_absent == 0; }
    int blocks() const { return static_cast<int>(coded.number_of_raw_data_blocks_in_frame) + 1; }
    int samples() const { return blocks() * aacBlockSamples; }
    int frameLength() const { return static_cast<int>(coded.aac_frame_length); }
    AacProfile profile() const { return static_cast<AacProfile>(coded.profile_ObjectType); }
    // The MPEG-4 audio object type: 1 Main, 2 LC, 3 SSR, 4 LTP.
    int audioObjectType() const { return static_cast<int>(coded.profile_ObjectType) + 1; }
    // Hz; 0 for the reserved indexes.
    qint32 sampleRate() const
    {
        return coded.sampling_frequency_index < aacSamplingFrequencies.size()
                   ? aacSamplingFrequencies[coded.sampling_frequency_index]
                   : 0;
    }
    // The bytes in front of the first raw data block: the header, then, in a protected frame, the
    // positions of the blocks after the first and the header's crc_check.
    int headerBytes() const { return adtsHeaderBytes + (protectedFrame() ? 2 * blocks() : 0); }
    // Codes a stream can hold: a rate of the table, a length that holds the header, and MPEG-2's
    // profile 3 reserved.
    bool valid() const;
};

// Reads the 7 header bytes at `b`.
AdtsHeader readAdtsHeader(const quint8* b);
// Writes the header's fields as 7 bytes at `b`.
void writeAdtsHeader(const AdtsHeaderFields& fields, quint8* b);
