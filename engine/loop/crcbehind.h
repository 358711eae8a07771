// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes/blocklease.h"

// A CRC over bytes handed over in order, computed on a thread of its own while the loop goes on
// (a CRC over every byte written, such as the music CRC of an MP3 file's LAME tag): the bytes of a
// block the input lent stay where they are until the thread is done with them; others are copied.
// Without a thread (the system would start none) each piece is taken in at once.
class CrcBehind {
public:
    // The register after `length` more bytes, from `crc` on.
    using Step = quint16 (*)(quint16 crc, const quint8* data, std::size_t length);

    CrcBehind(Step step, quint16 start);
    ~CrcBehind();
    CrcBehind(const CrcBehind&) = delete;
    CrcBehind& operator=(const CrcBehind&) = delete;

    // The next n bytes; `keep` keeps them valid until the thread has taken them in (empty: they
    // are valid only during the call).
    void add(const quint8* bytes, qint64 n, const BlockLease& keep);
    // The register after every byte handed over; waits for the thread.
    quint16 value();

private:
    struct Piece {
        const quint8* bytes = nullptr;
        qint64 n = 0;
        BlockLease keep;
        std::vector<quint8> copy;  // the bytes themselves, when nothing keeps them
    };
    void work();

    const Step step;
    quint16 crc;  // the thread's, with the lock once the thread runs
    std::mutex mutex;
    std::condition_variable wake;  // to the thread: a piece, or stop
    std::condition_variable idle;  // to value(): no piece waits
    std::deque<Piece> pieces;
    bool busy = false;  // the thread takes a piece in
    bool threadWaits = false;
    bool stopping = false;
    std::thread thread;
};
