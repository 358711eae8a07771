// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include "values/frameindex.h"

class FrameSyntax;
class InputStream;

// The walk over a stream's frames, counted by a run as it reads them, so that a run whose
// analysis walked only the stream's start reads the input once. The run tells each frame it reads
// and each resynchronisation; as long as these are the frames the walk would take, they are
// counted as the walk counts them. Where the run goes another way (a frame the walk would measure
// otherwise, a search that starts before the frame it replaces), the count stops there, and
// finish() walks on from the last frame counted.
class WalkTally {
public:
    // Goes on from `counted` (the walk up to the run's first frame), whose next frame lies at
    // `next`; the frames lie in `size` bytes.
    WalkTally(FrameIndex counted, qint64 next, qint64 size);

    // The run read a whole frame of `length` bytes at `at`, which `available` bytes at `bytes`
    // show.
    void frame(const FrameSyntax& syntax, qint64 at, qint64 length, const quint8* bytes, qint64 available);
    // The run found no frame at `at` and searched from `from` on: to the frame at `found`, or to
    // the input's end (found < 0).
    void resynchronised(qint64 at, qint64 from, qint64 found);
    // The run read something at `at` that the walk may see otherwise.
    void lost() { following = false; }

    // The walk's index over the whole input: the count, walked on where the run left it.
    FrameIndex finish(InputStream& input, const FrameSyntax& syntax);

private:
    FrameIndex index;
    qint64 expected;  // where the walk's next frame starts
    const qint64 size;
    bool following = true;
};
