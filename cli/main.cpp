// halvora-cli: the command-line front end. Per input it does what the window's PROCESS does:
// analyse, compute the target, run the processor, report how it ended.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <vector>

#include "bytes/systempath.h"
#include "failuretext.h"
#include "formats/formats.h"
#include "infojson.h"
#include "options.h"
#include "progressbar.h"
#include "run/filenames.h"
#include "run/processingrun.h"
#include "signals.h"
#include "values/report.h"
#include "values/settings.h"
#include "values/target.h"

namespace {

enum ExitCode { finishedOk = 0, finishedWithError = 1, usageError = 2, notRecognised = 3, aborted = 128 };

std::atomic<bool> abortFlag{false};

// A text as it is printed: the paths in it with their bytes that are not UTF-8 escaped.
QByteArray printable(const QString& text)
{
    return displayPath(text).toLocal8Bit();
}

void printError(const QString& input, const QString& message)
{
    std::fprintf(stderr, "halvora-cli: %s: %s\n", printable(input).constData(), printable(message).constData());
}

void printOut(const QString& text)
{
    std::fputs(printable(text).constData(), stdout);
    std::fflush(stdout);
}

// Whether a path names this program's standard output (-o /dev/stdout).
bool isStandardOutput(const QString& path)
{
    struct stat out {
    }, named{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(pathBytes(path).constData(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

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
    // The result lines go where they cannot mix with an output written to standard output.
    const auto result = [&](const char* line) {
        if (options.info) return;
        if (isStandardOutput(paths.output))
            std::fprintf(stderr, "%s\n", line);
        else
            printOut(QString::fromLatin1(line) + QLatin1Char('\n'));
    };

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
        printOut(options.json ? QString::fromUtf8(infoJson(input, info, target)) + QLatin1Char('\n')
                              : inputPanelText(info) + targetPanelText(info, target));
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

    if (run.logBesideOutput)
        printError(input, QStringLiteral("the input's folder takes no log; the log went to %1").arg(run.logPath));
    if (run.aborted()) {
        result("Aborted!");
        return aborted;
    }
    if (!run.ok()) {
        printError(input, failureText(run.failure));
        result("Finished with error!");
        return finishedWithError;
    }
    result("Finished OK!");
    return finishedOk;
}

}  // namespace

int main(int argc, char** argv)
{
    CliOptions options;
    if (const auto stop = parseOptions(argc, argv, options)) return *stop;

    installSignalHandlers(abortFlag);
    if (!options.info) {
        // No run may write what another run of the command reads or writes.
        std::vector<RunPaths> runs;
        for (const QString& input : options.inputs) runs.push_back(pathsFor(options, input));
        if (const QString clash = commandPathClash(runs); !clash.isEmpty()) {
            std::fprintf(stderr, "halvora-cli: %s\nNothing was written.\n", printable(clash).constData());
            return usageError;
        }
    }
    int worst = finishedOk;
    for (const QString& input : options.inputs) {
        const ExitCode code = handleInput(options, input);
        // A signal that came once a run was over still stops the inputs after it.
        if (code == aborted || abortFlag) return aborted + (abortSignal() != 0 ? abortSignal() : SIGINT);
        // An input that finished with error outranks one that was not recognised.
        if (code == finishedWithError || (code == notRecognised && worst == finishedOk)) worst = code;
    }
    return worst;
}
