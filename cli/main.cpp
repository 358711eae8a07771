// halvora-cli: the command-line front end. Per input it does what the window's PROCESS does:
// analyse, compute the target, run the processor, report how it ended.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <optional>
#include <vector>

#include "bytes/systempath.h"
#include "console.h"
#include "containerinput.h"
#include "failuretext.h"
#include "formats/formats.h"
#include "infojson.h"
#include "inputoutcome.h"
#include "options.h"
#include "progressbar.h"
#include "run/filenames.h"
#include "run/processingrun.h"
#include "signals.h"
#include "values/report.h"
#include "values/settings.h"
#include "values/target.h"

namespace {

std::atomic<bool> abortFlag{false};

RunPaths pathsFor(const CliOptions& options, const QString& input)
{
    return {input, options.output.isEmpty() ? suggestedOutputPath(input) : options.output, options.log};
}

// The start delay: the option, else the one in the file name when it is taken.
int startDelayFor(const CliOptions& options, const QString& input)
{
    if (options.startDelay) return *options.startDelay;
    const FileNameDelay delay = fileNameDelay(input);
    if (delay.outOfRange())
        printError(input, QStringLiteral("the delay in the file name (%1 ms) lies outside -%2 to %2 ms; it is not "
                                         "taken")
                              .arg(delay.text.trimmed())
                              .arg(longestSettingMs));
    return delay.taken() ? static_cast<int>(delay.value) : 0;
}

ExitCode handleInput(const CliOptions& options, const QString& input)
{
    const RunPaths paths = pathsFor(options, input);
    const auto result = [&](const char* line) { printResult(options, paths.output, line); };

    // A name the run could not create is found out before the input is read.
    if (!options.info) {
        if (const RunFailure tooLong = nameLimitFailure(paths); tooLong.kind != RunFailure::Kind::None) {
            printError(input, failureText(tooLong));
            result("Finished with error!");
            return finishedWithError;
        }
    }

    const Analysis analysis = analyseFile(input, abortFlag);
    const StreamInfo& info = analysis.info;
    if (abortFlag) {
        result("Aborted!");
        return aborted;
    }
    if (analysis.outcome == Analysis::Outcome::Unreadable) {
        printError(input, analysis.refusal);
        result("Finished with error!");
        return finishedWithError;
    }

    const int startDelay = startDelayFor(options, input);
    const int endDelay = options.originalLength ? startDelay : options.endDelay;
    // An input that holds no stream has no timing, and so no target.
    Target target;
    if (analysis.recognised())
        target = computeTarget(
            info, Settings{double(startDelay), double(endDelay), options.cut ? options.cutStart / 1000.0 : 0.0,
                           options.cut ? options.cutEnd / 1000.0 : 0.0});

    if (options.info) {
        printOut(options.json ? infoJson(input, info, target) + '\n'
                              : (inputPanelText(info) + targetPanelText(info, target)).toLocal8Bit());
    }
    if (!analysis.recognised()) {
        QString message = QStringLiteral("not a stream Halvora recognises");
        if (!analysis.refusal.isEmpty()) message += QStringLiteral(": ") + analysis.refusal;
        printError(input, message);
        result("Finished with error!");
        return notRecognised;
    }
    if (options.info) return finishedOk;

    const CrcMode crcMode = options.crcMode ? *options.crcMode : defaultCrcMode(info, extensionOf(input));
    ProgressBar bar;
    ProgressReport progress;
    if (!options.quiet && isatty(STDERR_FILENO)) progress = [&bar](qint32 v) { bar.show(v); };
    const RunResult run = runProcessing(paths, analysis, target, crcMode, abortFlag, progress);
    bar.finish();

    return reportRun(options, input, run);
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

    installSignalHandlers(abortFlag);
    // Containers are told by their content; their runs are planned from their track lists.
    std::vector<std::optional<ContainerPlan>> plans;
    for (const QString& input : options.inputs) {
        plans.emplace_back();
        if (isContainerFile(input)) plans.back() = planContainer(options, input);
    }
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
    int worst = finishedOk;
    for (qsizetype i = 0; i < options.inputs.size(); ++i) {
        const auto& plan = plans[static_cast<size_t>(i)];
        const ExitCode code =
            plan ? handleContainer(options, *plan, abortFlag) : handleInput(options, options.inputs[i]);
        if (code == aborted) return closingStatus(abortedStatus());
        // An input that finished with error outranks one that was not recognised; bad usage
        // outranks both.
        if (code == usageError || (code == finishedWithError && worst != usageError) ||
            (code == notRecognised && worst == finishedOk))
            worst = code;
        // A signal that came once this input was finished (its output in place) leaves it its
        // outcome and its line, and stops the inputs after it.
        if (abortFlag && i + 1 < options.inputs.size()) return closingStatus(abortedStatus());
    }
    return closingStatus(worst);
}
