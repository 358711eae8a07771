// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/frameloop.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "bytes/streams.h"
#include "loop/checkahead.h"
#include "loop/runlog.h"
#include "loop/walktally.h"
#include "values/crcmode.h"
#include "values/numbers.h"

namespace {

// The end rule: a target that ends with the input's last frame reads on until the input runs
// out, also past the frame count that the analysis estimated from the file size.
constexpr qint64 unlimitedFrames = qint64(1) << 60;
// Frames written over what the input's reading threads wrote in their place before they stop.
constexpr int mostOverwrites = 64;
// The least input whose frames are checked on threads of their own.
constexpr qint64 checkAheadInput = qint64(4) << 20;

// The share of a whole done, in percent, told only when it changes. The loop asks for every
// frame: the division is made only when `done` leaves the values that give the share told last.
class ProgressSteps {
public:
    explicit ProgressSteps(qint64 wholeAmount) : whole(wholeAmount) {}
    // Whether the percent for `done` differs from the one told last; then it is `percent`.
    bool changed(qint64 done, qint32& percent)
    {
        if (done >= low && done < high) return false;
        percent = static_cast<qint32>(done * 100 / whole);
        // The values of `done` that give this percent: from ceil(p * whole / 100) on, up to that of p + 1.
        const bool bounded = whole > 0 && done >= 0;
        low = bounded ? (qint64{percent} * whole + 99) / 100 : 1;
        high = bounded ? ((qint64{percent} + 1) * whole + 99) / 100 : 0;
        if (percent == told) return false;
        told = percent;
        return true;
    }

private:
    const qint64 whole;
    qint64 low = 1, high = 0;  // none at first
    qint32 told = -1;          // as the loop had it before any was told
};

QString hex16(quint16 v)
{
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

class FrameLoop {
public:
    FrameLoop(const RunContext& context, FrameFormat& frameFormat, InputStream& wholeInput, FrameStretch frameStretch)
        : c(context),
          format(frameFormat),
          whole(wholeInput),
          stretch(std::move(frameStretch)),
          info(context.analysis.info),
          counts(context.log.counts()),
          paramsFrame(context.analysis.info.paramsFrame),
          frame(static_cast<size_t>(frameFormat.largestFrame() + FrameFormat::bufferSlack))
    {
    }

    bool run();

private:
    // Resynchronised: the bytes read were no frame; the frame found stands for this position.
    enum class Action { Nothing, WriteFrame, WriteSilence, Resynchronised };

    void step();
    Action copyInputFrame();
    void writeInputFrame(int length);
    void writeSpan();
    bool isDamaged();
    bool hasBadCrc();
    void repair(const CrcWord& word);
    void resynchronise();
    qint64 startOffset(qint64 startFrame);
    const quint8* reference() const;
    void copyPassed(const std::vector<PassedBytes>& passed);
    void startTally(qint64 startFrame, qint64 start);
    void prefetchAhead(const quint8* frameStart);
    void startMirror(qint64 at);
    void keepMirror(qint64 at, qint64 n);
    void writeHeader(const HeaderBytes& header, qint64 at);

    const RunContext& c;  // its input is the frames' stretch
    FrameFormat& format;
    InputStream& whole;  // the input with what lies around the frames
    const FrameStretch stretch;
    qint64 headerAt = -1;  // where the header in front of the frames went in the output
    const StreamInfo& info;
    RunCounts& counts;                           // what the run wrote and left out, kept by the log
    qint64 paramsFrame;                          // the 1-based frame whose basic parameters the latest frames share
    std::optional<WalkTally> tally;              // when the run counts the walk
    std::optional<CheckAhead> ahead;             // the checks of the frames ahead, where the format has them
    const CheckAhead::Checks* checks = nullptr;  // of the frame at hand, found ahead

    std::vector<quint8> frame;      // largestFrame() bytes and the slack behind them
    quint8* repaired = nullptr;     // the frame at hand, mended in the output's room for it
    std::vector<quint8> rewritten;  // a frame the format changed on its way out
    CrcWords crcWords;              // of the frame at hand
    // The frame at hand: in the input's block where it lies whole, else in `frame`; once
    // repaired, at `repaired` (or in `frame`).
    const quint8* frameData = nullptr;
    const quint8* prefetchedTo = nullptr;  // the line up to which prefetchAhead() reached
    // Frames written as they were read, one after another in one input block: they go to the
    // output in one piece, from the block, once the next frame is not one of them.
    struct UnchangedSpan {
        const quint8* bytes = nullptr;
        qint64 length = 0;
        BlockLease block;
        bool placed = false;  // the mirror wrote it where it goes
    } unchanged;
    // Whether the input's reading threads were asked to write the blocks they read to the output,
    // and how many frames the run wrote over what they wrote.
    bool mirrorTried = false;
    int mirrorOverwrites = 0;
    qint64 currentFrame = 0;
    qint64 endBound = 0;
    qint64 inputFrameLimit = 0;
    int lastRead = 0;
    int previousRead = 0;
    bool lastFrameHadCrcError = false;
    bool inputEnded = false;  // the input gave no further frame
    bool endOfInput = false;  // a resynchronisation found no further sync word
};

bool FrameLoop::run()
{
    const qint64 startFrame = c.target.startFrame;
    qint64 endFrame = c.target.endFrame;
    const qint64 framesToProcess = endFrame - startFrame + 1;
    inputFrameLimit = info.totalFrames;

    // Threads pay off where there are many frames to check.
    if (format.checksAlone())
        ahead.emplace(format, c.input.size() >= checkAheadInput ? CheckAhead::threadsFor(format) : 1);
    c.log.setFrameDuration(info.frameDuration);
    if (c.analysis.silenceRepeatsFirstFrame) c.log.line(noSilentFrameNote());
    format.beginRun(c.log);
    copyPassed(stretch.before);
    const HeaderBytes header = format.headerInFront(c.output.seekable());
    if (!header.bytes.empty()) headerAt = c.output.position();
    writeHeader(header, -1);
    const qint64 start = startFrame > 0 && !c.abortFlag ? startOffset(startFrame) : -1;
    if (c.countedWalk) startTally(startFrame, start);
    if (start >= 0) {
        c.log.line(QStringLiteral("Seeking...."));
        c.input.seek(start);
        c.log.line(QStringLiteral("Done."));
        c.log.line(QStringLiteral("Processing...."));
    }
    if (endFrame == info.totalFrames - 1) {
        endFrame = unlimitedFrames;
        inputFrameLimit = unlimitedFrames;
    }
    endBound = endFrame + 1;
    c.log.resume();
    currentFrame = startFrame;

    // Without the frame count, the share of the input read tells the progress.
    const qint64 inputBytes = std::max<qint64>(c.input.size(), 1);
    ProgressSteps progress(tally ? inputBytes : framesToProcess != 0 ? framesToProcess : 1);
    while (currentFrame < endBound && !c.abortFlag && !endOfInput && !inputEnded && !c.output.failed()) {
        // Reported only when it changes: a run over millions of frames sends at most a few
        // hundred values.
        qint32 percent = 0;
        if (progress.changed(tally ? std::min<qint64>(c.input.position(), inputBytes) : currentFrame - startFrame,
                             percent))
            c.reportProgress(percent);
        step();
    }

    writeSpan();
    c.output.stopMirror();
    if (tally) *c.countedWalk = tally->finish(c.input, format);
    c.log.resume();
    if (headerAt >= 0) writeHeader(format.rewrittenHeader(), headerAt);
    copyPassed(stretch.after);
    c.reportProgress(100);
    return !c.input.failed() && !c.output.failed();
}

void FrameLoop::step()
{
    Action action = Action::WriteSilence;
    const bool fromInput = currentFrame >= 0 && currentFrame < inputFrameLimit;
    if (fromInput) {
        action = copyInputFrame();
        if (inputEnded) return;
        if (action == Action::Resynchronised) {
            c.log.checkErrorLimit();
            return;
        }
    }
    if (action == Action::WriteFrame) {
        // The frame as it was read and checked. Its header is not asked again: a unit that goes on
        // past its first syncframe is measured by the bytes after it, which a copy does not hold.
        const int length = lastRead;
        if (format.rewrittenFrame(frameData, length, rewritten)) {
            writeSpan();
            keepMirror(c.input.position() - lastRead, static_cast<qint64>(rewritten.size()));
            c.output.write(rewritten.data(), static_cast<qint64>(rewritten.size()));
            format.bytesWritten(rewritten.data(), static_cast<qint64>(rewritten.size()), {});
            format.frameWritten(rewritten.data(), static_cast<int>(rewritten.size()), -1);
        } else {
            writeInputFrame(length);
            const bool asRead = frameData != frame.data() && frameData != repaired;
            format.frameWritten(frameData, length, asRead ? c.input.position() - lastRead : -1);
        }
        ++counts.written;
    } else if (action == Action::WriteSilence) {
        writeSpan();
        const auto& silence = c.analysis.silentFrame;
        keepMirror(fromInput ? c.input.position() - lastRead : -1, static_cast<qint64>(silence.size()));
        c.output.write(silence.data(), static_cast<qint64>(silence.size()));
        format.bytesWritten(silence.data(), static_cast<qint64>(silence.size()), {});
        format.frameWritten(silence.data(), static_cast<int>(silence.size()), -1);
        ++counts.written;
        ++counts.silence;
    }
    c.log.checkErrorLimit();
    ++currentFrame;
}

FrameLoop::Action FrameLoop::copyInputFrame()
{
    previousRead = lastRead;
    repaired = nullptr;
    // Frames are checked where they lie in the input's block: no copy for a frame that stays as
    // it is. One that the input cuts short goes to the frame buffer, with zeros behind it.
    const InputStream::Bytes window = c.input.peek(format.largestFrame());
    bool wantedMore = false;
    lastRead = format.frameExtent(window.data, static_cast<int>(window.size), wantedMore);
    frameData = window.data;
    if (wantedMore) {
        std::copy(window.data, window.data + lastRead, frame.begin());
        std::fill_n(frame.begin() + lastRead, FrameFormat::bufferSlack, quint8(0));
        frameData = frame.data();
    }
    c.input.skip(lastRead);
    prefetchAhead(window.data);
    // A read that fails ends the run as the end of the input does; the run reports it. (The
    // window may reach past a frame that is whole: a failure there waits for the next frame.)
    if (lastRead < format.minimumRead() || (c.input.failed() && wantedMore)) {
        inputEnded = true;
        return Action::Nothing;
    }
    if (!format.looksLikeSync(frameData)) {
        resynchronise();
        return Action::Resynchronised;
    }
    if (lastRead < format.shortestFrame() || lastRead != format.announcedLength(frameData)) {
        if (tally) tally->lost();
        c.log.event(RunEvent::IncompleteFrame, currentFrame, QStringLiteral(" Uncomplete frame...SKIPPED"));
        ++counts.dropped;
        return Action::Nothing;
    }
    if (tally) tally->frame(format, c.input.position() - lastRead, lastRead, window.data, window.size);
    checks = ahead && frameData == window.data ? &ahead->of(c.input.position() - lastRead, lastRead, frameData, c.input)
                                               : nullptr;
    if (format.parametersChanged(frameData)) {
        c.log.event(RunEvent::ParametersChanged, currentFrame, [&] {
            return QStringLiteral(" Some basic parameters changed between Frame #%1 and this frame").arg(paramsFrame);
        });
        paramsFrame = currentFrame + 1;
    }
    if (isDamaged()) {
        // No repair mends a frame's syntax: FIXED puts silence in its place.
        if (c.crcMode == CrcMode::Silenced || c.crcMode == CrcMode::Fixed) return Action::WriteSilence;
        if (c.crcMode == CrcMode::Skipped) {
            ++counts.dropped;
            return Action::Nothing;
        }
    } else if (hasBadCrc()) {
        if (c.crcMode == CrcMode::Silenced) return Action::WriteSilence;
        if (c.crcMode == CrcMode::Skipped) {
            ++counts.dropped;
            return Action::Nothing;
        }
    }
    return Action::WriteFrame;
}

// A frame as read joins the run when it follows it in the same block; a repaired one (or one the
// input cut short) is copied.
void FrameLoop::writeInputFrame(int length)
{
    const qint64 at = c.input.position() - lastRead;
    if (frameData == repaired) {
        // Mended where it goes: what came before it and the mirror were seen to then.
        c.output.commit(length);
        format.bytesWritten(frameData, length, {});
        return;
    }
    if (frameData == frame.data()) {
        writeSpan();
        keepMirror(at, length);
        c.output.write(frameData, length);
        format.bytesWritten(frameData, length, {});
        return;
    }
    if (!mirrorTried) startMirror(at);
    // Where the mirror wrote the frame at the place it goes, it is only counted.
    const bool placed = c.input.mirrored(at, length) && c.output.mirrorPlaces(c.input.origin() + at, unchanged.length);
    if (unchanged.length > 0 && frameData == unchanged.bytes + unchanged.length &&
        c.input.blockIdentity() == unchanged.block.identity() && placed == unchanged.placed) {
        unchanged.length += length;
        return;
    }
    writeSpan();
    if (!placed) keepMirror(at, length);
    unchanged.block = c.input.lendBlock();
    if (!unchanged.block) {
        // The input's own block is reused at the next read: the frame is copied now.
        c.output.write(frameData, length);
        format.bytesWritten(frameData, length, {});
        return;
    }
    unchanged.bytes = frameData;
    unchanged.length = length;
    unchanged.placed = placed;
}

void FrameLoop::writeSpan()
{
    if (unchanged.length > 0) format.bytesWritten(unchanged.bytes, unchanged.length, unchanged.block);
    if (unchanged.length > 0 && unchanged.placed)
        c.output.skip(unchanged.length);
    else if (unchanged.length > 0)
        c.output.writeLent(unchanged.bytes, unchanged.length, std::move(unchanged.block));
    unchanged = UnchangedSpan{};
}

// From the frame at stream position `at` on, the blocks the input reads go to the output as they
// are read, at the place that frame takes. The reading threads start with the input's second block:
// until then, a later frame asks again.
void FrameLoop::startMirror(qint64 at)
{
    if (!c.input.readsAhead()) return;
    mirrorTried = true;
    ::startMirror(c.input, c.output, at);
}

// Before the output gets n bytes for the frame at stream position `at` (-1: none of the input's)
// that are not the mirror's: they may go over what the mirror wrote in the same place, at the same
// length (a frame repaired, silence in a frame's place); anything else stops the mirror first, so
// that no block it writes later lands on them.
void FrameLoop::keepMirror(qint64 at, qint64 n)
{
    if (!c.output.mirrored()) return;
    // A stream whose frames are repaired one after another would be written twice over.
    if (at >= 0 && n == lastRead && c.output.mirrorPlaces(c.input.origin() + at) &&
        ++mirrorOverwrites <= mostOverwrites)
        return;
    c.output.stopMirror();
}

// Asks the format whether the frame's syntax is damaged: a damaged frame is logged and counted with
// what the mode does with it.
bool FrameLoop::isDamaged()
{
    lastFrameHadCrcError = false;
    const QString what = checks ? checks->damage : format.damage(frameData, lastRead);
    if (what.isEmpty()) return false;
    lastFrameHadCrcError = true;
    ++counts.damagedFrames[static_cast<size_t>(c.crcMode)];
    const CrcMode done = c.crcMode == CrcMode::Fixed ? CrcMode::Silenced : c.crcMode;
    c.log.event(RunEvent::DamagedFrame, currentFrame,
                [&] { return QStringLiteral(" Damaged frame %1: %2").arg(crcModeText(done), what); });
    return true;
}

// Compares each CRC word with the value the frame as read should carry: a bad word is logged,
// counted and, in FIXED mode, repaired.
bool FrameLoop::hasBadCrc()
{
    lastFrameHadCrcError = false;
    crcWords.clear();
    if (!checks) format.crcWords(frameData, lastRead, crcWords);
    for (const CrcWord& word : checks ? checks->words : crcWords) {
        const quint8* stored = frameData + word.offset;
        const auto read = static_cast<quint16>((stored[0] << 8) | stored[1]);
        if (read == word.calculated) continue;
        lastFrameHadCrcError = true;
        ++counts.crcErrors[static_cast<size_t>(c.crcMode)];
        c.log.event(RunEvent::CrcError, currentFrame, [&] {
            return QStringLiteral("  %1 error %2: read = %3; calculated=%4")
                .arg(QLatin1String(word.name), crcModeText(c.crcMode), hex16(read), hex16(word.calculated));
        });
        if (c.crcMode == CrcMode::Fixed) repair(word);
    }
    return lastFrameHadCrcError;
}

// A repair works on a copy: the input's block is not the loop's to change. The frame is copied
// once, into the output's room for it, and mended there; it goes out from there as it is.
void FrameLoop::repair(const CrcWord& word)
{
    if (frameData != frame.data() && frameData != repaired) {
        // What goes before it is written first, and the mirror told, so that nothing is written
        // between the copy and the frame's turn.
        writeSpan();
        repaired = c.output.room(lastRead);
        if (repaired) keepMirror(c.input.position() - lastRead, lastRead);
        quint8* copy = repaired ? repaired : frame.data();
        std::copy(frameData, frameData + lastRead, copy);
        frameData = copy;
    }
    quint8* bytes = repaired ? repaired : frame.data();
    bytes[word.offset] = static_cast<quint8>(word.calculated >> 8);
    bytes[word.offset + 1] = static_cast<quint8>(word.calculated & 0xFF);
}

// The first byte of frame `startFrame`, through the analysis's index; by the first frame's size
// when there is none.
qint64 FrameLoop::startOffset(qint64 startFrame)
{
    const FrameIndex& index = c.analysis.index;
    if (!index.found()) return truncToInt64(static_cast<double>(startFrame) * info.bytesPerFrame);
    return frameOffset(c.input, format, index, startFrame);
}

// What the reading threads put in memory this core's caches have not seen, asked for ahead of
// its first read: a header's would wait. Frames of one length (give or take a padding slot) have
// the headers a few frames ahead where this one's length puts them; for frames of varying length
// every cache line some way ahead is asked for once.
void FrameLoop::prefetchAhead(const quint8* frameStart)
{
    constexpr int framesAhead = 6;
    constexpr int lengthDrift = 4;
    constexpr qint64 distance = 8192;
    constexpr qint64 line = 64;
    const qint64 inBlock = lastRead + c.input.buffered();
    if (lastRead <= 0) return;
    if (std::abs(lastRead - previousRead) <= lengthDrift) {
        const qint64 header = static_cast<qint64>(lastRead) * framesAhead;
        if (header + 2 * line > inBlock) return;
        __builtin_prefetch(frameStart + header);
        __builtin_prefetch(frameStart + header + line);
        return;
    }
    const quint8* end = frameStart + std::min(lastRead + distance, inBlock);
    // Lines left over from another block (or none yet) start again at the distance.
    const std::less<const quint8*> before;  // the pointer may be another block's
    if (before(prefetchedTo, frameStart) || before(end + line, prefetchedTo))
        prefetchedTo = frameStart + std::min(distance, inBlock);
    for (; prefetchedTo < end; prefetchedTo += line) __builtin_prefetch(prefetchedTo);
}

// The walk as far as the run's first frame, and where that frame lies: the run counts on from there.
void FrameLoop::startTally(qint64 startFrame, qint64 start)
{
    const FrameIndex& index = c.analysis.index;
    FrameIndex before;
    if (startFrame > 0) {
        before = walkFrames(c.input, format, WalkPlan{startFrame, nullptr});
    } else {
        before.firstHeader = index.firstHeader;
        before.firstLength = index.firstLength;
    }
    tally.emplace(std::move(before), startFrame > 0 ? start : index.firstFrame(), c.input.size());
}

// The header of the stream's first frame, whose fixed fields a found frame must share.
const quint8* FrameLoop::reference() const
{
    const FrameIndex& index = c.analysis.index;
    return index.found() ? index.firstHeader.data() : nullptr;
}

// Copies stretches of the input outside the frames to the output, each logged once it is copied.
void FrameLoop::copyPassed(const std::vector<PassedBytes>& passed)
{
    for (const PassedBytes& p : passed)
        if (p.length > 0 && copyBytes(whole, p.offset, p.length, c.output) && !p.logLine.isEmpty())
            c.log.line(p.logLine);
}

// Writes a header at the output's end, or at `at` over what was written there (after a flush),
// and then its log line.
void FrameLoop::writeHeader(const HeaderBytes& header, qint64 at)
{
    const auto* bytes = header.bytes.data();
    const auto n = static_cast<qint64>(header.bytes.size());
    if (n > 0 && !(at < 0 ? c.output.write(bytes, n) : c.output.writeAt(at, bytes, n))) return;
    if (!header.logLine.isEmpty()) c.log.line(header.logLine);
}

// Searches for the next frame: a sync word whose header agrees with the stream's and whose frame
// is followed by another (or by the end of the input). The frame found is read at this same
// position, so that positions keep counting the stream's frames.
void FrameLoop::resynchronise()
{
    const qint64 frameStart = c.input.position() - lastRead;
    // k counts from the start of the current frame. Without a frame before it the search starts
    // at the current one; it never starts before the input.
    qint64 k = previousRead > 0 ? format.resyncStart(lastFrameHadCrcError, previousRead) : 0;
    if (frameStart + k < 0) k = -frameStart;

    const auto line = QStringLiteral(" Unsynchronized frame...");
    const qint64 found = findConfirmedFrame(c.input, format, reference(), frameStart + k);
    if (tally) tally->resynchronised(frameStart, frameStart + k, found);
    if (found < 0) {
        c.log.event(RunEvent::SyncNotFound, currentFrame,
                    [&] { return line + QStringLiteral("NOT FIXED. Reached end of file "); });
        endOfInput = true;
        return;
    }
    c.input.seek(found);
    k = found - frameStart;
    if (k > 0) counts.bytesSkipped += k;
    c.log.event(RunEvent::Resynchronised, currentFrame, [&] {
        return line + (k > 0 ? QStringLiteral("SKIPPED  %1 bytes. Found new synch word").arg(k)
                             : QStringLiteral("REWINDED %1 bytes. Found new synch word").arg(-k));
    });
}

}  // namespace

bool runFrameLoop(const RunContext& context, FrameFormat& format)
{
    FrameStretch stretch = format.frameStretch();
    if (stretch.start == 0 && stretch.end < 0)
        return FrameLoop(context, format, context.input, std::move(stretch)).run();
    // The frames' stretch as an input of its own: positions and the frame index count from its start.
    InputStream& input = context.input;
    InputStream frames(input.byteSource(), input.origin() + stretch.start,
                       stretch.end < 0 ? InputStream::wholeSource : input.origin() + stretch.end);
    const RunContext framesOnly{
        frames,          context.output,    context.log,      context.analysis,   context.target,
        context.crcMode, context.abortFlag, context.progress, context.countedWalk};
    const bool ok = FrameLoop(framesOnly, format, input, std::move(stretch)).run();
    if (frames.failed()) input.fail(frames.failure());
    return ok && !input.failed();
}
