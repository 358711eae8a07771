/*
 * Walks a range of frame positions and decides for each whether the input's frame, the silent
 * frame or nothing goes to the output. run() sets the bounds and calls step() once per position;
 * step() gets its verdict from copyInputFrame(), which leaves an accepted frame in the shared
 * buffer `frame`. Parsing the bytes is left to the format object. Two flags stop the run early:
 * inputEnded after a short read, endOfInput after a search that found no further sync word.
 */
#include "frameloop.h"

#include "inputfile.h"
#include "numbers.h"
#include "timetext.h"

namespace {

// The end rule: a target that ends with the input's last frame reads on until the input runs
// out, also past the frame count that the analysis estimated from the file size.
constexpr qint64 unlimitedFrames = qint64(1) << 60;

QString hex16(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

}  // namespace

FrameLoop::FrameLoop(StreamEngine& engine, FrameFormat& format, FILE* input, FILE* output, FILE* log, StreamInfo& info,
                     const QString& crcMode, const std::atomic<bool>& abortFlag)
    : engine(engine),
      format(format),
      input(input),
      output(output),
      log(log),
      info(info),
      crcMode(crcMode),
      modeCode(CrcMode::code(crcMode)),
      abortFlag(abortFlag),
      frame(static_cast<size_t>(format.largestFrame() + StreamEngine::frameBufferSlack))
{
}

void FrameLoop::run()
{
    startFrame = info.startFrame;
    qint64 endFrame = info.endFrame;
    framesToProcess = endFrame - startFrame + 1;
    inputFrameLimit = info.totalFrames;

    engine.writeLogLine(log, QStringLiteral("====== PROCESSING LOG ======================"));
    format.beginRun(*this);
    // The offset is computed from bytesPerFrame, not by walking the frames, so it can miss a
    // frame's start; the first read then fails the sync test and resynchronise() looks for the
    // next frame. A start at or below 0 reads from where the input stands.
    if (startFrame > 0 && !abortFlag) {
        engine.writeLogLine(log, QStringLiteral("Seeking...."));
        fseeko(input, truncToInt64(static_cast<double>(startFrame) * info.bytesPerFrame), SEEK_SET);
        engine.writeLogLine(log, QStringLiteral("Done."));
        engine.writeLogLine(log, QStringLiteral("Processing...."));
    }
    // Both limits rise together: with only endFrame raised, positions past the estimate would
    // write silence instead of reading on. framesToProcess keeps the estimated count, so for
    // frames 0 to 999 of 1000 progress still divides by 1000.
    if (endFrame == info.totalFrames - 1) {
        endFrame = unlimitedFrames;
        inputFrameLimit = unlimitedFrames;
    }
    endBound = endFrame + 1;
    engine.stopLogging = false;
    currentFrame = startFrame;

    qint32 lastProgress = -1;
    while (currentFrame < endBound && !abortFlag && !endOfInput && !inputEnded) {
        // Reported only when it changes: a run over millions of frames sends at most a few
        // hundred values.
        const qint32 progress =
            static_cast<qint32>((currentFrame - startFrame) * 100 / (framesToProcess != 0 ? framesToProcess : 1));
        if (progress != lastProgress) {
            lastProgress = progress;
            emit engine.UpdateProgress(progress);
        }
        step();
    }

    engine.stopLogging = false;
    format.endRun(*this);
    engine.writeLogLine(log, QStringLiteral("Number of written frames = %1").arg(writtenFrames));
    engine.writeLogLine(log, QStringLiteral("Number of Errors= %1").arg(errorCount));
    emit engine.UpdateProgress(100);
}

void FrameLoop::step()
{
    // Positions outside the input keep this default and read nothing: a start of -5 writes five
    // silent frames before position 0 reads the first real one.
    Action action = Action::WriteSilence;
    if (currentFrame >= 0 && currentFrame < inputFrameLimit) {
        action = copyInputFrame();
        if (inputEnded) return;
    }
    if (action != Action::Nothing) {
        format.writeFrame(output, action == Action::WriteFrame ? frame.data() : engine.silenceFrame);
        ++writtenFrames;
    }
    engine.checkErrorLimit(log, errorCount);
    ++currentFrame;
}

FrameLoop::Action FrameLoop::copyInputFrame()
{
    previousRead = lastRead;
    lastRead = format.readFrame(input, frame.data());
    if (lastRead < format.minimumRead()) {
        inputEnded = true;
        return Action::Nothing;
    }
    if (!format.looksLikeSync(frame.data())) {
        resynchronise();
        return Action::Nothing;
    }
    if (lastRead < 12 || lastRead != format.announcedLength(frame.data())) {
        ++errorCount;
        engine.writeLogLine(log, framePrefix() + QStringLiteral(" Uncomplete frame...SKIPPED"));
        return Action::Nothing;
    }
    if (format.parametersChanged(frame.data(), info)) {
        ++errorCount;
        engine.writeLogLine(
            log, framePrefix() + QStringLiteral(" Some basic parameters changed between Frame #%1 and this frame")
                                     .arg(info.paramsFrame));
        info.paramsFrame = currentFrame + 1;
    }
    // Cleared only once a whole frame has arrived, so that a sync loss right after a damaged frame
    // still tells resyncStart() about the damage.
    lastFrameHadCrcError = false;
    if (format.checkCrc(*this, frame.data(), lastRead)) {
        if (modeCode == CrcMode::SilencedCode) return Action::WriteSilence;
        if (modeCode == CrcMode::SkippedCode) return Action::Nothing;
    }
    return Action::WriteFrame;
}

bool FrameLoop::checkCrcWord(const char* word, quint8* stored, quint16 calculated)
{
    const auto read = static_cast<quint16>((stored[0] << 8) | stored[1]);
    if (read == calculated) return false;
    ++errorCount;
    lastFrameHadCrcError = true;
    engine.writeLogLine(log, framePrefix() + QStringLiteral("  %1 error %2: read = %3; calculated=%4")
                                                 .arg(QLatin1String(word), crcMode, hex16(read), hex16(calculated)));
    // The repair is made in place at `stored`, high byte first: 0xABCD becomes AB CD. Each bad
    // word counts by itself, so one frame can add several errors.
    if (modeCode == CrcMode::FixedCode) {
        stored[0] = static_cast<quint8>(calculated >> 8);
        stored[1] = static_cast<quint8>(calculated & 0xFF);
    }
    return true;
}

void FrameLoop::resynchronise()
{
    ++errorCount;
    QString line = framePrefix() + QStringLiteral(" Unsynchronized frame...");

    // k counts from the start of the current frame; the search never starts before the file.
    format.putBack(input);
    qint64 k = format.resyncStart(lastFrameHadCrcError, previousRead);
    // The input stands lastRead bytes past the frame's start once read-ahead is given back, so k =
    // 1 after a read of 400 means moving by -399. If that would pass the file's start, k and move
    // are cut by the same amount: at position 100 with lastRead 100 and k = -50, move becomes -100
    // and k becomes 0.
    qint64 move = k - lastRead;
    const qint64 position = ftello(input);
    if (position >= 0 && position + move < 0) {
        k -= position + move;
        move = -position;
    }
    fseeko(input, move, SEEK_CUR);

    const qint64 moved =
        scanForSync(input, format.syncLength(), [this](const quint8* window) { return format.looksLikeSync(window); });
    if (moved < 0) {
        engine.writeLogLine(log, line + QStringLiteral("NOT FIXED. Reached end of file "));
        endOfInput = true;
        return;
    }
    // k now spans from the failed frame's start to the new sync word: a search begun at 1 that
    // moved 9 bytes logs 10 skipped.
    k += moved;
    line += k > 0 ? QStringLiteral("SKIPPED  %1 bytes. Found new synch word").arg(k)
                  : QStringLiteral("REWINDED %1 bytes. Found new synch word").arg(-k);
    engine.writeLogLine(log, line);
}

QString FrameLoop::framePrefix() const
{
    // Frame times in the log are 32-bit milliseconds; frame numbers count from 1.
    const auto ms = static_cast<qint32>(truncToInt64(static_cast<double>(currentFrame) * info.frameDuration));
    return QStringLiteral("Time %1; Frame#= %2.").arg(timeText(ms)).arg(currentFrame + 1);
}
