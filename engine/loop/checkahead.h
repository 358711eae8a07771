// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bytes/blocklease.h"
#include "bytes/streams.h"
#include "loop/frameformat.h"

// The checks of the frames ahead of the loop, side by side on a few threads: where the loop meets
// a frame it has no checks for, the frames that follow it one after another in the bytes at hand
// are checked at once, each thread a stretch of them, and the loop then finds each frame's checks
// ready. Once the reading threads have read the block after those bytes, its frames are checked
// too, on the threads alone, while the loop is still busy with the frames before: the loop meets
// them checked. For formats whose checks read only the frame (FrameFormat::checksAlone).
class CheckAhead {
public:
    struct Checks {
        qint64 offset = 0;
        int length = 0;
        QString damage;
        CrcWords words;
    };

    // `threads` counts the caller's: with fewer than two, no thread is started.
    CheckAhead(const FrameFormat& format, int threads);
    ~CheckAhead();
    CheckAhead(const CheckAhead&) = delete;
    CheckAhead& operator=(const CheckAhead&) = delete;

    // The checks of the complete frame of `length` bytes at stream offset `offset`, whose bytes
    // lie at `frame` in the block at hand of `input`, whose lease keeps them valid while threads
    // check them (without one, they are checked before this returns).
    const Checks& of(qint64 offset, int length, const quint8* frame, InputStream& input);

    // The threads a run of this machine gives the checks: what the readers and the writer leave
    // of its share of the cores (runs side by side share them).
    static int threadsFor(const FrameFormat& format);

private:
    // Frames that follow one another in one block, and their checks: the first `own` by the loop,
    // the others in pieces of framesPerPiece on the threads.
    struct Stretch {
        std::vector<Checks> results;  // never shrinks: the words keep their room
        std::vector<const quint8*> frames;
        size_t count = 0;  // results in use
        size_t ready = 0;  // results before this one are done
        size_t own = 0;
        std::vector<char> done;  // per piece, with the lock
        size_t piecesLeft = 0;   // pieces not yet done, with the lock
        BlockLease block;        // the block the frames lie in
    };
    struct Piece {
        Stretch* stretch;
        size_t first, end;
    };

    const Checks& fromNewStretch(qint64 offset, int length, const quint8* frame, InputStream& input);
    // Adds the frames that follow one another from `at` in `bytes`, as far as they lie whole in
    // the first `available` bytes, at most mostFrames of them; returns where they end.
    qint64 measure(Stretch& s, qint64 position, const quint8* bytes, qint64 at, qint64 available) const;
    // Adds the frames of the chains of frames from `from` on: each starts at a sync word that a
    // few frames in a row confirm (garbage between them, a lost frame, is passed over).
    void measureChains(Stretch& s, qint64 position, const quint8* bytes, qint64 from, qint64 available) const;
    // The checks of the frame at hand, made at once.
    const Checks& checkedHere(qint64 offset, int length, const quint8* frame);
    // Finds the first frame of the block ahead (the one across its start is the loop's) and the
    // frames after it, and has the threads check them.
    void lookAhead(InputStream& input);
    // Hands the frames of s from `own` on to the threads; the caller checks those before.
    void dispatch(Stretch& s, size_t own);
    void checkRange(Stretch& s, size_t first, size_t end) const;
    // Waits until the checks of result i of s are done.
    void await(Stretch& s, size_t i);
    // Waits until no thread checks frames of s, which may then change or let its block go.
    void release(Stretch& s);
    void work(int worker);
    // Wakes the workers from `first` and `first + 1`, if there are such.
    void wakePair(size_t first);

    const FrameFormat& format;
    Stretch stretches[2];
    Stretch* current = &stretches[0];  // the one the loop reads
    Stretch* ahead = nullptr;          // the block after, checked ahead; or none
    size_t cursor = 0;                 // the next result of `current` the loop asks for
    Checks single;                     // a frame between the two, checked on its own
    int sinceLook = 0;                 // frames since the block ahead was last looked for
    qint64 lookedAt = -1;              // where the block ahead lies that gave no frames to check

    std::mutex mutex;
    // One per worker: new pieces wake the first two, and each worker that takes a piece with more
    // waiting the two after it (2w + 2 and 2w + 3), so that the loop pays for two wake-ups, not
    // one for every thread.
    std::unique_ptr<std::condition_variable[]> starts;
    std::condition_variable pieceDone;
    std::vector<Piece> pieces;  // waiting, taken from `nextPiece` on
    size_t nextPiece = 0;
    bool loopWaits = false;
    bool stopping = false;
    std::vector<std::thread> workers;
};
