#include "formats/lookalikes.h"

#include <array>
#include <cstring>

#include "bytes/streams.h"
#include "formats/mpaheader.h"

namespace {

constexpr int sniffBytes = 4096;
// MPEG transport stream packets and their sync byte.
constexpr int tsPacket = 188;
constexpr quint8 tsSync = 0x47;

bool startsWith(const quint8* b, int n, const char* magic, int at = 0)
{
    const int m = static_cast<int>(std::strlen(magic));
    return n >= at + m && std::memcmp(b + at, magic, static_cast<size_t>(m)) == 0;
}

const char* kindOf(const quint8* b, int n)
{
    if (startsWith(b, n, "ftyp", 4)) return "an MP4 file";
    if (n >= 4 && b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) return "a Matroska or WebM file";
    if (n > 2 * tsPacket && b[0] == tsSync && b[tsPacket] == tsSync && b[2 * tsPacket] == tsSync)
        return "an MPEG transport stream";
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA) return "an MPEG program stream";
    if (startsWith(b, n, "RIFF") && startsWith(b, n, "WAVE", 8)) return "a WAV file";
    if (startsWith(b, n, "OggS")) return "an Ogg file";
    if (startsWith(b, n, "fLaC")) return "a FLAC file";
    if (startsWith(b, n, "ADIF")) return "AAC in ADIF, which Halvora does not read";
    // LOAS: the 11-bit syncword 0x2B7 of AudioSyncStream() (ISO/IEC 14496-3 1.7.2).
    if (n >= 2 && b[0] == 0x56 && (b[1] & 0xE0) == 0xE0) return "AAC in LATM/LOAS, which Halvora does not read";
    if (startsWith(b, n, "ID3")) return "MPEG audio with an ID3 tag (an MP3)";
    if (n >= 2 && b[0] == 0x0B && b[1] == 0x77) return "an AC3 or E-AC3 stream";
    if (n >= 4 && b[0] == 0x7F && b[1] == 0xFE && b[2] == 0x80 && b[3] == 0x01) return "a DTS stream";
    if (n >= mpaHeaderBytes && isMpaSync(b) && readMpaHeader(b).layer != 0) return "MPEG audio (an MP3 or MP2)";
    return nullptr;
}

}  // namespace

QString lookAlike(InputStream& input)
{
    std::array<quint8, sniffBytes> head{};
    input.seek(0);
    const int n = static_cast<int>(input.read(head.data(), sniffBytes));
    const char* kind = kindOf(head.data(), n);
    return kind ? QStringLiteral("it looks like %1").arg(QLatin1String(kind)) : QString();
}
