// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

#include "values/mpalayout.h"

// The header frame in front of MPEG audio frames (MpaHeaderFrame): its Xing/Info tag with the
// LAME tag after it, or its VBRI tag, as their authors document them; read from the frame, and
// written again for an output of other frames from what a run notes of the frames it writes.

// The CRC of the LAME tag: CRC-16 with the generator 0x8005, bits reflected, start value 0
// (CRC-16/ARC). Returns the register after `length` more bytes.
quint16 lameCrc16(quint16 crc, const quint8* data, size_t length);

// The header frame's tag, when the complete Layer III frame holds one: its header places the Xing
// tag after the side information; VBRI always starts 32 bytes after the header.
std::optional<MpaHeaderFrame> parseMpaHeaderFrame(const std::vector<quint8>& frame);

// The bytes of `count` frames of the input that follow one another from `inputOffset` (in the
// frames' stretch) on, each of the length its header announces, as the run measured them; false
// when they could not be read again.
using InputFrameBytes = std::function<bool(qint64 inputOffset, qint64 count, quint64& bytes)>;

// What a run wrote after the header frame.
struct MpaOutputFrames {
    qint64 frames = 0;       // audio frames in output order
    quint64 audioBytes = 0;  // their bytes
    // The bytes of the frames before frame `frame` (0 to `frames`).
    std::function<quint64(qint64 frame)> bytesBefore;
    quint16 musicCrc = 0;  // lameCrc16 over those frames (not the record's: it keeps no bytes)
    // The output ends with the input's last frame, as read, and the input has no frame after it.
    bool endsWithLastInputFrame = false;
    // The output's frames are the input's, from its first to its last, each as it was read, none
    // left out, put in or repaired: the header frame, whatever it says, says it of these frames.
    bool sameAsInput = false;
};

// Notes, frame by frame, what a run writes after the header frame. It keeps no size per frame:
// the seek tables need the bytes before any frame, and those come from marks where the frames
// stop following one another in the input (a frame left out, silence put in, a repaired frame)
// and every so many frames between them, and from the input's own frames after a mark, measured
// again when the tables are written. So its memory grows with the breaks alone.
class MpaFrameRecord {
public:
    // Where the input's first and last audio frame start, in the frames' stretch; how to measure
    // the input's frames again.
    MpaFrameRecord(qint64 firstInputFrame, qint64 lastInputFrame, InputFrameBytes inputFrameBytes,
                   size_t spacedMarkLimit = maxSpacedMarks);

    // The run read what may start a frame (a header's worth of bytes or more).
    void frameRead() { ++reads; }
    // A frame went to the output: its length, and where it starts in the frames' stretch when it
    // is written as read, else -1.
    void frameWritten(int length, qint64 inputOffset);

    // Where the input's last audio frame starts, once known (a run that counts the walk as it
    // reads the frames).
    void setLastInputFrame(qint64 lastInputFrame) { lastInput = lastInputFrame; }
    // Valid as long as the record.
    MpaOutputFrames frames() const;
    // Whether measuring the input's frames again failed (the tables are then not exact).
    bool measureFailed() const { return failed; }

    // At most this many marks between the breaks: past that every other one goes and the
    // distance between them doubles.
    static constexpr size_t maxSpacedMarks = 65536;

private:
    // From `frame` on (in output order), `bytes` into the output's audio: frames of the input that
    // follow one another from `inputOffset`, or frames not read as they are (-1), each of `size`
    // bytes, up to the next mark.
    struct Mark {
        qint64 frame;
        quint64 bytes;
        qint64 inputOffset;
        int size;
        bool spaced;  // only spaced out, not a break: may go
    };
    quint64 bytesBefore(qint64 frame) const;
    void thinSpacedMarks();

    qint64 firstInput;
    qint64 lastInput;
    InputFrameBytes measure;
    std::vector<Mark> marks;
    size_t markLimit;
    qint64 spacing = 64;  // frames from one spaced mark to the next
    size_t spacedMarks = 0;
    qint64 count = 0;
    quint64 bytes = 0;
    bool contiguous = true;  // each frame so far as read, where the one before it ended
    qint64 nextOffset;       // where the frame after the last one written starts in the input
    qint64 lastOffset = -1;  // the last frame written, as it was read; -1 when it was not
    qint64 reads = 0;
    qint64 readsAtLastFrame = -1;
    mutable bool failed = false;
};

// The header frame rewritten for an output: frame and byte counts, the seek table from the
// output's frame sizes, and in the LAME tag the encoder delay kept, the end padding kept only when
// the output ends with the input's last frame (else 0), the music length, the music CRC and the
// tag CRC recomputed. Everything else stays as it was.
std::vector<quint8> rebuildMpaHeaderFrame(const MpaHeaderFrame& tag, const MpaOutputFrames& output);
