// SPDX-License-Identifier: GPL-3.0-or-later
// halvora-cli: the command-line front end. Per input it does what the window's PROCESS does:
// analyse, compute the target, run the processor, report how it ended.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include "batch.h"
#include "bytes/systempath.h"
#include "console.h"
#include "containerinput.h"
#include "delaychoice.h"
#include "failuretext.h"
#include "formats/formats.h"
#include "inputoutcome.h"
#include "inputreport.h"
#include "jsonreport.h"
#include "options.h"
#include "progressbar.h"
#include "run/filenames.h"
#include "run/processingrun.h"
#include "run/runpaths.h"
#include "signals.h"
#include "summary.h"
#include "values/report.h"
#include "values/settings.h"
#include "values/target.h"

namespace {

std::atomic<bool> abortFlag{false};

RunPaths pathsFor(const CliOptions& options, const QString& input)
{
    const QString output = options.output.isEmpty() ? inOutputDir(options, suggestedOutputPath(input)) : options.output;
    const QString log = options.log.isEmpty() && !options.outputDir.isEmpty()
                            ? inOutputDir(options, defaultLogPath(input))
                            : options.log;
    return {input, output, log};
}

// Ends the input's report: the JSON object (--json), else the summary and closing line of an
// input that did not reach its run.
ExitCode finish(const CliOptions& options, InputReport& report, const QString& outputPath, ExitCode code,
                bool ran = false)
{
    report.code = code;
    if (!ran) {
        InputReport named = inputReportOf(report.input);
        if (!report.runs.empty() && !options.info) named.runs.push_back(report.runs.front());
        printRunLines(options, outputPath, summaryLines(named));
        printResult(options, outputPath, closingLine(code));
    }
    if (options.json) printOut(reportJson(report));
    return code;
}

ExitCode handleInput(const CliOptions& options, const QString& input, const ProgressLabel& label)
{
    InputReport report = inputReportOf(input);
    report.info = options.info;
    const RunPaths paths = pathsFor(options, input);
    const auto fail = [&](const QString& message, ExitCode code) {
        report.error = message;
        printError(input, message);
        return finish(options, report, paths.output, code);
    };
    if (input == QLatin1String("-"))
        return fail(QStringLiteral("standard input is not read: the analysis and the run each read the stream "
                                   "from its start, and its format is told by the file name's extension; "
                                   "save it to a file (a file named - is given as ./-)"),
                    usageError);

    // A name the run could not create is found out before the input is read.
    if (!options.info) {
        if (const RunFailure tooLong = nameLimitFailure(paths); tooLong.kind != RunFailure::Kind::None)
            return fail(failureText(tooLong), finishedWithError);
    }

    const DelayChoice delay = streamDelayChoice(options, input);
    const int endDelayMs = options.originalLength ? delay.startMs : options.endDelay;
    const Settings settings{double(delay.startMs), double(endDelayMs), options.cut ? options.cutStart / 1000.0 : 0.0,
                            options.cut ? options.cutEnd / 1000.0 : 0.0};
    // A run reads the input once where its target allows: its analysis walks only the start.
    const Analysis analysis = options.info ? analyseFile(input, abortFlag) : analyseForRun(input, abortFlag, settings);
    const StreamInfo& info = analysis.info;
    if (abortFlag) {
        report.error = QStringLiteral("aborted");
        return finish(options, report, paths.output, aborted);
    }
    if (analysis.outcome == Analysis::Outcome::Unreadable) return fail(analysis.refusal, finishedWithError);

    StreamRunReport entry;
    entry.info = info;
    entry.delay = delay;
    if (!entry.delay.warning.isEmpty()) printError(input, entry.delay.warning);
    entry.endDelayMs = endDelayMs;
    // An input that holds no stream has no timing, and so no target.
    if (analysis.recognised()) entry.target = computeTarget(info, settings);

    if (options.info && !options.json)
        printOut((inputPanelText(info) + targetPanelText(info, entry.target)).toLocal8Bit());
    if (!analysis.recognised()) {
        QString message = QStringLiteral("not a stream Halvora recognises");
        if (!analysis.refusal.isEmpty()) message += QStringLiteral(": ") + analysis.refusal;
        return fail(message, notRecognised);
    }
    report.recognised = true;
    if (options.info) {
        report.runs.push_back(entry);
        return finish(options, report, paths.output, finishedOk);
    }

    const CrcMode crcMode = options.crcMode ? *options.crcMode : defaultCrcMode(info, extensionOf(input));
    entry.crcMode = crcMode;
    ProgressBar bar(label);
    ProgressReport progress;
    if (!options.quiet && isatty(STDERR_FILENO)) progress = [&bar](qint32 v) { bar.show(v); };
    const RunResult run = runProcessing(paths, analysis, settings, crcMode, abortFlag, progress);
    bar.finish();
    // The report tells the whole stream: as the run counted it, or (a run refused before its
    // loop) as a whole analysis finds it.
    if (run.walkedInfo) {
        entry.info = *run.walkedInfo;
        entry.target = *run.walkedTarget;
    } else if (!analysis.index.complete) {
        const Analysis whole = analyseFile(input, abortFlag);
        if (whole.recognised()) {
            entry.info = whole.info;
            entry.target = computeTarget(whole.info, settings);
        }
    }

    return finish(options, report, paths.output, reportRun(options, report, std::move(entry), run), true);
}

}  // namespace

int usage(const QString& message)
{
    printErr("halvora-cli: " + printable(message) + "\nRun with --help for more information.\n");
    return usageError;
}

// 128 + the signal that stopped the command.
int abortedStatus()
{
    return aborted + (abortSignal() != 0 ? abortSignal() : SIGINT);
}

// The exit status once standard output is closed: a line it did not take fails the command.
int closingStatus(int status)
{
    const int error = closeStandardOutput();
    if (error == 0) return status;
    printErr(QByteArray("halvora-cli: cannot write to standard output: ") + std::strerror(error) + '\n');
    return status == finishedOk || status == notRecognised ? finishedWithError : status;
}

int main(int argc, char** argv)
{
    keepStandardDescriptors();
    CliOptions options;
    if (const auto stop = parseOptions(argc, argv, options)) return *stop;

    // The JSON objects and the stream would be one byte stream (-o - is refused as it is read).
    if (options.json && !options.output.isEmpty() && isStandardOutput(options.output) &&
        !namesSameFile(options.output, QStringLiteral("/dev/null")))
        return usage("-o " + options.output + " is standard output, which carries the JSON: give --json or -o a file");
    installSignalHandlers(abortFlag);
    QElapsedTimer clock;
    clock.start();
    // Containers are told by their content; their runs are planned from their track lists.
    // Telling a container from a stream probes the file's head, which takes a while: with -j the
    // inputs are probed side by side too.
    std::vector<std::optional<ContainerPlan>> plans(static_cast<size_t>(options.inputs.size()));
    forEachSideBySide(static_cast<int>(options.inputs.size()), options.jobs, [&](int i) {
        const QString& input = options.inputs[i];
        if (isContainerFile(input)) plans[static_cast<size_t>(i)] = planContainer(options, input);
    });
    if (!options.remux.isEmpty() && !plans.front())
        return usage("--remux: " + options.inputs.front() + " is no container (.mkv .mp4 .ts .vob ...)");
    if (!options.info) {
        // No run may write what another run of the command reads or writes.
        std::vector<RunPaths> runs;
        std::vector<int> inputOf;
        for (size_t i = 0; i < plans.size(); ++i) {
            if (!plans[i])
                runs.push_back(pathsFor(options, options.inputs[static_cast<qsizetype>(i)]));
            else
                runs.insert(runs.end(), plans[i]->runs.begin(), plans[i]->runs.end());
            inputOf.resize(runs.size(), static_cast<int>(i));
        }
        if (const QString clash = commandPathClash(runs, inputOf); !clash.isEmpty()) {
            printErr("halvora-cli: " + printable(clash) + "\nNothing was written.\n");
            return usageError;
        }
    }
    if (!options.outputDir.isEmpty() && !options.info && !QDir().mkpath(options.outputDir)) {
        printErr("halvora-cli: -O: cannot make the folder " + printable(options.outputDir) +
                 "\nNothing was written.\n");
        return usageError;
    }
    const int count = static_cast<int>(options.inputs.size());
    const BatchTally tally = runBatch(count, options.jobs, abortFlag, [&](int i) {
        const auto& plan = plans[static_cast<size_t>(i)];
        const ProgressLabel label{options.inputs[i], count > 1 ? i + 1 : 0, count};
        return plan ? handleContainer(options, *plan, abortFlag, label)
                    : handleInput(options, options.inputs[i], label);
    });
    // Several inputs end with a count of how each ended.
    if (count > 1 && !options.info) {
        const QByteArray line = tallyLine(tally, count, double(clock.elapsed()) / 1000);
        if (options.json || options.output == QLatin1String("/dev/stdout"))
            printErr(line);
        else
            printOut(line);
    }
    if (tally.aborted > 0) return closingStatus(abortedStatus());
    return closingStatus(tally.worst);
}
