// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <mutex>

// The input's bytes written to the output by the threads that read them, each block while it is
// still in the reading core's cache, at the place it takes in the output while the run writes the
// input on unchanged: a run's output is for the most part its input shifted by what went in
// front, and a copy that reads and writes the same bytes on one core goes through memory once.
// The run still checks every frame and says what the output is: where it writes the bytes the
// mirror wrote, at the same place, it only counts them; where it writes something else in their
// place at the same length (a repaired frame), it writes over them; once it writes anything
// elsewhere (a frame left out, silence of another length), the mirror stops first, and the run
// writes on over whatever the mirror wrote beyond. The output is cut at the run's own end.
class OutputMirror {
public:
    // Source byte `offset` goes to output byte offset + shift, for the offsets in [from, to).
    OutputMirror(int descriptor, qint64 shift, qint64 from, qint64 to);

    // From a reading thread: writes the part of the n bytes of the source at `offset` that lies
    // in the mirrored range; false when the mirror stopped (nothing was written).
    bool write(const quint8* bytes, qint64 offset, qint64 n);
    // Whether source byte `offset` is where the mirror writes it when it is at output `position`
    // (and the mirror still writes).
    bool placesAt(qint64 offset, qint64 position) const
    {
        return offset >= from && offset < to && position == offset + shift && !stopped();
    }
    // No thread writes after this returns.
    void stop();
    // Read without a lock: the loop asks for every frame.
    bool stopped() const { return halted.load(std::memory_order_acquire) || failure() != 0; }
    // The errno of the first write that failed, 0 while none did.
    int failure() const { return error.load(std::memory_order_acquire); }

private:
    const int fd;
    const qint64 shift;
    const qint64 from;
    const qint64 to;
    std::mutex mutex;
    std::condition_variable idle;
    int writing = 0;  // writes under way, with the lock
    std::atomic<bool> halted{false};
    std::atomic<int> error{0};
};
