// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/walktally.h"

#include <utility>

#include "loop/framewalk.h"

WalkTally::WalkTally(FrameIndex counted, qint64 next, qint64 bytes)
    : index(std::move(counted)), expected(next), size(bytes)
{
    // The gap before the run's first frame, which the walk searched over.
    if (index.found() && next > index.lastOffset + index.lastLength) {
        index.garbageBytes += next - (index.lastOffset + index.lastLength);
        ++index.resyncs;
    }
}

void WalkTally::frame(const FrameSyntax& syntax, qint64 at, qint64 length, const quint8* bytes, qint64 available)
{
    if (!following) return;
    if (at != expected || at + length > size || walkedLength(syntax, bytes, available, size - at) != length) {
        following = false;
        return;
    }
    index.add(at, length);
    expected = at + length;
}

void WalkTally::resynchronised(qint64 at, qint64 from, qint64 found)
{
    if (!following) return;
    // Before the first frame, the walk's first frame is where the run goes on.
    if (!index.found()) {
        if (found != expected) following = false;
        return;
    }
    // The walk searches from the byte after a place that holds no frame to the first confirmed
    // frame; a search from that place or before it that finds a frame after it (or none) finds
    // the same.
    if (at != expected || from > at + 1 || (found >= 0 && found <= at)) {
        following = false;
        return;
    }
    if (found < 0) {
        expected = size;
        return;
    }
    index.garbageBytes += found - at;
    ++index.resyncs;
    expected = found;
}

FrameIndex WalkTally::finish(InputStream& input, const FrameSyntax& syntax)
{
    if (following && expected >= size && index.found()) {
        index.complete = true;
        return std::move(index);
    }
    resumeWalk(input, syntax, index);
    return std::move(index);
}
