// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// The MPEG audio frame header, Layers I to III: MPEG-1 (ISO/IEC 11172-3), MPEG-2 at the low
// sampling frequencies (ISO/IEC 13818-3) and the MPEG-2.5 extension below them. The one reading
// of it, its tables, the frame length rule and the crc_check word, for the analysis, the frame
// loop's plug-in and the silent-frame builder alike.

inline constexpr int mpaHeaderBytes = 4;
// No frame is taken as longer than this; the frame length rule stops there.
inline constexpr int mpaLargestFrame = 16384;

// The 12-bit sync word of MPEG-1 and MPEG-2 frames.
inline bool isMpaSync(const quint8* b)
{
    return b[0] == 0xFF && (b[1] & 0xF0) == 0xF0;
}
// MPEG-2.5 keeps 11 of those bits and sets the two version bits after them to 00.
inline bool isMpeg25Sync(const quint8* b)
{
    return b[0] == 0xFF && (b[1] & 0xF8) == 0xE0;
}

// The version that the syncword's last bit and ID tell: 11 MPEG-1, 10 MPEG-2, 00 MPEG-2.5 (01 is
// reserved and reads as MPEG-2.5; it passes neither sync test).
enum class MpaVersion { Mpeg1, Mpeg2, Mpeg25 };

// The header's fields in bit-stream order, named as ISO/IEC 11172-3 2.4.1.3 names them.
struct MpaHeaderFields {
    int syncword;           // 12 bits; the MPEG-2.5 extension clears the last one
    int id;                 // ID: 1 MPEG-1, 0 the low sampling frequencies
    int layer;              // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
    int protectionBit;      // 0: a crc_check word follows the header
    int bitrateIndex;       // 0 free format, 15 forbidden
    int samplingFrequency;  // 3 reserved
    int paddingBit;
    int privateBit;
    int mode;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int modeExtension;
    int copyright;
    int originalCopy;
    int emphasis;
};

// A header as read: its coded fields, and apart from them the figures the tables give for them.
struct MpaHeader {
    MpaHeaderFields coded;

    MpaVersion version;
    int layer;       // 1 to 3, 0 for the reserved code
    int bitrate;     // kbit/s from the version's table; 0 for free format and the forbidden index
    int sampleRate;  // Hz; the reserved sampling_frequency reads as the version's first rate

    bool lowSamplingFrequency() const { return version != MpaVersion::Mpeg1; }
    // The syncword's last bit clear with ID 1: neither MPEG-2.5 nor any other version.
    bool reservedVersion() const { return (coded.syncword & 1) == 0 && coded.id == 1; }
    bool freeFormat() const { return coded.bitrateIndex == 0; }
    bool hasCrc() const { return coded.protectionBit == 0; }
    bool singleChannel() const { return coded.mode == 3; }
    int channels() const { return singleChannel() ? 1 : 2; }
    // Whether the codes state a frame: a layer, a bit rate index other than the forbidden one, a
    // sampling frequency. (Free format states one too, once its length is known.)
    bool statesFrame() const { return layer != 0 && coded.bitrateIndex != 15 && coded.samplingFrequency != 3; }
    // Layer I frames hold 384 samples, Layer II 1152, Layer III 1152 or, at the low sampling
    // frequencies, 576 (one granule).
    int samplesPerFrame() const { return layer == 1 ? 384 : layer == 3 && lowSamplingFrequency() ? 576 : 1152; }
    // Layer I counts the frame in 4-byte slots, the others in bytes.
    int slotBytes() const { return layer == 1 ? 4 : 1; }
};

// Reads the four header bytes at `bytes`, field by field.
MpaHeader readMpaHeader(const quint8* bytes);
// The header of the coded fields given (each within its width), with the figures they stand for.
MpaHeader mpaHeaderOf(const MpaHeaderFields& coded);

// kbit/s for a bitrate_index of a version and layer (1 to 3): ISO/IEC 11172-3 2.4.2.3 for ID 1,
// ISO/IEC 13818-3 2.4.2.3 for the low sampling frequencies. 0 for free format and index 15.
int mpaBitrate(MpaVersion version, int layer, int bitrateIndex);

// Whether a Layer II frame of MPEG-1 may carry its mode at its bit rate: ISO/IEC 11172-3 2.4.2.3
// takes only single channel at 32, 48, 56 and 80 kbit/s, every mode but single channel from 224
// kbit/s on, and every mode at the other rates and in free format. Always true for other layers
// and the low sampling frequencies.
bool mpaModeAllowed(const MpaHeader& header);

// The frame length rule: Layer I 4 x (12000 x rate / sample rate + padding), Layer II and MPEG-1
// Layer III 144000 x rate / sample rate + padding, Layer III at the low sampling frequencies
// 72000 x rate / sample rate + padding; at most mpaLargestFrame. A free-format frame (bit rate
// index 0) is `freeFormatBytes` long, plus its padding slot, when that is known.
int mpaFrameLength(const MpaHeader& header, int freeFormatBytes = 0);
// The same from the header bytes at `frame`.
int mpaFrameLength(const quint8* frame, int freeFormatBytes = 0);

// Bytes of Layer III side information: 17 single channel and 32 else (ISO/IEC 11172-3 2.4.1.7),
// 9 and 17 at the low sampling frequencies (ISO/IEC 13818-3 2.4.1.7).
int layer3SideInfoBytes(const MpaHeader& header);

// The widths of the bit allocation fields of a Layer II table: how many subbands have fields of
// 4, 3 and 2 bits (the nbal column).
struct Layer2Allocation {
    int fields4, fields3, fields2;
    int subbands() const { return fields4 + fields3 + fields2; }
};
// The table a Layer II frame uses: by sample rate and bit rate per channel (ISO/IEC 11172-3
// Annex B), the one table of ISO/IEC 13818-3 at the low sampling frequencies.
Layer2Allocation layer2Allocation(const MpaHeader& header);
// The subband from which joint stereo sends one allocation field (Layers I and II) for both
// channels: 4, 8, 12 or 16 by mode_extension; `subbands` in the other modes.
int mpaJointBound(const MpaHeader& header, int subbands);

// The crc_check word of ISO/IEC 11172-3 2.4.3.1: the CRC-16 over the last 16 header bits and then
// `protectedBits` bits from byte 6 of the frame (after the word itself), which must be at hand.
quint16 mpaCrcCheck(const quint8* frame, qint64 protectedBits);
// The crc_check a Layer II frame with protection_bit 0 should carry in bytes 4 and 5: over the
// bit allocation and the scale-factor selection information. `length` is the number of frame
// bytes at hand; a frame too short for the protected bits has the header's CRC.
quint16 layer2Crc(const MpaHeader& header, const quint8* frame, int length);
quint16 layer2Crc(const quint8* frame, int length);
