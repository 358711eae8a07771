// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// The formats Halvora reads.
enum class FormatId { Unknown, Ac3, Eac3, Dts, Mpa, Wav, Aac };

// What the analysis found out about an input stream.
struct StreamInfo {
    FormatId format = FormatId::Unknown;
    QString fileType;          // as shown: "ac3", "eac3", "dts", "mpeg 1 layer N", "wav", "aac" or "unknown"
    qint64 bitrate = 0;        // nominal, kbit/s (WAV: bit/s, which a header may make large)
    qint64 byteRate = 0;       // WAV: bytes per second from the header, unsigned there
    qint32 headerSize = 0;     // WAV: bytes in front of the sample data
    double actualRate = 0.0;   // kbit/s as computed from the stream
    qint32 mpegModeCode = 0;   // MPEG audio: the 2-bit mode of the first frame
    qint32 bitsPerSample = 0;  // WAV
    QString channelsMode;      // channel arrangement in words
    QString lfe;               // "LFE: Present" / "LFE: Not present"
    qint64 fileSize = 0;
    qint64 totalFrames = 0;    // whole frames in the file (WAV: sample frames)
    qint64 sizeRemainder = 0;  // fileSize modulo the frame size
    double bytesPerFrame = 0.0;
    qint32 layer = 0;            // MPEG audio layer 1..3, else 0
    qint32 sampleRate = 0;       // Hz
    double frameDuration = 0.0;  // ms per frame
    double framesPerSecond = 0.0;
    QString duration;  // play time of the input as time text

    // Header codes of the first frame; a run keeps its own copy up to date.
    qint32 bsmod = 0;
    qint32 acmod = 0;
    qint32 frmsizecod = 0;
    qint32 fscod = 0;
    qint32 crcPresent = 0;          // the frames carry CRC words
    qint32 extensionSubstream = 0;  // DTS: each core frame is followed by a DTS-HD extension
    qint64 paramsFrame = 0;         // 1-based frame the header codes above were taken from

    // AAC: the profile ("LC", "Main", "SSR", "LTP"), the channel configuration (0: laid out by a
    // program config element) and the layout's name, the raw data blocks of a frame, and whether
    // the first frame carries SBR data (HE-AAC).
    QString profile;
    qint32 channelConfiguration = 0;
    QString layoutName;
    qint32 blocksPerFrame = 0;
    qint32 sbr = 0;

    // What the walk over the frames met between them: bytes in no frame, and the places where the
    // frames were lost and found again.
    qint64 garbageBytes = 0;
    qint64 resyncs = 0;
};

inline QString lfeText(bool present)
{
    return present ? QStringLiteral("LFE: Present") : QStringLiteral("LFE: Not present");
}
