// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/lookalikes.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>

#include "bytes/streams.h"
#include "formats/mpaheader.h"

namespace {

constexpr int sniffBytes = 4096;
// MPEG transport stream packets and their sync byte.
constexpr int tsPacket = 188;
constexpr quint8 tsSync = 0x47;

// The length test comes first, so memcmp stays inside the n bytes read: "ftyp" at 4 needs at least
// 8 bytes.
bool startsWith(const quint8* b, int n, const char* magic, int at = 0)
{
    const int m = static_cast<int>(std::strlen(magic));
    return n >= at + m && std::memcmp(b + at, magic, static_cast<size_t>(m)) == 0;
}

// Whether `magic` lies within the first `within` bytes.
bool holds(const quint8* b, int n, const char* magic, int within)
{
    const int m = static_cast<int>(std::strlen(magic));
    // The whole signature has to fit before `end`; one that straddles the limit is not found.
    const quint8* end = b + std::min(n, within);
    return std::search(b, end, magic, magic + m) != end;
}

using Kind = LookAlikeKind;

// The words point at string literals, so a Sniffed can be copied and returned freely; they are
// nullptr exactly when the kind is None.
struct Sniffed {
    Kind kind = Kind::None;
    const char* words = nullptr;
};

// The containers, by their first bytes.
const char* containerOf(const quint8* b, int n)
{
    if (startsWith(b, n, "ftyp", 4)) return "an MP4 file";
    // EBML header ID; the DocType inside it tells WebM from Matroska.
    if (n >= 4 && b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3)
        return holds(b, n, "webm", 64) ? "a WebM file" : "a Matroska file";
    // One 0x47 is just the letter G, so three are required, a packet apart at 0, 188 and 376.
    // Reading index 376 takes at least 377 bytes, hence the strict comparison.
    if (n > 2 * tsPacket && b[0] == tsSync && b[tsPacket] == tsSync && b[2 * tsPacket] == tsSync)
        return "an MPEG transport stream";
    // pack_start_code of ISO/IEC 13818-1.
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA) return "an MPEG program stream";
    return nullptr;
}

// The first match decides. Each test checks n before it indexes, so a short or empty head falls
// through to None.
Sniffed sniff(const quint8* b, int n)
{
    if (const char* container = containerOf(b, n)) return {Kind::Container, container};
    if (startsWith(b, n, "OggS")) {
        // The first page's first packet names the codec: its identification header.
        if (holds(b, n, "OpusHead", 64)) return {Kind::OtherAudio, "Opus audio in an Ogg file"};
        if (holds(b, n, "\x01vorbis", 64)) return {Kind::OtherAudio, "Vorbis audio in an Ogg file"};
        // The literal is split because a hex escape takes every hex digit after it: joined up, the
        // F of FLAC would become part of the escape.
        if (holds(b, n,
                  "\x7F"
                  "FLAC",
                  64))
            return {Kind::OtherAudio, "FLAC audio in an Ogg file"};
        // Reached only when none of the three codec headers was found, so it has to stay after
        // them.
        return {Kind::OtherAudio, "an Ogg file"};
    }
    if (startsWith(b, n, "fLaC")) return {Kind::OtherAudio, "FLAC audio"};
    // TrueHD and MLP access units: the major sync (0xF8726FBA, 0xF8726FBB) after the 4-byte unit header.
    if (n >= 8 && b[4] == 0xF8 && b[5] == 0x72 && b[6] == 0x6F && (b[7] == 0xBA || b[7] == 0xBB))
        return {Kind::OtherAudio, b[7] == 0xBA ? "a Dolby TrueHD stream" : "an MLP stream"};
    if (startsWith(b, n, "ADIF")) return {Kind::OtherAudio, "AAC in ADIF"};
    // LOAS: the 11-bit syncword 0x2B7 of AudioSyncStream() (ISO/IEC 14496-3 1.7.2).
    if (n >= 2 && b[0] == 0x56 && (b[1] & 0xE0) == 0xE0) return {Kind::OtherAudio, "AAC in LATM/LOAS"};
    if (startsWith(b, n, "RIFF") && startsWith(b, n, "WAVE", 8)) return {Kind::HalvoraFormat, "a WAV file"};
    if (startsWith(b, n, "ID3")) return {Kind::HalvoraFormat, "MPEG audio with an ID3 tag (an MP3)"};
    // The sync word is the same for both formats, so the words name both.
    if (n >= 2 && b[0] == 0x0B && b[1] == 0x77) return {Kind::HalvoraFormat, "an AC3 or E-AC3 stream"};
    if (n >= 4 && b[0] == 0x7F && b[1] == 0xFE && b[2] == 0x80 && b[3] == 0x01)
        return {Kind::HalvoraFormat, "a DTS stream"};
    // The sync pattern is short enough to turn up in other data, so the header must also give a
    // layer. The length test guards both calls.
    if (n >= mpaHeaderBytes && isMpaSync(b) && readMpaHeader(b).layer != 0)
        return {Kind::HalvoraFormat, "MPEG audio (an MP3 or MP2)"};
    return {};
}

// Seeks to the start first, so the caller's position does not matter. The count returned may be
// less than the array holds, and sniff looks no further than it.
int readHead(InputStream& input, std::array<quint8, sniffBytes>& head)
{
    input.seek(0);
    return static_cast<int>(input.read(head.data(), sniffBytes));
}

}  // namespace

QString lookAlike(InputStream& input)
{
    std::array<quint8, sniffBytes> head{};
    const int n = readHead(input, head);
    const Sniffed s = sniff(head.data(), n);
    if (s.kind == Kind::None) return {};
    // Only this kind gets the refusal clause: tracks inside containers can be read, and a Halvora
    // format is merely under the wrong name.
    if (s.kind == Kind::OtherAudio)
        return QStringLiteral("it looks like %1, which Halvora does not read").arg(QLatin1String(s.words));
    return QStringLiteral("it looks like %1").arg(QLatin1String(s.words));
}

QString formatsRead()
{
    // trackHint begins with its own space, so it follows "files" directly.
    return QStringLiteral(
               "Halvora reads AC3, E-AC3, DTS, MPEG audio, WAV and AAC in ADTS, and their tracks inside "
               "MKV/MP4/TS/PS files") +
           QLatin1String(trackHint);
}

LookAlikeContent lookAlikeContent(InputStream& input)
{
    std::array<quint8, sniffBytes> head{};
    const int n = readHead(input, head);
    const Sniffed s = sniff(head.data(), n);
    // With kind None the words are nullptr, which QLatin1String takes as an empty string.
    return {s.kind, QLatin1String(s.words)};
}

// Uses the container tests alone, so a head that is FLAC or WAV gives an empty string here. The
// caller supplies the bytes, and a transport stream is recognised only from 377 of them on.
QString containerKind(const QByteArray& head)
{
    const char* kind = containerOf(reinterpret_cast<const quint8*>(head.constData()), static_cast<int>(head.size()));
    return kind ? QLatin1String(kind) : QString();
}
