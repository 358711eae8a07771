#pragma once

#include <QString>

#include <atomic>
#include <cstdio>
#include <vector>

#include "streamengine.h"
#include "streaminfo.h"

class FrameLoop;

// The line a format logs after the heading when its analysis found no silent frame for the
// stream, so that what stands in for silence is its first frame.
inline QString noSilentFrameNote()
{
    return QStringLiteral(
        "Note: no silent frame could be built for this stream; its first frame is repeated in its place.");
}

// The points at which a frame format plugs into the shared frame loop. Everything else about a
// run (the target range, silent positions, the start seek, the end rule, progress, abort, the
// error limit, the log lines about frames) is the loop's.
class FrameFormat {
public:
    virtual ~FrameFormat() = default;

    // Bytes of the sync word, and the test the loop and the resynchronisation search apply to them.
    virtual int syncLength() const = 0;
    virtual bool looksLikeSync(const quint8* bytes) const = 0;
    // A read that delivers fewer bytes than this ends the run quietly.
    virtual int minimumRead() const = 0;
    // The largest frame the reader may place in the loop's buffer.
    virtual int largestFrame() const { return StreamEngine::frameBufferSize; }

    // Reads one frame into the buffer and returns the bytes placed there.
    virtual int readFrame(FILE* input, quint8* buffer) = 0;
    // A reader that reads ahead gives those bytes back here: the loop calls it before it moves
    // the input position itself.
    virtual void putBack(FILE*) {}
    // The frame length that the frame's own header announces.
    virtual int announcedLength(const quint8* frame) const = 0;
    // Writes a frame image (an input frame or the silent frame) with the length its header gives.
    virtual void writeFrame(FILE* output, const quint8* frame) const = 0;

    // Called after the log's heading, before the first frame, and after the last frame, before
    // the closing count lines: for lines about the run as a whole, and for bytes that stand
    // outside the frames (an MP3 file's tags).
    virtual void beginRun(FrameLoop&) {}
    virtual void endRun(FrameLoop&) {}

    // Reads the header of a complete, synchronised frame. When its basic parameters differ from
    // those in `info`, stores the frame's ones there and returns true.
    virtual bool parametersChanged(const quint8* frame, StreamInfo& info) = 0;
    // Checks the frame's CRC words, each through loop.checkCrcWord. Returns true when any word
    // was bad.
    virtual bool checkCrc(FrameLoop& loop, quint8* frame, int length) = 0;
    // Where a resynchronisation search starts, in bytes from the start of the current frame.
    virtual qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const = 0;
};

// One run of a frame format over the target range of `info`: every position before the input's
// first frame or after its last writes the silent frame, every other one reads the input frame
// there and checks its sync word, completeness, basic parameters and CRC words.
class FrameLoop {
public:
    FrameLoop(StreamEngine& engine, FrameFormat& format, FILE* input, FILE* output, FILE* log, StreamInfo& info,
              const QString& crcMode, const std::atomic<bool>& abortFlag);

    void run();

    // For the formats' CRC checks: compares the big-endian CRC word at `stored` with the value
    // the frame should carry; a bad word is logged, counted and, in FIXED mode, repaired.
    // Returns true when it was bad.
    bool checkCrcWord(const char* word, quint8* stored, quint16 calculated);
    // For the formats' own lines and bytes.
    void writeLogLine(const QString& text) { engine.writeLogLine(log, text); }
    FILE* outputFile() const { return output; }
    const StreamInfo& streamInfo() const { return info; }

private:
    enum class Action { Nothing, WriteFrame, WriteSilence };

    void step();
    Action copyInputFrame();
    void resynchronise();
    QString framePrefix() const;

    StreamEngine& engine;
    FrameFormat& format;
    FILE* input;
    FILE* output;
    FILE* log;
    StreamInfo& info;
    const QString crcMode;
    const CrcMode::Code modeCode;
    const std::atomic<bool>& abortFlag;

    std::vector<quint8> frame;  // largestFrame() bytes and the slack behind them
    qint64 currentFrame = 0;
    qint64 startFrame = 0;
    qint64 endBound = 0;
    qint64 inputFrameLimit = 0;
    qint64 framesToProcess = 1;
    qint32 errorCount = 0;
    qint64 writtenFrames = 0;
    int lastRead = 0;
    int previousRead = 0;
    bool lastFrameHadCrcError = false;
    bool endOfInput = false;
    bool inputEnded = false;
};
