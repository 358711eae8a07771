// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

struct AVIOContext;

// An output of libavformat written to a descriptor we opened ourselves (an OutputFile's), through
// our own I/O context: the muxer never opens a path. It may seek back (MP4 writes its index, and
// Matroska its sizes and cues, once the packets are written), and the abort flag stops it.
class AvOutput {
public:
    AvOutput() = default;
    ~AvOutput();
    AvOutput(const AvOutput&) = delete;
    AvOutput& operator=(const AvOutput&) = delete;

    // False when out of memory. The descriptor stays the caller's.
    bool open(int descriptor, const std::atomic<bool>* abortFlag);
    AVIOContext* context() const { return io; }
    // The errno value of the first write or seek that failed, 0 when none did.
    int systemError() const { return failure; }

    // For the muxer's interrupt callback: whether the abort flag is raised.
    static int interrupted(void* opaque);

private:
    int fd = -1;
    int failure = 0;
    AVIOContext* io = nullptr;
    const std::atomic<bool>* abort = nullptr;

    static int writePacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
};
