// SPDX-License-Identifier: GPL-3.0-or-later
#include "containerinput.h"

#include <unistd.h>

#include <QDir>

#include <cmath>

#include "bytes/systempath.h"
#include "console.h"
#include "failuretext.h"
#include "formats/formats.h"
#include "inputreport.h"
#include "jsonreport.h"
#include "progressbar.h"
#include "remux.h"
#include "run/filenames.h"
#include "summary.h"
#include "tracklist.h"
#include "tracknames.h"
#include "trackrun.h"
#include "values/settings.h"

namespace {

// Chooses where one track's run writes. With --remux the output is the new container and the log
// defaults to a name derived from it, not from the track. Otherwise an explicit output or log path
// is used as given, and only the derived names are moved into the -O folder.
RunPaths pathsForTrack(const CliOptions& options, const QString& input, const ContainerTrack& track)
{
    if (!options.remux.isEmpty())
        return {input, options.remux, options.log.isEmpty() ? defaultLogPath(options.remux) : options.log};
    // -O: the track's files in that folder, named as beside the container.
    return {input, options.output.isEmpty() ? inOutputDir(options, trackOutputPath(input, track)) : options.output,
            options.log.isEmpty() ? inOutputDir(options, trackLogPath(input, track)) : options.log};
}

// The start delay of a track's run: the option, else the container's delay where it is known
// and within the settings' range.
int startDelayFor(const CliOptions& options, const QString& input, const ContainerTrack& track, DelaySource& source)
{
    // The source is set before each way out, so the caller learns where the delay came from even
    // when it is 0 because the container's delay was unknown or not taken.
    source = DelaySource::Option;
    if (options.startDelay) return *options.startDelay;
    source = DelaySource::Container;
    if (const std::optional<int> taken = takenDelay(track)) return *taken;
    // Only a known delay that was turned down is worth a message; an unknown one becomes 0
    // silently.
    if (track.delayKnown)
        printError(input, QStringLiteral("track %1's delay (%2 ms) lies outside -%3 to %3 ms; it is not taken")
                              .arg(track.index)
                              .arg(std::llround(track.delayMs))
                              .arg(longestSettingMs));
    return 0;
}

// Where a track is taken out to on its way to the run: the output's folder, where its room is
// counted; else the container's, else the system's folder for temporary files.
QStringList scratchFolders(const RunPaths& paths)
{
    return {folderOf(paths.output), folderOf(paths.input), QDir::tempPath()};
}

// Takes one track through its whole run: check the names, extract and analyse the track, compute
// the target, run it, and report. Messages go to the console and errors also into the report; the
// return value is the track's exit code. The plan must hold an opened container, which
// planContainer ensures for each plan that lists tracks.
ExitCode runOneTrack(const CliOptions& options, const ContainerPlan& plan, const ContainerTrack& track,
                     const RunPaths& paths, const std::atomic<bool>& abortFlag, InputReport& report,
                     const ProgressLabel& label)
{
    const ContainerInfo& info = *plan.opening.info;
    // Closes a track that ends before its run starts: the input's summary lines, then the result
    // line. The output path goes along because -o - gives standard output to the stream.
    const auto result = [&](const char* line) {
        printRunLines(options, paths.output, summaryLines(inputReportOf(plan.input)));
        printResult(options, paths.output, line);
    };
    // Records and prints the failure but does not leave runOneTrack; each caller returns its own
    // exit code afterwards.
    const auto fail = [&](const QString& message) {
        report.error = message;
        printError(plan.input, message);
        result("Finished with error!");
    };
    // File names that are too long are found before the extraction, so no track is taken out for a
    // run that could not create its files.
    if (const RunFailure tooLong = nameLimitFailure(paths); tooLong.kind != RunFailure::Kind::None) {
        fail(failureText(tooLong));
        return finishedWithError;
    }

    // One bar serves both the preparation and the run. The progress callbacks hold a reference to
    // it, so it has to outlive them.
    ProgressBar bar(label.withTrack(track.index));
    AnalysisControl control;
    control.abort = &abortFlag;
    const bool showProgress = !options.quiet && isatty(STDERR_FILENO);
    if (showProgress) control.progress = [&bar](qint32 v) { bar.show(v); };
    PreparedTrack prepared;
    // Tries the folders in order. A failure other than a refused folder stops the search, since
    // another folder would not cure it. When all of them refuse, the last attempt stays in
    // prepared and its error is reported below.
    for (const QString& folder : scratchFolders(paths)) {
        prepared = prepareTrack(plan.input, info, track, folder, control);
        // Only a folder that takes no file is passed over for the next.
        if (!prepared.scratchRefused) break;
    }
    // The bar is ended before any result or error line is printed.
    bar.finish();
    // The flag is tested as well because a signal may come just after the preparation succeeded;
    // the run is then not started.
    if (prepared.aborted() || abortFlag) {
        report.error = QStringLiteral("aborted");
        result("Aborted!");
        return aborted;
    }
    if (!prepared.ok()) {
        fail(QStringLiteral("track %1: %2").arg(track.index).arg(prepared.error));
        // When the extraction worked and the preparation still failed, the track's content was the
        // trouble, so it counts as not recognised. A failed extraction is an error.
        return prepared.extraction.ok() ? notRecognised : finishedWithError;
    }

    DelaySource source = DelaySource::Container;
    const int startDelay = startDelayFor(options, plan.input, track, source);
    // With originalLength the end delay follows the start delay and options.endDelay is ignored: a
    // start delay of 120 ms gives an end delay of 120 ms.
    const int endDelay = options.originalLength ? startDelay : options.endDelay;
    const StreamInfo& stream = prepared.analysis.info;
    // Dividing by 1000.0 keeps the fraction, so a cut at 1500 becomes 1.5. Without a cut both
    // bounds are 0.
    const Target target = computeTarget(
        stream, Settings{double(startDelay), double(endDelay), options.cut ? options.cutStart / 1000.0 : 0.0,
                         options.cut ? options.cutEnd / 1000.0 : 0.0});
    printRunLines(
        options, paths.output,
        printable(QStringLiteral("Track %1 (%2%3): start delay %4 ms, %5\n")
                      .arg(track.index)
                      .arg(track.codec, track.language.isEmpty() ? QString() : QStringLiteral(", ") + track.language)
                      .arg(startDelay)
                      .arg(source == DelaySource::Option ? QStringLiteral("as given with -s")
                                                         : QStringLiteral("from the container"))));
    // Reports each place where the extraction dropped overlapping frames or filled a gap with
    // silence, so the user can see why the frame count differs from the container's.
    for (const TrackGap& gap : prepared.extraction.gaps)
        printRunLines(options, paths.output,
                      printable(QStringLiteral("Track %1: %2 of %3 ms before frame %4: %5 %6\n")
                                    .arg(track.index)
                                    .arg(gap.overlap ? QStringLiteral("overlap") : QStringLiteral("gap"))
                                    .arg(std::llround(gap.ms))
                                    .arg(gap.beforeFrame)
                                    .arg(gap.frames)
                                    .arg(gap.overlap ? QStringLiteral("frames dropped")
                                                     : QStringLiteral("silent frames put in"))));

    // A CRC mode given as an option wins; otherwise the default depends on the stream and on the
    // track's file extension.
    const CrcMode crcMode = options.crcMode ? *options.crcMode : defaultCrcMode(stream, trackStreamExtension(track));
    ProgressReport progress;
    if (showProgress) progress = [&bar](qint32 v) { bar.show(v); };
    const RunResult run =
        runTrack(prepared, paths, !options.remux.isEmpty(), target, crcMode, startDelay, source, abortFlag, progress);
    bar.finish();
    StreamRunReport entry;
    entry.track = track.index;
    entry.info = stream;
    entry.delay.startMs = startDelay;
    entry.delay.source = source == DelaySource::Option ? DelayChoice::Source::Option : DelayChoice::Source::Container;
    entry.endDelayMs = endDelay;
    entry.target = target;
    entry.crcMode = crcMode;
    // The entry is handed over for the report, and the run's result becomes the track's exit code.
    return reportRun(options, report, std::move(entry), run);
}

}  // namespace

// Settles which tracks run and where they write before anything is extracted. Each check after the
// track choice runs only while plan.problem is empty, so the first problem found is the one
// reported, together with its exit code. When the plan has no problem, tracks and runs have the
// same length and order.
ContainerPlan planContainer(const CliOptions& options, const QString& input)
{
    ContainerPlan plan;
    plan.input = input;
    plan.opening = openContainer(input);
    if (!plan.opening.info) {
        plan.problem = plan.opening.error;
        plan.problemCode = finishedWithError;
        return plan;
    }
    const ContainerInfo& info = *plan.opening.info;
    if (options.track) {
        const ContainerTrack* chosen = info.track(*options.track);
        if (!chosen) {
            // The last valid index is one below the number of tracks: a container with 3 tracks is
            // described as 0 to 2.
            plan.problem = QStringLiteral("--track %1: the container has no track %1 (its tracks are 0 to %2)")
                               .arg(*options.track)
                               .arg(static_cast<int>(info.tracks.size()) - 1);
            plan.problemCode = usageError;
        } else if (chosen->kind != ContainerTrack::Kind::Audio) {
            plan.problem = QStringLiteral("--track %1: track %1 is no audio track (it is %2 %3)")
                               .arg(chosen->index)
                               .arg(trackKindName(chosen->kind), chosen->codec);
            // The track exists but cannot be worked on, so this is notRecognised; a track number
            // the container does not have is a usage error.
            plan.problemCode = notRecognised;
        } else if (!chosen->fixable()) {
            plan.problem = QStringLiteral("track %1: %2").arg(chosen->index).arg(chosen->notFixable);
            plan.problemCode = notRecognised;
        } else {
            plan.tracks.push_back(*chosen);
        }
    } else if (options.allTracks) {
        // Tracks that are not audio or not fixable are passed over without a message. Only when
        // none remains does the check below report a problem.
        for (const ContainerTrack& t : info.tracks)
            if (t.kind == ContainerTrack::Kind::Audio && t.fixable()) plan.tracks.push_back(t);
    } else if (const ContainerTrack* first = info.firstFixable()) {
        plan.tracks.push_back(*first);
    }
    if (plan.problem.isEmpty() && plan.tracks.empty()) {
        plan.problem = QStringLiteral("the container holds no track Halvora reads: %1").arg(containerContents(info));
        plan.problemCode = notRecognised;
    }
    // It is the number of chosen tracks that matters, not the option: --output still works when
    // all tracks were asked for and only one can be fixed.
    if (plan.problem.isEmpty() && plan.tracks.size() > 1 && (!options.output.isEmpty() || !options.log.isEmpty())) {
        plan.problem = QStringLiteral(
            "--output and --log name one file: with several tracks each track's files are "
            "named after it");
        plan.problemCode = usageError;
    }
    // A new container that cannot take the track is refused before the track is taken out.
    if (plan.problem.isEmpty() && !options.remux.isEmpty()) {
        // front() is valid here, as an empty track list has already set a problem.
        if (const QString refusal = remuxRefusal(input, plan.tracks.front().index, options.remux); !refusal.isEmpty()) {
            plan.problem = QStringLiteral("--remux: ") + refusal;
            plan.problemCode = usageError;
        }
    }
    // Clearing the tracks also leaves plan.runs empty, since the runs are built from them in the
    // next step.
    if (!plan.problem.isEmpty()) plan.tracks.clear();
    for (const ContainerTrack& t : plan.tracks) plan.runs.push_back(pathsForTrack(options, input, t));
    // A run that would overwrite the container is refused before any track is taken out.
    for (const RunPaths& run : plan.runs) {
        if (const QString conflict = overwriteConflict(run.input, run.output, plannedLogPath(run));
            !conflict.isEmpty()) {
            plan.problem = conflict;
            plan.problemCode = finishedWithError;
            // Only the tracks are cleared. The runs keep their paths, and runContainer reads the
            // output path for its closing lines from the first of them.
            plan.tracks.clear();
            break;
        }
    }
    return plan;
}

namespace {

// Carries out a plan: lists the container for --info, reports a refused plan, or runs the tracks
// one after another. It fills in the report on the way and returns the exit code, which
// handleContainer stores.
ExitCode runContainer(const CliOptions& options, const ContainerPlan& plan, const std::atomic<bool>& abortFlag,
                      InputReport& report, const ProgressLabel& label)
{
    // Filled in before any refusal, so the report describes the container even when none of its
    // tracks can run.
    if (plan.opening.info) {
        report.container = *plan.opening.info;
        report.recognised = true;
    }
    if (options.info && plan.opening.info) {
        const ContainerInfo& info = *plan.opening.info;
        // With JSON the text list is left out, as the report carries the container's description
        // instead.
        if (!options.json) printOut(containerInfoText(plan.input, info).toLocal8Bit());
        // The list is what was asked; a container without a track to fix still says so.
        if (plan.problemCode == notRecognised) {
            report.error = plan.problem;
            printError(plan.input, plan.problem);
            return notRecognised;
        }
        return finishedOk;
    }
    if (!plan.problem.isEmpty()) {
        report.error = plan.problem;
        printError(plan.input, plan.problem);
        // A refused plan has no runs; -o - still makes standard output the stream's.
        const QString output = plan.runs.empty() ? options.output : plan.runs.front().output;
        printRunLines(options, output, summaryLines(inputReportOf(plan.input)));
        printResult(options, output, "Finished with error!");
        return plan.problemCode;
    }
    // A failed track does not stop those after it. An error outranks a track that was not
    // recognised: notRecognised, finishedOk, finishedWithError in turn end as finishedWithError.
    ExitCode worst = finishedOk;
    for (size_t i = 0; i < plan.tracks.size(); ++i) {
        const ExitCode code = runOneTrack(options, plan, plan.tracks[i], plan.runs[i], abortFlag, report, label);
        if (code == aborted) return aborted;
        if (code == finishedWithError || (code == notRecognised && worst == finishedOk)) worst = code;
        // A signal that came while the track was finishing ends the container here, before the
        // next track starts.
        if (abortFlag) return aborted;
    }
    return worst;
}

}  // namespace

// Owns the report for one container. The JSON is printed once, after runContainer returns, so
// refused and aborted inputs get their report as well.
ExitCode handleContainer(const CliOptions& options, const ContainerPlan& plan, const std::atomic<bool>& abortFlag,
                         const ProgressLabel& label)
{
    InputReport report;
    report.input = plan.input;
    report.info = options.info;
    report.code = runContainer(options, plan, abortFlag, report, label);
    if (options.json) printOut(reportJson(report));
    return report.code;
}
