// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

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

// What a run wrote after the header frame.
struct MpaOutputFrames {
    std::vector<quint16> frameSizes;  // each audio frame in output order
    quint16 musicCrc = 0;             // lameCrc16 over those frames
    // The output ends with the input's last frame, as read, and the input has no frame after it.
    bool endsWithLastInputFrame = false;
    // The output's frames are the input's, from its first to its last, each as it was read, none
    // left out, put in or repaired: the header frame, whatever it says, says it of these frames.
    bool sameAsInput = false;

    quint64 audioBytes() const;
};

// Notes, frame by frame, what a run writes after the header frame.
class MpaFrameRecord {
public:
    // Where the input's first and last audio frame start, in the frames' stretch.
    MpaFrameRecord(qint64 firstInputFrame, qint64 lastInputFrame);

    // The run read what may start a frame (a header's worth of bytes or more).
    void frameRead() { ++reads; }
    // A frame went to the output: its bytes, and where it starts in the frames' stretch when it is
    // written as read, else -1.
    void frameWritten(const quint8* frame, int length, qint64 inputOffset);

    MpaOutputFrames frames() const;

private:
    qint64 firstInput;
    qint64 lastInput;
    MpaOutputFrames written;
    bool contiguous = true;  // each frame so far as read, where the one before it ended
    qint64 nextOffset;       // where the frame after the last one written starts in the input
    qint64 lastOffset = -1;  // the last frame written, as it was read; -1 when it was not
    qint64 reads = 0;
    qint64 readsAtLastFrame = -1;
};

// The header frame rewritten for an output: frame and byte counts, the seek table from the
// output's frame sizes, and in the LAME tag the encoder delay kept, the end padding kept only when
// the output ends with the input's last frame (else 0), the music length, the music CRC and the
// tag CRC recomputed. Everything else stays as it was.
std::vector<quint8> rebuildMpaHeaderFrame(const MpaHeaderFrame& tag, const MpaOutputFrames& output);
