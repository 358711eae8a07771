// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

#include "trackextract.h"

// The time line of a track's packets, where lost packets leave gaps and repeated ones overlap:
// each packet's time stamp against the end of the packet before it.

// Time stamps of `bits` bits (a transport stream's 33) made to run on past their wrap.
class TimestampUnwrap {
public:
    explicit TimestampUnwrap(int bits) : wrap(bits > 0 && bits < 63 ? qint64(1) << bits : 0) {}
    qint64 operator()(qint64 stamp);

private:
    qint64 wrap;
    qint64 offset = 0;
    std::optional<qint64> last;
};

// Where a packet stands on the time line.
struct PacketPlace {
    double startMs = 0;
    // Its start less the end of the packet before it: > 0 a gap, < 0 an overlap; 0 for the first.
    double gapMs = 0;
};

class PacketTimeline {
public:
    // `tickMs`: the time stamps' unit; a stamp may be off by one of it (Matroska's are in ms) and
    // that is no gap.
    explicit PacketTimeline(double tickMs) : tick(tickMs) {}

    // The place of the next packet: `startMs` its time stamp, none to take it as continuing the
    // packet before.
    PacketPlace place(std::optional<double> startMs);
    // The packet placed last was kept, its kept part ending at `endMs`.
    void kept(double endMs) { end = lastEnd = endMs; }
    // The packet placed last was dropped; it ended at `endMs`, where a packet after it without a
    // time stamp goes on.
    void dropped(double endMs) { lastEnd = endMs; }
    // Whether a gap or an overlap is more than the half frame or the tick that time stamps may be off.
    bool beyondTolerance(double gapMs, double frameMs) const;

private:
    double tick;
    std::optional<double> end;  // where the kept packets end
    double lastEnd = 0;         // where the packet placed last ends, kept or not
};

// The gaps and overlaps as the extraction reports them, an overlap of several dropped frames one
// entry.
class GapRecord {
public:
    // K silent frames put in at a gap of `ms`, before the frame numbered `beforeFrame`.
    void filled(qint64 beforeFrame, double ms, qint64 frames);
    // A frame dropped at an overlap of `ms` (the first of a run of them gives its size), the next
    // frame written being `beforeFrame`.
    void dropped(qint64 beforeFrame, double ms, qint64 frames = 1);
    // The next packet was kept: a run of drops ends.
    void keptOne() { dropping = false; }
    std::vector<TrackGap> gaps;

private:
    bool dropping = false;
};
