// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

#include "bytes/blocklease.h"
#include "loop/framewalk.h"
#include "values/streaminfo.h"

class RunLog;

// A CRC word of a frame: its name in the log, where the stored big-endian word sits, and the value
// the frame as read should carry there.
struct CrcWord {
    const char* name;
    int offset;
    quint16 calculated;
};
using CrcWords = std::vector<CrcWord>;

// The line the log gets after its heading when its analysis found no silent frame for the
// stream, so that what stands in for silence is its first frame.
inline QString noSilentFrameNote()
{
    return QStringLiteral(
        "Note: no silent frame could be built for this stream; its first frame is repeated in its place.");
}

// A stretch of the input outside the frames (an MP3 file's tags), which the output gets as it is,
// and the line the log gets once it is copied.
struct PassedBytes {
    qint64 offset = 0;
    qint64 length = 0;
    QString logLine;
};

// Where a format's frames lie in its input, and what lies around them: the loop runs over the
// frames' stretch alone and copies the bytes before them first and those after them last.
struct FrameStretch {
    qint64 start = 0;
    qint64 end = -1;  // -1: the input's end
    std::vector<PassedBytes> before;
    std::vector<PassedBytes> after;
};

// Bytes a format puts in the output beside its frames, and the line the log gets once they are
// written (at once when there are none).
struct HeaderBytes {
    std::vector<quint8> bytes;
    QString logLine;
};

// The points at which a frame format plugs into the shared frame loop, besides those of the walk
// over its frames (the sync word, the frame length, the fields fixed through a stream). Everything
// else about a run (the target range, silent positions, the start seek, the end rule, progress,
// abort, the error limit, CRC handling, resynchronisation, the log lines about frames, the bytes
// around the frames) is the loop's.
class FrameFormat : public FrameSyntax {
public:
    // Room behind a frame buffer, so that header reads near its end stay inside it.
    static constexpr int bufferSlack = 16;
    // A read that delivers fewer bytes than this ends the run quietly.
    virtual int minimumRead() const = 0;
    // The shortest complete frame; a shorter read is an incomplete frame.
    virtual int shortestFrame() const = 0;
    // The most bytes a frame (a unit with its parts) takes: what the loop shows frameExtent at once,
    // and the room of the buffer a frame is copied to.
    virtual int largestFrame() const = 0;

    // How many of the `available` bytes at `bytes` (at most largestFrame()) make the frame that
    // starts there, as a reader that reads its header and then its parts would take them: the
    // announced length, fewer where the bytes run out first (wantedMore is then set), or the bytes
    // read up to a header that makes no sense. The bytes after the count are the input's own; a
    // frame for which wantedMore is set is handed on in a copy followed by bufferSlack zero bytes.
    virtual int frameExtent(const quint8* bytes, int available, bool& wantedMore) = 0;
    // The frame length that the frame's own header announces.
    virtual int announcedLength(const quint8* frame) const = 0;

    // Called after the log's heading, before the first frame: for lines about the run as a whole.
    virtual void beginRun(RunLog&) {}

    // Where the frames lie in the input and what stands around them; by default the frames fill it.
    virtual FrameStretch frameStretch() const { return {}; }
    // A header the output gets in front of the frames, after the bytes before them, that tells of
    // the frames and is rewritten once they are written (an MP3 file's header frame); `seekable`
    // says whether the output lets it be rewritten. None by default.
    virtual HeaderBytes headerInFront(bool /*seekable*/) { return {}; }
    // The bytes that go to the output in place of an input frame about to be written as read, when
    // the format must change it (the first frame written of an AAC stream whose layout only its
    // first frame carries); false to write it as read.
    virtual bool rewrittenFrame(const quint8* /*frame*/, int /*length*/, std::vector<quint8>& /*bytes*/)
    {
        return false;
    }
    // Each frame as it goes to the output, in order: its bytes, and where it starts in the frames'
    // stretch when it is written as read (-1 for silence and for a repaired frame).
    virtual void frameWritten(const quint8* /*frame*/, int /*length*/, qint64 /*inputOffset*/) {}
    // The frames' bytes as they go to the output, in order, a whole frame or more at a time:
    // frames written as read one after another in a block come as one piece, once the next frame
    // is not one of them. `keep` keeps them valid after the call (the input's block they lie in);
    // empty, they are valid only during it.
    virtual void bytesWritten(const quint8* /*bytes*/, qint64 /*n*/, const BlockLease& /*keep*/) {}
    // After the last frame, when a header went in front: what it becomes (as long as it was), or
    // no bytes to leave it as it was written.
    virtual HeaderBytes rewrittenHeader() { return {}; }

    // Reads the header of a complete, synchronised frame. When its basic parameters differ from
    // those of the frame they were last taken from (at first the analysis's first frame), takes
    // the frame's ones and returns true. The plug-in keeps them: they are the run's, not the
    // analysis's.
    virtual bool parametersChanged(const quint8* frame) = 0;
    // For a format that walks each frame's syntax: what is damaged in the complete, synchronised
    // frame at hand, in words for the log, or nothing when its syntax is whole. Called before
    // crcWords for the same frame; a damaged frame's CRC words are not compared.
    virtual QString damage(const quint8* /*frame*/, int /*length*/) { return {}; }
    // Adds the frame's CRC words to `words` (which the loop keeps from frame to frame), each with
    // the value the frame as read should carry.
    virtual void crcWords(const quint8* frame, int length, CrcWords& words) const = 0;
    // Whether checksOf() tells what damage() and crcWords() tell from the frame's bytes alone
    // (and what stays fixed through the run), safe to call for several frames at once on other
    // threads: the loop then checks the frames ahead of it side by side.
    virtual bool checksAlone() const { return false; }
    // About how many cores the checks of a stream keep busy at the pace of a copy: more threads
    // than that only cost their waking.
    virtual int checkingCores() const { return 4; }
    // damage() and, where it finds none, crcWords() of the same frame, as one call.
    virtual void checksOf(const quint8* /*frame*/, int /*length*/, QString& /*damage*/, CrcWords& /*words*/) const {}
    // Where a resynchronisation search starts, in bytes from the start of the current frame.
    virtual qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const = 0;
};
