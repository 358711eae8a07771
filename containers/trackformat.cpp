// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackformat.h"

#include "audiospecificconfig.h"
#include "wavfrompcm.h"

// Maps a codec name to an engine format by exact comparisons, and words a reason where none fits.
// Every return pairs a known format with an empty reason, or Unknown with a filled one.
TrackFormat trackFormat(const QString& codec, const quint8* config, size_t configSize)
{
    if (codec == QLatin1String("ac3")) return {FormatId::Ac3, {}};
    if (codec == QLatin1String("eac3")) return {FormatId::Eac3, {}};
    // DTS-HD is a core with extension substreams; libavcodec names both "dts".
    if (codec == QLatin1String("dts")) return {FormatId::Dts, {}};
    if (codec == QLatin1String("mp1") || codec == QLatin1String("mp2") || codec == QLatin1String("mp3"))
        return {FormatId::Mpa, {}};
    if (codec == QLatin1String("aac")) {
        if (configSize == 0) return {FormatId::Aac, {}};  // ADTS frames in the packets
        // An empty refusal lets the track through; a filled one becomes the end of the sentence,
        // so it has to read as a noun phrase.
        const QString refusal = adtsRefusal(readAudioSpecificConfig(config, configSize));
        if (!refusal.isEmpty()) return {FormatId::Unknown, QStringLiteral("Halvora cannot read %1").arg(refusal)};
        return {FormatId::Aac, {}};
    }
    if (codec == QLatin1String("aac_latm"))
        return {FormatId::Unknown,
                QStringLiteral("Halvora cannot read an AAC track in LATM, whose configuration travels inside the "
                               "audio and which ADTS frames do not carry")};
    if (pcmCodingByName(codec)) return {FormatId::Wav, {}};
    // Comes after the lookup of readable codings: pcm_dvd gets a reason of its own here, while
    // opus falls through to "Halvora reads no opus tracks".
    const QString pcm = pcmRefusal(codec);
    if (!pcm.isEmpty()) return {FormatId::Unknown, QStringLiteral("Halvora cannot read %1").arg(pcm)};
    return {FormatId::Unknown, QStringLiteral("Halvora reads no %1 tracks").arg(codec)};
}
