#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// The header frame that encoders put in front of MPEG audio frames: a Layer III frame without
// audio that holds a Xing tag ("Xing" for variable, "Info" for constant bit rate; frame count,
// byte count, a 100-entry seek table, a quality figure), usually followed by a LAME tag (encoder
// delay and end padding, music length, music CRC, tag CRC), or a Fraunhofer VBRI tag (byte and
// frame counts, a seek table of byte counts per stretch of frames). Pure functions over bytes.

struct MpaHeaderFrame {
    enum class Kind { Xing, Vbri };
    Kind kind = Kind::Xing;
    int tagOffset = 0;  // where "Xing", "Info" or "VBRI" starts in the frame

    // Xing: the flags say which fields follow (0x1 frames, 0x2 bytes, 0x4 seek table, 0x8 quality).
    quint32 flags = 0;
    quint32 frames = 0;  // audio frames, the header frame not counted
    quint32 bytes = 0;   // the header frame and the audio frames
    quint32 quality = 0;

    // The LAME tag after the Xing fields; lameOffset is -1 when there is none.
    int lameOffset = -1;
    int encoderDelay = 0;  // samples the encoder put in front of the audio
    int endPadding = 0;    // samples it added after it
    quint32 musicLength = 0;
    quint16 musicCrc = 0;
    quint16 tagCrc = 0;

    // VBRI: the seek table has `entries` entries of `entryBytes` bytes, each the byte count of
    // `framesPerEntry` frames divided by `scale`.
    int vbriEntries = 0;
    int vbriScale = 0;
    int vbriEntryBytes = 0;
    int vbriFramesPerEntry = 0;

    // "Xing", "Info" or "VBRI", for the log.
    QString name;
};

// What a run wrote after the header frame.
struct MpaOutputFrames {
    std::vector<quint16> frameSizes;  // each audio frame in output order
    quint16 musicCrc = 0;             // lameCrc16 over those frames
    bool startsWithFirstInputFrame = false;
    bool endsWithLastInputFrame = false;

    quint64 audioBytes() const;
};

// The CRC of the LAME tag: CRC-16 with the generator 0x8005, bits reflected, start value 0
// (CRC-16/ARC). Returns the register after `length` more bytes.
quint16 lameCrc16(quint16 crc, const quint8* data, size_t length);

// The header frame's tag, when the complete Layer III frame holds one: its header places the Xing
// tag after the side information; VBRI always starts 32 bytes after the header.
std::optional<MpaHeaderFrame> parseMpaHeaderFrame(const std::vector<quint8>& frame);

// Whether the input's header frame (of `frameLength` bytes) already tells the output's story: the
// same frames, from the first to the last.
bool mpaHeaderFrameHolds(const MpaHeaderFrame& tag, int frameLength, const MpaOutputFrames& output);

// The header frame rewritten for an output: frame and byte counts, the seek table from the
// output's frame sizes, and in the LAME tag the encoder delay kept, the end padding kept only when
// the output ends with the input's last frame (else 0), the music length, the music CRC and the
// tag CRC recomputed. Everything else stays as it was.
std::vector<quint8> rebuildMpaHeaderFrame(const std::vector<quint8>& frame, const MpaHeaderFrame& tag,
                                          const MpaOutputFrames& output);
