// SPDX-License-Identifier: GPL-3.0-or-later
#include "trackrun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "bytes/systempath.h"
#include "remux.h"
#include "run/processingrun.h"
#include "tracklist.h"
#include "values/settings.h"

namespace {

// Takes one track from a container to a finished run in two stages. prepareTrack extracts the
// elementary stream into a scratch file and analyses it; the PreparedTrack it returns carries that
// file, the analysis and the gaps. runTrack then hands the file's descriptor and the log preface
// to runProcessing. For a remux the run writes into a second scratch file, from which
// remuxContainer makes the new container. The remux outcome is added to the log last, after the
// run's own lines.
QString errorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

QString msText(double ms)
{
    return QStringLiteral("%1 ms").arg(std::llround(ms));
}

// Lines added to a log the run closed: a remux's outcome after the run's own lines.
void appendToLog(const QString& logPath, const QString& text)
{
    // Without O_CREAT a missing log is not made anew, and O_NOFOLLOW makes the open fail if the
    // last part of the path is a symbolic link. Either way the lines are dropped and the run's
    // result stays as it is.
    const int fd = ::open(pathBytes(logPath).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    const QByteArray bytes = text.toUtf8();
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A signal may interrupt the call before a byte is written, so it is tried again; a short
        // write goes on from done, and other errors end the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
}

}  // namespace

PreparedTrack prepareTrack(const QString& container, const ContainerInfo& info, const ContainerTrack& track,
                           const QString& scratchFolder, const AnalysisControl& control)
{
    PreparedTrack prepared;
    prepared.container = container;
    prepared.info = info;
    prepared.track = track;
    // Returns before a scratch file exists, so stream stays null; runTrack passes -1 as the input
    // for such a track.
    if (!track.fixable()) {
        prepared.error = track.notFixable;
        return prepared;
    }
    prepared.stream = std::make_shared<ScratchFile>();
    if (!prepared.stream->create(scratchFolder)) {
        prepared.error = QStringLiteral("cannot take the track out into the folder %1: %2")
                             .arg(displayPath(scratchFolder), errorText(errno));
        prepared.scratchRefused = true;
        return prepared;
    }
    // Stands in when the caller gave no flag. It is static so that the reference and the sink's
    // pointer to it are valid for as long as they are used.
    static const std::atomic<bool> never{false};
    const std::atomic<bool>& abortFlag = control.abort ? *control.abort : never;
    FileSink sink(prepared.stream->descriptor(), &abortFlag);
    const auto extractionProgress = [&control](qint32 percent) {
        // Multiplies before dividing, as integer division would otherwise give 0 below 100: 50
        // becomes 45, and 100 becomes 90, where the analysis takes over.
        if (control.progress) control.progress(percent * 9 / 10);
    };
    prepared.extraction = extractTrack(container, track, sink, abortFlag, extractionProgress);
    if (!prepared.extraction.ok()) {
        // An abort leaves error empty. ok() is still false through the extraction's outcome, and
        // aborted() tells the two cases apart.
        if (prepared.extraction.outcome == ExtractedTrack::Outcome::Failed) prepared.error = prepared.extraction.error;
        return prepared;
    }
    AnalysisControl analysing;
    analysing.abort = control.abort;
    // Maps 0 to 100 onto the last tenth: 55 gives 95. The function stays empty when the caller
    // wants no progress, and the lambda refers to control, which outlives the analysis call.
    if (control.progress) analysing.progress = [&control](qint32 percent) { control.progress(90 + percent / 10); };
    prepared.analysis = analyseStream(prepared.stream->descriptor(), track.format, analysing);
    // An aborted analysis recognises nothing either, but that says nothing about the track, so it
    // gets no error text.
    if (!prepared.analysis.recognised() && prepared.analysis.outcome != Analysis::Outcome::Aborted) {
        prepared.error = QStringLiteral("the track holds no %1 stream Halvora recognises").arg(track.codec);
        if (!prepared.analysis.refusal.isEmpty()) prepared.error += QStringLiteral(": ") + prepared.analysis.refusal;
    }
    return prepared;
}

std::optional<int> takenDelay(const ContainerTrack& track)
{
    if (!track.delayKnown) return std::nullopt;
    const long long delay = std::llround(track.delayMs);
    // Compared as long long, before the cast, so a delay too large for an int is turned away
    // rather than cut down to a wrong number.
    if (delay < -longestSettingMs || delay > longestSettingMs) return std::nullopt;
    return static_cast<int>(delay);
}

QString trackLogPreface(const PreparedTrack& prepared, int startDelayMs, DelaySource source)
{
    const ContainerTrack& t = prepared.track;
    QString text = QStringLiteral("[Container]\n");
    text += QStringLiteral("Container=%1 (%2)\n").arg(displayPath(prepared.container), prepared.info.kind);
    text += QStringLiteral("Track=%1 (%2").arg(t.index).arg(t.codec);
    if (!t.language.isEmpty()) text += QStringLiteral(", ") + shownText(t.language);
    if (!t.title.isEmpty()) text += QStringLiteral(", \"%1\"").arg(shownText(t.title));
    text += QStringLiteral(")\n");
    const QString against =
        prepared.info.hasVideo ? QStringLiteral("the first video frame") : QStringLiteral("the container's start");
    if (t.delayKnown)
        text += QStringLiteral("Track delay=%1 (its first sample against %2)\n").arg(msText(t.delayMs), against);
    else
        text += QStringLiteral("Track delay=unknown (the track has no time stamps)\n");
    // A delay of 119.6 ms counts as taken when the run starts with 120, since takenDelay rounds
    // first. An unknown or too long delay is nullopt, which equals no number.
    const bool taken = source == DelaySource::Container && takenDelay(t) == startDelayMs;
    // An option is logged as given even if its value happens to match the container's delay.
    const QString from = source == DelaySource::Option ? QStringLiteral("as given")
                         : taken                       ? QStringLiteral("from the container")
                                                       : QStringLiteral("the container's delay not taken");
    text += QStringLiteral("Start delay=%1 ms, %2\n").arg(startDelayMs).arg(from);
    for (const TrackGap& gap : prepared.extraction.gaps) {
        if (gap.overlap)
            text += QStringLiteral("Overlap of %1 before frame %2 removed by dropping %3 frames\n")
                        .arg(msText(gap.ms))
                        .arg(gap.beforeFrame)
                        .arg(gap.frames);
        else
            text += QStringLiteral("Gap of %1 before frame %2 filled with %3 silent frames%4\n")
                        .arg(msText(gap.ms))
                        .arg(gap.beforeFrame)
                        .arg(gap.frames)
                        .arg(prepared.extraction.gapsRepeatFirstFrame
                                 ? QStringLiteral(" (copies of the first frame: the stream has no silent frame)")
                                 : QString());
    }
    return text;
}

RunResult runTrack(const PreparedTrack& prepared, const RunPaths& paths, bool remux, const Target& target,
                   CrcMode crcMode, int startDelayMs, DelaySource source, const std::atomic<bool>& abortFlag,
                   const ProgressReport& progress)
{
    TrackRun track;
    // The descriptor belongs to the scratch file that prepared shares, so prepared has to live
    // until the run is over.
    track.input = prepared.stream ? prepared.stream->descriptor() : -1;
    track.logPreface = trackLogPreface(prepared, startDelayMs, source);
    // Without a remux the run's result is the final one, and track.output keeps its default.
    if (!remux) return runProcessing(paths, prepared.analysis, target, crcMode, abortFlag, progress, track);

    // The fixed stream goes to a scratch file beside the new container, which is made from it.
    ScratchFile fixed;
    // Made before the run starts, so a folder that takes no file is reported before the processing
    // is spent. The failure names the output path the caller asked for, not the scratch file.
    if (!fixed.create(folderOf(paths.output))) {
        RunResult refused;
        refused.outputPath = paths.output;
        refused.failure.kind = RunFailure::Kind::OutputUncreatable;
        refused.failure.path = paths.output;
        refused.failure.detail = errorText(errno);
        return refused;
    }
    track.output = fixed.descriptor();
    ProgressReport runProgress;
    // The run fills the first quarter: 100 becomes 25, where remuxProgress goes on.
    if (progress) runProgress = [&progress](qint32 percent) { progress(percent / 4); };
    RunResult result = runProcessing(paths, prepared.analysis, target, crcMode, abortFlag, runProgress, track);
    // A run that failed or was aborted leaves nothing to remux; its result goes back unchanged,
    // without a [Remux] block.
    if (!result.ok()) return result;

    const auto remuxProgress = [&progress](qint32 percent) {
        // Fills the other three quarters: 50 gives 25 + 37 = 62, and 100 gives 100.
        if (progress) progress(25 + percent * 3 / 4);
    };
    // Reads the original container again for the other streams. The scratch file fixed must stay
    // open until this returns.
    const RemuxResult made = remuxContainer(
        prepared.container, {FixedTrack{prepared.track.index, fixed.descriptor(), prepared.track.format}}, paths.output,
        abortFlag, remuxProgress);
    QString lines = QStringLiteral("\n[Remux]\n");
    if (made.ok()) {
        lines += QStringLiteral("Written=%1 (%2 streams, track %3 fixed)\n")
                     .arg(displayPath(paths.output))
                     .arg(made.streamsWritten)
                     .arg(prepared.track.index);
        for (const QString& lost : made.lost) lines += QStringLiteral("Not carried by this container: %1\n").arg(lost);
    } else if (made.outcome == RemuxResult::Outcome::Aborted) {
        // The run itself had succeeded, so its outcome has to be overwritten here and in the
        // branch below; otherwise the caller would take the container as written.
        result.outcome = RunResult::Outcome::Aborted;
        lines += QStringLiteral("Run aborted: the container was not written.\n");
    } else {
        result.outcome = RunResult::Outcome::Failed;
        result.failure.kind = RunFailure::Kind::ContainerUnwritten;
        result.failure.path = paths.output;
        result.failure.detail = made.error;
        lines += QStringLiteral(
                     "ERROR: the container could not be written: %1.\nRun failed: the output was not "
                     "written.\n")
                     .arg(made.error);
    }
    // An empty path means there is no log to add to.
    if (!result.logPath.isEmpty()) appendToLog(result.logPath, lines);
    return result;
}
