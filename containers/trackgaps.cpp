// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackgaps.h"

#include <algorithm>

// Makes packet stamps run on past a counter's wrap, measures packets against the end of the kept
// ones, and joins a run of drops into one entry.
qint64 TimestampUnwrap::operator()(qint64 stamp)
{
    if (wrap == 0) return stamp;
    stamp += offset;
    // A step back of more than half the range is the counter running past its top.
    if (last && stamp < *last - wrap / 2) {
        // With 4 bits wrap is 16: after 15, a stamp of 1 is below 7 and becomes 17; later stamps
        // get the same 16.
        offset += wrap;
        stamp += wrap;
    } else if (last && stamp > *last + wrap / 2 && offset >= wrap) {
        // last stays as it is, so the stamps that follow are still compared with the newest one.
        return stamp - wrap;  // a late packet from before the wrap
    }
    last = stamp;
    return stamp;
}

PacketPlace PacketTimeline::place(std::optional<double> startMs)
{
    PacketPlace p;
    p.startMs = startMs ? *startMs : lastEnd;
    if (!end) {
        end = p.startMs;
        lastEnd = p.startMs;
        return p;
    }
    // Measured from end, not lastEnd: a dropped packet does not move the point the next one has to
    // join.
    p.gapMs = p.startMs - *end;
    return p;
}

bool PacketTimeline::beyondTolerance(double gapMs, double frameMs) const
{
    const double tolerance = std::max(frameMs / 2, tick);
    return gapMs > tolerance || gapMs < -tolerance;
}

void GapRecord::filled(qint64 beforeFrame, double ms, qint64 frames)
{
    dropping = false;
    gaps.push_back({beforeFrame, ms, frames, false});
}

void GapRecord::dropped(qint64 beforeFrame, double ms, qint64 frames)
{
    if (dropping && !gaps.empty()) {
        // ms stays that of the run's first drop.
        gaps.back().frames += frames;
        gaps.back().beforeFrame = beforeFrame;
        return;
    }
    dropping = true;
    gaps.push_back({beforeFrame, ms, frames, true});
}
