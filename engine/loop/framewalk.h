// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "values/frameindex.h"

class InputStream;
struct StreamInfo;

// The walk over a stream's frames: from header to header through the whole input, counting the
// frames, their bytes, the garbage between them and the places where the frames were lost and
// found again, and keeping the byte offset of every Nth frame so that a run can seek to any frame
// without counting from the start.

// What the walk needs to know about a format's frames.
class FrameSyntax {
public:
    virtual ~FrameSyntax() = default;

    // Bytes of the sync word, its first byte (which the searches look for first), and the cheap
    // test of them (no header decode).
    virtual int syncLength() const = 0;
    virtual quint8 syncByte() const = 0;
    virtual bool looksLikeSync(const quint8* bytes) const = 0;
    // The length of the frame a header starts when its codes are valid for the format, else 0.
    virtual int frameLength(const quint8* header) const = 0;
    // Whether a header has the fields that stay fixed through a stream (the sample rate, the
    // layer...) as the stream's first frame has them.
    virtual bool agrees(const quint8* header, const quint8* reference) const = 0;
    // For frames of more than one part (an E-AC3 unit's dependent syncframes, a DTS core's
    // extension substream): the length of the part whose header lies `offset` bytes into the
    // frame, when it belongs to the frame; `parts` counts the parts before it. Else 0.
    virtual int continuation(const quint8*, int /*offset*/, int /*parts*/) const { return 0; }
};

// How far a walk goes: over the whole input, or only over its first frames (for a run that counts
// the rest as it copies them); or not at all, for the frames a run counted.
struct WalkPlan {
    static constexpr qint64 whole = -1;
    qint64 frameLimit = whole;  // at most this many frames (at least 1) are counted
    const FrameIndex* counted = nullptr;
};

// Walks the input from its start, as far as the plan says. The first frame is the first candidate whose header is
// valid and after which, at the announced lengths, come three more frames that agree with it (or
// the input's end); garbage before it is skipped. From there the walk hops by the announced lengths; where the
// bytes at a hop are no complete frame, it searches on for the next confirmed candidate that
// agrees with the first frame. A failed read ends the walk (the input shows it).
FrameIndex walkFrames(InputStream& input, const FrameSyntax& syntax, const WalkPlan& plan = {});
// Goes on with a walk from the last frame it counted, to the input's end (the whole walk when it
// counted none).
void resumeWalk(InputStream& input, const FrameSyntax& syntax, FrameIndex& index);

// The length the walk gives the frame at `bytes`, its parts included, from `available` bytes in
// memory of the `remaining` the input holds from there on (bytes past its end read as 0): 0 when
// the walk would not take it, -1 when the bytes at hand cannot tell.
qint64 walkedLength(const FrameSyntax& syntax, const quint8* bytes, qint64 available, qint64 remaining);

// The offset of frame `frame` (counted as the walk counts them) through the index and a walk of
// at most stride - 1 frames from the nearest kept offset; the input's size when the frames end
// first.
qint64 frameOffset(InputStream& input, const FrameSyntax& syntax, const FrameIndex& index, qint64 frame);

// From `from` on, the first candidate that agrees with `reference` and is confirmed: its announced
// length ends at the input's end or where another frame that agrees starts. -1 when none is.
qint64 findConfirmedFrame(InputStream& input, const FrameSyntax& syntax, const quint8* reference, qint64 from);

// Sets the figures that come from the walk: the frame count, the average frame size, the bytes of
// `streamBytes` (what the walk ran over) in no frame, the actual rate, and the timing from the
// sample rate and the samples per frame.
void setWalkFigures(StreamInfo& info, const FrameIndex& index, qint64 streamBytes, qint32 sampleRate,
                    qint32 samplesPerFrame);
