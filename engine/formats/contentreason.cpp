// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/contentreason.h"

#include <algorithm>
#include <array>

#include "bytes/streams.h"
#include "formats/formats.h"
#include "formats/lookalikes.h"

namespace {

using Kind = LookAlikeKind;
// How much of the file the other formats' analyses read: enough for a chain of frames of any of
// them (the longest frames are a few KiB) and a WAV header with chunks before its samples.
constexpr qint64 trialBytes = 1 << 20;

// A stream of one of Halvora's formats, as its analysis found it, and the extension it takes.
QString renamed(const Analysis& a, const StreamFormat& format)
{
    QString what;
    QString extension = QLatin1String(format.extensions[0]);
    switch (format.id) {
        case FormatId::Ac3:
            what = QStringLiteral("an AC3 stream");
            break;
        case FormatId::Eac3:
            what = QStringLiteral("an E-AC3 stream");
            break;
        case FormatId::Dts:
            what = QStringLiteral("a DTS stream");
            break;
        case FormatId::Mpa: {
            // The layer's name and the extension it goes by, for Layers I to III.
            const int layer = std::clamp(a.info.layer, 1, 3);
            static constexpr std::array<const char*, 3> names = {"I", "II", "III"};
            static constexpr std::array<const char*, 3> extensions = {"mpa", "mp2", "mp3"};
            what = QStringLiteral("MPEG audio Layer %1").arg(QLatin1String(names[static_cast<size_t>(layer - 1)]));
            extension = QLatin1String(extensions[static_cast<size_t>(layer - 1)]);
            break;
        }
        case FormatId::Wav:
            what = QStringLiteral("a WAV file");
            break;
        case FormatId::Aac:
            what = QStringLiteral("AAC in ADTS");
            break;
        case FormatId::Unknown:
            return {};
    }
    return QStringLiteral("it is %1: name it .%2").arg(what, extension);
}

// The first of Halvora's other formats whose analysis recognises the file's first part.
QString otherFormat(InputStream& input, const StreamFormat* namedAs)
{
    const qint64 size = input.size();
    const qint64 end = input.origin() + (size >= 0 ? std::min(size, trialBytes) : trialBytes);
    for (const StreamFormat& format : streamFormats()) {
        if (&format == namedAs) continue;
        InputStream part(input.byteSource(), input.origin(), end);
        const Analysis a = format.analyse(part, {});
        if (a.recognised()) return renamed(a, format);
    }
    return {};
}

}  // namespace

QString contentReason(InputStream& input, const StreamFormat* namedAs)
{
    const LookAlikeContent s = lookAlikeContent(input);
    if (input.failed()) return {};
    const QString& words = s.words;
    switch (s.kind) {
        case Kind::Container:
            // A container that opens is run as one: this one did not open.
            return QStringLiteral("it looks like %1, but it cannot be read as one; %2").arg(words, formatsRead());
        case Kind::OtherAudio:
            return QStringLiteral("it looks like %1, which Halvora does not read; %2").arg(words, formatsRead());
        case Kind::HalvoraFormat:
        case Kind::None:
            break;
    }
    if (QString other = otherFormat(input, namedAs); !other.isEmpty()) return other;
    // No ADTS headers: raw AAC, as a container stores it, has none to find its frames by.
    if (namedAs && namedAs->id == FormatId::Aac && s.kind == Kind::None)
        return QStringLiteral("it holds no AAC in ADTS (raw AAC without ADTS headers cannot be read); %1")
            .arg(formatsRead());
    // A signature of the named format itself: its analysis says why it is unusable.
    return {};
}
