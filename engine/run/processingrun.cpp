// SPDX-License-Identifier: GPL-3.0-or-later
#include "run/processingrun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "bytes/fixedsizesource.h"
#include "bytes/logfile.h"
#include "bytes/outputfile.h"
#include "bytes/stickyfolder.h"
#include "bytes/streams.h"
#include "bytes/systempath.h"
#include "formats/contentreason.h"
#include "formats/formats.h"
#include "loop/framewalk.h"
#include "loop/runlog.h"
#include "values/report.h"

namespace {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fileDescriptor = -1) : fd(fileDescriptor) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd; }
    explicit operator bool() const { return fd >= 0; }
    void reset(int other)
    {
        close();
        fd = other;
    }
    // Closes it; returns the error of the close, 0 when none.
    int close()
    {
        if (fd < 0) return 0;
        const int result = ::close(fd);
        fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int fd;
};

QString errorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Opens a regular file to read. Anything else is refused before a byte is read: a pipe would be
// used up by the analysis, a device may never end. Returns -1 with the reason.
int openInput(const QString& path, QString& reason)
{
    // Without O_NONBLOCK, opening a pipe would wait for a writer.
    const int fd = ::open(pathBytes(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = errorText(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                     : QStringLiteral("it is not a regular file (a device, a pipe or a socket)");
        ::close(fd);
        return -1;
    }
    return fd;
}

// The size and modification time of an open file; size -1 when the system does not tell them.
AnalysedFile fileStateOf(int fd)
{
    AnalysedFile state;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        state.size = static_cast<qint64>(st.st_size);
        state.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return state;
}

// Free bytes on the file system that holds the output's folder, or -1 when it cannot tell.
double freeBytesFor(const QString& outputPath)
{
    struct statvfs fs {};
    if (::statvfs(pathBytes(folderOf(outputPath)).constData(), &fs) != 0) return -1;
    return static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
}

// A failure of `kind` about the file at `path`, for the reason `detail`.
RunFailure failureOf(RunFailure::Kind kind, const QString& path = {}, const QString& detail = {})
{
    RunFailure failure;
    failure.kind = kind;
    failure.path = path;
    failure.detail = detail;
    return failure;
}

// A file written straight through, in one pass: a pipe, a device or a descriptor the process got
// (whose file may be shared, or open for appending). Nothing is written back at an offset.
class OnePassSink : public FileSink {
public:
    using FileSink::FileSink;
    bool seekable() const override { return false; }
};

// A log held in memory until its head can be written: then the head and what was held go to the
// file, and what follows goes straight on.
class HeldSink : public ByteSink {
public:
    explicit HeldSink(ByteSink& file) : sink(file) {}
    bool holding() const { return held; }
    bool writeAll(const quint8* from, qint64 n) override
    {
        if (held) {
            memory.append(reinterpret_cast<const char*>(from), static_cast<qsizetype>(n));
            return true;
        }
        if (error == 0 && !sink.writeAll(from, n)) error = errno != 0 ? errno : EIO;
        errno = error;
        return error == 0;
    }
    bool writeAt(const quint8*, qint64, qint64) override { return false; }
    bool seekable() const override { return false; }
    int failure() const { return error; }
    void release(const QByteArray& head)
    {
        held = false;
        const QByteArray all = head + memory;
        memory.clear();
        writeAll(reinterpret_cast<const quint8*>(all.constData()), all.size());
    }

private:
    ByteSink& sink;
    QByteArray memory;
    bool held = true;
    int error = 0;
};

}  // namespace

Analysis analyseFile(const QString& path)
{
    return analyseFile(path, AnalysisControl{});
}

Analysis analyseFile(const QString& path, const std::atomic<bool>& abortFlag)
{
    return analyseFile(path, AnalysisControl{&abortFlag, {}});
}

namespace {

Analysis unreadableAnalysis(const QString& reason)
{
    Analysis a = Analysis::unrecognised(reason);
    a.outcome = Analysis::Outcome::Unreadable;
    return a;
}

// The analysis of the open file `fd` as `format`, its walk as far as `plan` says.
Analysis analyseDescriptor(int fd, const StreamFormat& format, const AnalysisControl& control,
                           const WalkPlan& plan = {})
{
    // The walk over the frames reads the whole file in order: threads read it ahead. It reads as
    // far as the file reached when it was opened, which is what the run reads.
    const AnalysedFile opened = fileStateOf(fd);
    FileSource file(fd, FileSource::Reading::Ahead);
    ObservedSource source(file, control);
    InputStream input(source, 0, opened.size >= 0 ? opened.size : InputStream::wholeSource);
    Analysis a = format.analyse(input, plan);
    a.file = opened;
    if (source.aborted()) {
        a = Analysis::unrecognised(QStringLiteral("the analysis was aborted"));
        a.outcome = Analysis::Outcome::Aborted;
    } else if (a.outcome == Analysis::Outcome::Unreadable || input.failed()) {
        return unreadableAnalysis(
            QStringLiteral("cannot read the input: %1").arg(errorText(input.failure() != 0 ? input.failure() : EIO)));
    }
    if (!a.recognised()) a.info.fileType = QStringLiteral("unknown");
    return a;
}

Analysis analyseFile(const QString& path, const AnalysisControl& control, const WalkPlan& plan)
{
    QString reason;
    Descriptor fd(openInput(path, reason));
    if (!fd) return unreadableAnalysis(QStringLiteral("cannot read the input: %1").arg(reason));
    const StreamFormat* format = formatForExtension(extensionOf(path));
    Analysis a = format ? analyseDescriptor(fd.get(), *format, control, plan) : Analysis::unrecognised();
    // A file that is no stream of its name says what it is by its content, and what to do.
    if (a.outcome == Analysis::Outcome::Unrecognised) {
        FileSource file(fd.get());
        InputStream input(file);
        if (QString content = contentReason(input, format); !content.isEmpty()) a.refusal = std::move(content);
    }
    return a;
}

}  // namespace

Analysis analyseFile(const QString& path, const AnalysisControl& control)
{
    return analyseFile(path, control, WalkPlan{});
}

Analysis analyseForRun(const QString& path, const std::atomic<bool>& abortFlag, const Settings& settings)
{
    const AnalysisControl control{&abortFlag, {}};
    // Where the target ends before the input's end, its last frame comes from the frame count.
    if (settings.endDelayMs != 0 || settings.cutEndSeconds > 0) return analyseFile(path, control, WalkPlan{});
    // The first frame tells the frame duration, and so the run's first frame.
    Analysis a = analyseFile(path, control, WalkPlan{1, nullptr});
    if (!a.recognised() || a.index.complete) return a;
    if (const qint64 first = computeTarget(a.info, settings).startFrame; first >= 1)
        a = analyseFile(path, control, WalkPlan{first + 1, nullptr});
    return a;
}

Analysis analyseStream(int descriptor, FormatId format, const AnalysisControl& control)
{
    const StreamFormat* chosen = formatById(format);
    if (!chosen) return Analysis::unrecognised();
    return analyseDescriptor(descriptor, *chosen, control);
}

namespace {

// The processing of a run once the checks passed and the log is open: the output opened, the
// processor called between the log's heading and closing lines, the output put in place or
// removed, the log's last line written.
class Processing {
public:
    Processing(const RunPaths& runPaths, const Analysis& inputAnalysis, const Target& runTarget, CrcMode mode,
               const std::atomic<bool>& stop, const ProgressReport& report, int inputDescriptor, int outputDescriptor,
               OutputStream& logOutput, RunResult& runResult, double outputBytes, FrameIndex* walk,
               std::function<void()> beforeOutcome)
        : paths(runPaths),
          analysis(inputAnalysis),
          target(runTarget),
          crcMode(mode),
          abortFlag(stop),
          progress(report),
          inputFd(inputDescriptor),
          givenOutputFd(outputDescriptor),
          logStream(logOutput),
          log(logOutput),
          result(runResult),
          expectedBytes(outputBytes),
          countedWalk(walk),
          walkCounted(std::move(beforeOutcome))
    {
    }

    void run();

private:
    void fail(RunFailure::Kind kind, const QString& path, int errorNumber, const QString& logLine)
    {
        result.outcome = RunResult::Outcome::Failed;
        result.failure = failureOf(kind, path, errorNumber != 0 ? errorText(errorNumber) : QString());
        log.line(QStringLiteral("ERROR: %1.").arg(logLine));
    }
    // Whether the input, as it stands now, is no longer the file analysed: shorter (or found to
    // end before its analysed end), or as long but modified since. A file that grew is the one
    // analysed with more after it, which the run does not read.
    bool changed(const AnalysedFile& now, bool endedEarly = false) const
    {
        const AnalysedFile& analysed = analysis.file;
        if (analysed.size < 0) return false;
        if (endedEarly) return true;
        if (now.size < 0) return false;
        return now.size < analysed.size || (now.size == analysed.size && now.modifiedNs != analysed.modifiedNs);
    }
    bool grew(const AnalysedFile& now) const { return analysis.file.size >= 0 && now.size > analysis.file.size; }
    void failChanged(const AnalysedFile& now);
    QString notWritten() const
    {
        return direct() ? QStringLiteral("the output is incomplete.") : QStringLiteral("the output was not written.");
    }
    // The output goes to the caller's file (a track's run) or to the run's own OutputFile.
    bool given() const { return givenOutputFd >= 0; }
    int outputFd() const { return given() ? givenOutputFd : output.descriptor(); }
    bool direct() const { return !given() && output.direct(); }
    // Calls the processor; returns whether it succeeded, with the output's first write error.
    bool process(InputStream& in, int& writeError);

    const RunPaths& paths;
    const Analysis& analysis;
    const Target& target;
    const CrcMode crcMode;
    const std::atomic<bool>& abortFlag;
    const ProgressReport& progress;
    const int inputFd;
    const int givenOutputFd;
    OutputStream& logStream;
    RunLog log;
    RunResult& result;
    const double expectedBytes;  // about what the output takes: the room set aside for it
    FrameIndex* const countedWalk;
    // Called once the run counted the walk, before its outcome is told: the log's head is written.
    const std::function<void()> walkCounted;
    OutputFile output;
};

bool Processing::process(InputStream& in, int& writeError)
{
    if (!given()) output.reserve(static_cast<qint64>(expectedBytes));
    // An abort gives up a write that waits (for a pipe's reader that stopped reading).
    FileSink fileSink(outputFd(), &abortFlag);
    OnePassSink onePassSink(outputFd(), &abortFlag);
    // A writer thread beside the frame loop, so that checking never waits for the disk.
    OutputStream out(direct() ? static_cast<ByteSink&>(onePassSink) : fileSink, OutputStream::Writer::Thread,
                     &abortFlag);
    // The run's own file, cut where the stream ends: the input's reading threads may write to it.
    if (!given() && !direct()) out.allowMirror();
    const RunContext context{in, out, log, analysis, target, crcMode, abortFlag, progress, countedWalk};
    // Every format's lines stand between the same heading and the same count lines.
    log.heading();
    const bool processed = formatById(analysis.info.format)->process(context);
    log.closing();
    // A full disk or a failed write shows in the stream's error state or, for the last buffered
    // bytes, only when the output is flushed and closed.
    writeError = out.flush() ? 0 : out.failure();
    return processed;
}

void Processing::failChanged(const AnalysedFile& now)
{
    result.outcome = RunResult::Outcome::Failed;
    result.failure = failureOf(RunFailure::Kind::InputChanged, paths.input);
    result.failure.sizeAnalysed = analysis.file.size;
    result.failure.sizeNow = now.size;
    const qint64 analysed = result.failure.sizeAnalysed, present = result.failure.sizeNow;
    const QString sizes =
        analysed == present
            ? QStringLiteral("%1 when analysed and now, but modified since").arg(sizeText(double(analysed)))
            : QStringLiteral("%1 when analysed, %2 now").arg(sizeText(double(analysed)), sizeText(double(present)));
    log.line(QStringLiteral("ERROR: the input changed while it was read: %1.").arg(sizes));
}

void Processing::run()
{
    using Kind = RunFailure::Kind;
    // A file cut or rewritten since its analysis is no longer the stream the analysis describes.
    if (const AnalysedFile now = fileStateOf(inputFd); changed(now)) {
        failChanged(now);
        log.line(QStringLiteral("Run failed: the output was not written."));
        return;
    }
    if (!given() && !output.open(paths.output, abortFlag)) {
        const int error = errno;
        if (abortFlag) {
            result.outcome = RunResult::Outcome::Aborted;
        } else {
            fail(Kind::OutputUncreatable, paths.output, error,
                 QStringLiteral("the output file could not be created: %1").arg(errorText(error)));
        }
        log.line((result.aborted() ? QStringLiteral("Run aborted: ") : QStringLiteral("Run failed: ")) + notWritten());
        return;
    }

    // Blocks are read ahead on their own threads while the loop checks the one before. The run
    // reads what the analysis read: a file that grows meanwhile (a recording) is read to the
    // analysed end, and one cut short fails the read that meets its new end.
    FileSource file(inputFd, FileSource::Reading::Ahead);
    FixedSizeSource source(file, analysis.file.size >= 0 ? analysis.file.size : file.size());
    InputStream in(source);
    int writeError = 0;
    const bool processed = process(in, writeError);
    result.counts = log.counts();
    if (const int closeError = given() ? 0 : output.close(); writeError == 0) writeError = closeError;
    // Blocks read ahead may hold all the input before it changed: its state after the run tells.
    const AnalysedFile now = fileStateOf(inputFd);
    const bool inputChanged = changed(now, source.endedEarly());

    log.resume();
    if (!inputChanged && grew(now))
        log.line(QStringLiteral("Note: the input grew while it was read, from %1 to %2; it was read to its "
                                "analysed end.")
                     .arg(sizeText(double(analysis.file.size)), sizeText(double(now.size))));
    if (walkCounted) walkCounted();
    result.outcome = RunResult::Outcome::Finished;
    if (abortFlag) {
        result.outcome = RunResult::Outcome::Aborted;
    } else if (writeError != 0) {
        fail(Kind::OutputIncomplete, paths.output, writeError,
             QStringLiteral("the output file could not be written completely: %1").arg(errorText(writeError)));
    } else if (inputChanged) {
        failChanged(now);
    } else if (in.failed()) {
        fail(Kind::InputIncomplete, paths.input, in.failure(),
             QStringLiteral("the input could not be read completely: %1").arg(errorText(in.failure())));
    } else if (!processed) {
        fail(Kind::ProcessingFailed, {}, 0, QStringLiteral("processing failed"));
    } else if (!logStream.flush()) {
        // Nothing may look finished while its log is missing.
        result.outcome = RunResult::Outcome::Failed;
        result.failure = failureOf(Kind::LogIncomplete, result.logPath, errorText(logStream.failure()));
    } else if (!given() && !output.commit()) {
        const int error = errno;
        fail(Kind::OutputNotPlaced, paths.output, error,
             QStringLiteral("the output file could not be put in place: %1").arg(errorText(error)));
    }

    if (result.outcome == RunResult::Outcome::Finished) return;
    if (!given()) output.discard();
    log.line((result.aborted() ? QStringLiteral("Run aborted: ") : QStringLiteral("Run failed: ")) + notWritten());
}

}  // namespace

namespace {

// About how many bytes the output takes. An analysis that walked only the stream's start knows
// the frame size, and the frame count from the size of the frames' stretch.
double expectedOutputBytes(const Analysis& analysis, const Target& target, const Settings* settings)
{
    const StreamInfo& info = analysis.info;
    if (analysis.index.complete || !settings || !(info.bytesPerFrame > 0)) return estimatedOutputBytes(info, target);
    const qint64 stretch =
        info.format == FormatId::Mpa ? analysis.mpa.audioEnd - analysis.mpa.audioStart : info.fileSize;
    StreamInfo whole = info;
    whole.totalFrames = std::llround(static_cast<double>(std::max<qint64>(stretch - analysis.index.firstFrame(), 0)) /
                                     info.bytesPerFrame);
    return estimatedOutputBytes(whole, computeTarget(whole, *settings));
}

// The analysis of a run whose walk the run counted: the stream's figures from the whole walk, as
// an analysis of the whole file gives them. A walk the run did not count (it ended before its
// loop) is walked here.
Analysis walkedAnalysis(const Analysis& analysis, int inputFd, const FrameIndex& counted)
{
    const StreamFormat* format = formatById(analysis.info.format);
    FileSource file(inputFd, FileSource::Reading::Ahead);
    FixedSizeSource source(file, analysis.file.size >= 0 ? analysis.file.size : file.size());
    InputStream input(source);
    Analysis whole = format->analyse(input, counted.complete ? WalkPlan{WalkPlan::whole, &counted} : WalkPlan{});
    whole.file = analysis.file;
    return whole;
}

RunResult runWith(const RunPaths& paths, const Analysis& analysis, const Target& target, const Settings* settings,
                  CrcMode crcMode, const std::atomic<bool>& abortFlag, const ProgressReport& progress,
                  const TrackRun& track)
{
    using Kind = RunFailure::Kind;
    RunResult result;
    result.outputPath = paths.output;
    result.notFixedDelay = target.notFixedDelay;
    const auto refuse = [&result](RunFailure failure) {
        result.failure = std::move(failure);
        return result;
    };

    // Refusals: nothing is written.
    if (!formatById(analysis.info.format) || !analysis.recognised())
        return refuse(failureOf(Kind::NotRecognised, paths.input));
    if (writesNothing(target)) {
        RunFailure nothing = failureOf(Kind::NothingToWrite);
        nothing.rangeStart = target.startFrame;
        nothing.rangeEnd = target.endFrame;
        return refuse(nothing);
    }
    QString logPath = plannedLogPath(paths);
    if (RunFailure tooLong = nameLimitFailure(paths); tooLong.kind != Kind::None) return refuse(tooLong);
    if (QString conflict = overwriteConflict(paths.input, paths.output, logPath); !conflict.isEmpty())
        return refuse(failureOf(Kind::PathConflict, {}, conflict));
    if (QString refusal = OutputFile::refusal(paths.output); !refusal.isEmpty())
        return refuse(failureOf(Kind::OutputRefused, paths.output, refusal));
    const bool direct = track.output < 0 && OutputFile::writesDirectly(paths.output);
    if (!direct) {
        // Before the room is counted: a killed run's file still holds the room set aside for it.
        result.leftoversRemoved = OutputFile::removeLeftovers(paths.output);
        const double needed = expectedOutputBytes(analysis, target, settings);
        const double available = freeBytesFor(paths.output);
        if (available >= 0 && needed > available) {
            RunFailure noRoom = failureOf(Kind::NoRoom, paths.output);
            noRoom.bytesNeeded = needed;
            noRoom.bytesFree = available;
            return refuse(noRoom);
        }
    }
    QString reason;
    // A track's stream is the caller's open file: a copy of its descriptor, closed with the run's.
    Descriptor input(track.input >= 0 ? ::fcntl(track.input, F_DUPFD_CLOEXEC, 0) : openInput(paths.input, reason));
    if (!input && track.input >= 0) reason = errorText(errno);
    if (!input) return refuse(failureOf(Kind::InputUnreadable, paths.input, reason));

    Descriptor logFile(openLogFile(logPath));
    if (!logFile && paths.log.isEmpty() && folderTakesNoFiles(errno) && !direct) {
        // The input's folder takes no log (read-only, not ours): beside the output, then.
        const int first = errno;
        const QString beside = logPathBesideOutput(paths);
        if (!namesSameFile(beside, logPath) && overwriteConflict(paths.input, paths.output, beside).isEmpty()) {
            logFile.reset(openLogFile(beside));
            if (logFile) {
                logPath = beside;
                result.logBesideOutput = true;
            }
        }
        if (!logFile) errno = first;
    }
    // A signal ended the wait for a pipe's reader: the run is aborted, not failed.
    if (!logFile && errno == EINTR && abortFlag) {
        result.outcome = RunResult::Outcome::Aborted;
        return result;
    }
    if (!logFile && errno == ELOOP) return refuse(failureOf(Kind::LogIsSymbolicLink, logPath));
    if (!logFile) {
        const int error = errno;
        const QString sticky = error == EACCES ? stickyOverwriteRefusal(logPath) : QString();
        return refuse(failureOf(Kind::LogUnwritable, logPath, sticky.isEmpty() ? errorText(error) : sticky));
    }
    result.logPath = logPath;

    {
        FileSink logSink(logFile.get());
        OutputStream logStream(logSink);
        const auto header = [&](const StreamInfo& info, const Target& shown) {
            QString text = track.logPreface + logInputInfo(info) + logTargetInfo(info, shown);
            for (const QString& leftover : result.leftoversRemoved)
                text += QStringLiteral("Removed the hidden output an earlier run left behind: %1\n")
                            .arg(displayPath(leftover));
            return text.toUtf8();
        };
        const double outputBytes = expectedOutputBytes(analysis, target, settings);
        if (analysis.index.complete || !settings) {
            logStream.write(header(analysis.info, target));
            Processing(paths, analysis, target, crcMode, abortFlag, progress, input.get(), track.output, logStream,
                       result, outputBytes, nullptr, {})
                .run();
        } else {
            // The run counts the walk: the log is held until the figures of its head are known,
            // and written before the output takes its place.
            FrameIndex counted;
            counted.complete = false;
            HeldSink held(logSink);
            OutputStream heldStream(held);
            const auto writeHead = [&] {
                if (!held.holding()) return;
                const Analysis whole = walkedAnalysis(analysis, input.get(), counted);
                const Target wholeTarget = computeTarget(whole.info, *settings);
                heldStream.flush();
                held.release(header(whole.info, wholeTarget));
                if (held.failure() != 0) heldStream.fail(held.failure());
                result.notFixedDelay = wholeTarget.notFixedDelay;
                result.walkedInfo = whole.info;
                result.walkedTarget = wholeTarget;
            };
            Processing(paths, analysis, target, crcMode, abortFlag, progress, input.get(), track.output, heldStream,
                       result, outputBytes, &counted, writeHead)
                .run();
            writeHead();
            if (!heldStream.flush() && result.ok()) {
                result.outcome = RunResult::Outcome::Failed;
                result.failure = failureOf(Kind::LogIncomplete, logPath, errorText(heldStream.failure()));
            }
        }
        if (!logStream.flush() && result.ok()) {
            result.outcome = RunResult::Outcome::Failed;
            result.failure = failureOf(Kind::LogIncomplete, logPath, errorText(logStream.failure()));
        }
    }
    if (const int closeError = logFile.close(); closeError != 0 && result.ok()) {
        result.outcome = RunResult::Outcome::Failed;
        result.failure = failureOf(Kind::LogIncomplete, logPath, errorText(closeError));
    }
    return result;
}

}  // namespace

RunResult runProcessing(const RunPaths& paths, const Analysis& analysis, const Target& target, CrcMode crcMode,
                        const std::atomic<bool>& abortFlag, const ProgressReport& progress, const TrackRun& track)
{
    return runWith(paths, analysis, target, nullptr, crcMode, abortFlag, progress, track);
}

RunResult runProcessing(const RunPaths& paths, const Analysis& analysis, const Settings& settings, CrcMode crcMode,
                        const std::atomic<bool>& abortFlag, const ProgressReport& progress)
{
    return runWith(paths, analysis, computeTarget(analysis.info, settings), &settings, crcMode, abortFlag, progress,
                   TrackRun{});
}
