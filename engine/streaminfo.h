#pragma once

#include <QString>
#include <QtGlobal>

// What the analysis found out about an input stream, and the target range computed from the
// user's delay and cut settings. One record lives as long as the front end; each analysis
// overwrites the fields its format fills and leaves the others as they were.
struct StreamInfo {
    QString fileType;          // "ac3", "eac3", "dts", "mpeg 1 layer N", "wav" or "unknown"
    qint32 bitrate = 0;        // nominal, kbit/s (WAV: bit/s)
    qint32 byteRate = 0;       // WAV: bytes per second from the header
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

    // Header codes of the current frame; the processors keep them up to date.
    qint32 bsmod = 0;
    qint32 acmod = 0;
    qint32 frmsizecod = 0;
    qint32 fscod = 0;
    qint32 crcPresent = 0;                  // the frames carry CRC words
    qint32 extensionSubstream = 0;          // DTS: each core frame is followed by a DTS-HD extension
    bool silenceRepeatsFirstFrame = false;  // no silent frame could be built: the first frame stands in

    // Target, filled by computeTarget.
    QString targetDuration;
    qint64 startFrame = 0;   // negative: that many silent frames come first
    qint64 endFrame = 0;     // inclusive
    qint64 paramsFrame = 0;  // 1-based frame the header codes above were taken from
    double notFixedDelay = 0.0;
};

inline QString lfeText(bool present)
{
    return present ? QStringLiteral("LFE: Present") : QStringLiteral("LFE: Not present");
}

// How frames with a bad CRC word are handled. The front ends hold the mode as one of
// these texts; processors compare it case-sensitively.
namespace CrcMode {
inline const QString Ignored = QStringLiteral("IGNORED");
inline const QString Fixed = QStringLiteral("FIXED");
inline const QString Silenced = QStringLiteral("SILENCED");
inline const QString Skipped = QStringLiteral("SKIPPED");

enum Code { IgnoredCode = 0, FixedCode = 1, SilencedCode = 2, SkippedCode = 3 };

// Unknown texts map to IGNORED's code, so an unexpected value never drops audio.
inline Code code(const QString& mode)
{
    if (mode == Fixed) return FixedCode;
    if (mode == Silenced) return SilencedCode;
    if (mode == Skipped) return SkippedCode;
    return IgnoredCode;
}
}  // namespace CrcMode
