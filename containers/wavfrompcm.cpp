// SPDX-License-Identifier: GPL-3.0-or-later
#include "wavfrompcm.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Describes raw PCM as WAV. A table maps codec names to sample layouts, and pcmRefusal words why
// two disc codecs have none. WavFromPcm builds the header, makes silence and turns samples into
// WAV's form in place. The header's length depends on the channels and the sample size but not on
// the data size, so one written with a provisional size can be overwritten once the real size is
// known.
struct NamedCoding {
    const char* name;
    PcmCoding coding;
};
// libavcodec's PCM codecs whose samples lie side by side in whole bytes, and how.
inline constexpr std::array<NamedCoding, 14> namedCodings = {{
    {"pcm_u8", {1, false, false, false}},
    {"pcm_s8", {1, false, true, false}},
    {"pcm_s16le", {2, false, false, false}},
    {"pcm_s16be", {2, true, false, false}},
    {"pcm_s24le", {3, false, false, false}},
    {"pcm_s24be", {3, true, false, false}},
    {"pcm_s32le", {4, false, false, false}},
    {"pcm_s32be", {4, true, false, false}},
    {"pcm_s64le", {8, false, false, false}},
    {"pcm_s64be", {8, true, false, false}},
    {"pcm_f32le", {4, false, false, true}},
    {"pcm_f32be", {4, true, false, true}},
    {"pcm_f64le", {8, false, false, true}},
    {"pcm_f64be", {8, true, false, true}},
}};

// Format codes of the "fmt " chunk (RFC 2361), also the first two bytes of the extensible form's
// SubFormat GUID.
constexpr quint16 waveFormatPcm = 0x0001;
constexpr quint16 waveFormatIeeeFloat = 0x0003;
constexpr quint16 waveFormatExtensible = 0xFFFE;
// The rest of KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT: {0000xxxx-0000-0010-8000-00AA00389B71}.
inline constexpr std::array<quint8, 14> subFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The body of ds64 (EBU Tech 3306): RIFF size, data size, sample count (64 bits each), table length.
constexpr int ds64BodyBytes = 28;
// Signed and 64 bits wide, so the qint64 sizes compare with it without conversion.
constexpr qint64 largest32 = 0xFFFFFFFFll;

// Writes the low 16 bits and ignores the rest. The bytes are placed by shifts, so the result does
// not depend on the machine's byte order.
void putLe16(QByteArray& b, quint32 v)
{
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}
void putLe32(QByteArray& b, quint32 v)
{
    putLe16(b, v & 0xFFFF);
    putLe16(b, v >> 16);
}
void putLe64(QByteArray& b, quint64 v)
{
    putLe32(b, static_cast<quint32>(v & 0xFFFFFFFFu));
    putLe32(b, static_cast<quint32>(v >> 32));
}

}  // namespace

std::optional<PcmCoding> pcmCodingByName(const QString& codec)
{
    for (const NamedCoding& n : namedCodings)
        if (codec == QLatin1String(n.name)) return n.coding;
    return std::nullopt;
}

// The texts are noun phrases because trackFormat puts "Halvora cannot read" before them. Other
// codecs get an empty text.
QString pcmRefusal(const QString& codec)
{
    if (codec == QLatin1String("pcm_bluray"))
        return QStringLiteral(
            "a Blu-ray LPCM track, whose packets carry headers of their own and pad odd channel counts, which "
            "Halvora does not yet unpack into WAV");
    if (codec == QLatin1String("pcm_dvd"))
        return QStringLiteral(
            "a DVD LPCM track, whose 20- and 24-bit samples are split into groups across the channels, which "
            "Halvora does not yet unpack into WAV");
    return {};
}

WavFromPcm::WavFromPcm(const PcmCoding& coding, int channelCount, int rate, quint32 mask)
    : pcm(coding), channels(channelCount), sampleRate(rate), channelMask(mask)
{
}

// Already in WAV's form, where 8-bit samples are unsigned and rest at 0x80. It must not go through
// toWav: for a signed 8-bit source that would turn 0x80 into 0, the lowest level.
QByteArray WavFromPcm::silence(qint64 sampleFrames) const
{
    return QByteArray(static_cast<qsizetype>(sampleFrames * blockAlign()), pcm.bytesPerSample == 1 ? '\x80' : '\0');
}

QByteArray WavFromPcm::header(qint64 dataBytes) const
{
    const int bits = 8 * pcm.bytesPerSample;
    // Stereo at 16 bits gets the plain 16-byte form; 24-bit stereo or six channels get the
    // extensible one.
    const bool extensible = channels > 2 || bits > 16;
    const quint16 coding = pcm.isFloat ? waveFormatIeeeFloat : waveFormatPcm;
    const int fmtBytes = extensible ? 40 : 16;
    // The RIFF start, the ds64 or JUNK chunk, the fmt chunk and the data chunk's head: 80 bytes in
    // the plain form, 104 in the extensible.
    const qint64 headerBytes = 12 + 8 + ds64BodyBytes + 8 + fmtBytes + 8;
    const qint64 pad = dataBytes % 2;  // a chunk of an odd size is followed by a pad byte
    // Leaves out the 8 bytes of the RIFF tag and size. Plain, with 5 data bytes: 80 - 8 + 5 + 1 =
    // 78. The pad counts here but not in the data size, and the returned header does not hold it.
    const qint64 riffSize = headerBytes - 8 + dataBytes + pad;
    // In the plain form 4294967222 data bytes still fit RIFF; one more brings a pad byte too and
    // passes the limit.
    const bool rf64 = riffSize > largest32 || dataBytes > largest32;

    QByteArray b;
    b.append(rf64 ? "RF64" : "RIFF");
    putLe32(b, rf64 ? 0xFFFFFFFFu : static_cast<quint32>(riffSize));
    b.append("WAVE");
    // JUNK keeps the same 28 bytes free that ds64 needs, so a header that becomes RF64 later does
    // not move the samples.
    b.append(rf64 ? "ds64" : "JUNK");
    putLe32(b, ds64BodyBytes);
    if (rf64) {
        putLe64(b, static_cast<quint64>(riffSize));
        putLe64(b, static_cast<quint64>(dataBytes));
        putLe64(b, static_cast<quint64>(dataBytes / blockAlign()));
        putLe32(b, 0);  // tableLength
    } else {
        b.append(QByteArray(ds64BodyBytes, '\0'));
    }
    b.append("fmt ");
    putLe32(b, static_cast<quint32>(fmtBytes));
    putLe16(b, extensible ? waveFormatExtensible : coding);       // wFormatTag
    putLe16(b, static_cast<quint32>(channels));                   // nChannels
    putLe32(b, static_cast<quint32>(sampleRate));                 // nSamplesPerSec
    putLe32(b, static_cast<quint32>(sampleRate * blockAlign()));  // nAvgBytesPerSec
    putLe16(b, static_cast<quint32>(blockAlign()));               // nBlockAlign
    putLe16(b, static_cast<quint32>(bits));                       // wBitsPerSample
    if (extensible) {
        // The bytes after this field: 2 for the valid bits, 4 for the mask, 16 for the GUID.
        putLe16(b, 22);                          // cbSize
        putLe16(b, static_cast<quint32>(bits));  // wValidBitsPerSample
        putLe32(b, channelMask);                 // dwChannelMask
        putLe16(b, coding);                      // SubFormat
        for (quint8 c : subFormatTail) b.append(static_cast<char>(c));
    }
    b.append("data");
    // In RF64 the 32-bit field is only a marker, and the size is read from ds64.
    putLe32(b, rf64 ? 0xFFFFFFFFu : static_cast<quint32>(dataBytes));
    return b;
}

// Works on whole samples and keeps nothing between calls, so a buffer must not end inside one:
// with 3-byte samples and n = 7, the last byte stays as it was.
void WavFromPcm::toWav(quint8* bytes, qint64 n) const
{
    const int size = pcm.bytesPerSample;
    if (pcm.signed8) {
        // Flipping the top bit shifts the range by 128: -128 (0x80) becomes 0, and 0 becomes 0x80.
        for (qint64 i = 0; i < n; ++i) bytes[i] = static_cast<quint8>(bytes[i] ^ 0x80);
    } else if (pcm.bigEndian && size > 1) {
        // Little-endian samples and pcm_u8 reach neither branch and stay as they are.
        for (qint64 i = 0; i + size <= n; i += size) std::reverse(bytes + i, bytes + i + size);
    }
}
