// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

// Where a stream's frames lie, as the walk over them found: their count, their bytes, the garbage
// between them and the places where they were lost and found again, and the byte offset of every
// Nth frame, so that a run can seek to any frame without counting from the start.

// The bytes at the start of a frame that a format reads to measure it and to compare it with the
// stream's first frame; bytes past the input's end read as 0.
inline constexpr int frameHeaderBytes = 16;
using FrameHeader = std::array<quint8, frameHeaderBytes>;

// What the walk found.
struct FrameIndex {
    // Offsets are kept for at most this many frames; past that every other one is dropped and
    // the stride doubles (64 Ki offsets: 512 KiB for any file).
    static constexpr size_t maxOffsets = 65536;

    qint64 frames = 0;        // frames counted
    qint64 frameBytes = 0;    // bytes those frames hold
    qint64 garbageBytes = 0;  // bytes between frames that belong to none (not those before the first)
    qint64 resyncs = 0;       // places where the frames were lost and found again
    qint64 stride = 1;        // offsets[i] is the offset of frame i * stride
    std::vector<qint64> offsets;
    FrameHeader firstHeader{};  // the first frame's header: the stream's fixed fields
    qint64 firstLength = 0;     // and its length
    qint64 lastOffset = -1;     // the last frame counted, where a walk goes on from
    qint64 lastLength = 0;
    // Whether the walk went to the input's end: a walk of only the first frames leaves the rest
    // to be counted.
    bool complete = true;

    bool found() const { return frames > 0; }
    qint64 firstFrame() const { return offsets.empty() ? -1 : offsets.front(); }

    // Counts the frame of `length` bytes at `at`, the one after the last counted.
    void add(qint64 at, qint64 length)
    {
        if (frames % stride == 0) {
            if (offsets.size() == maxOffsets) {
                for (size_t i = 0; i < offsets.size() / 2; ++i) offsets[i] = offsets[2 * i];
                offsets.resize(offsets.size() / 2);
                stride *= 2;
            }
            if (frames % stride == 0) offsets.push_back(at);
        }
        ++frames;
        frameBytes += length;
        lastOffset = at;
        lastLength = length;
    }
};
