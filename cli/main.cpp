// halvora-cli: the command-line front end. Per input it does what the window's PROCESS does:
// analyse, compute the target, write the log header, run the processor, report how it ended.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "filenames.h"
#include "formats.h"
#include "infojson.h"
#include "options.h"
#include "processingrun.h"
#include "progressbar.h"
#include "report.h"
#include "target.h"

namespace {

enum ExitCode { finishedOk = 0, finishedWithError = 1, notRecognised = 3, aborted = 130 };

std::atomic<bool> abortFlag{false};

extern "C" void onInterrupt(int)
{
    abortFlag = true;
    // A second Ctrl-C ends the program at once.
    std::signal(SIGINT, SIG_DFL);
}

void printError(const QString& input, const QString& message)
{
    std::fprintf(stderr, "halvora-cli: %s: %s\n", input.toLocal8Bit().constData(), message.toLocal8Bit().constData());
}

void printOut(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

ExitCode handleInput(const CliOptions& options, const QString& input)
{
    const Analysis analysis = analyseFile(input);
    const StreamInfo& info = analysis.info;
    if (analysis.outcome == Analysis::Outcome::Unreadable) {
        printError(input, QStringLiteral("cannot open the input"));
        return finishedWithError;
    }

    const int startDelay = options.startDelay ? *options.startDelay : delayFromFileName(input);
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
        return notRecognised;
    }
    if (options.info) return finishedOk;

    const CrcMode crcMode = options.crcMode ? *options.crcMode : defaultCrcMode(info, extensionOf(input));
    const RunPaths paths{input, options.output.isEmpty() ? suggestedOutputPath(input) : options.output,
                         options.log.isEmpty() ? defaultLogPath(input) : options.log};

    ProgressBar bar;
    ProgressReport progress;
    if (!options.quiet && isatty(STDERR_FILENO)) progress = [&bar](qint32 v) { bar.show(v); };
    const RunResult result = runProcessing(paths, analysis, target, crcMode, abortFlag, progress);
    bar.finish();

    if (abortFlag) {
        printOut(QStringLiteral("Aborted!\n"));
        return aborted;
    }
    if (!result.ok) {
        printError(input, result.error);
        printOut(QStringLiteral("Finished with error!\n"));
        return finishedWithError;
    }
    printOut(QStringLiteral("Finished OK!\n"));
    return finishedOk;
}

}  // namespace

int main(int argc, char** argv)
{
    CliOptions options;
    if (const auto stop = parseOptions(argc, argv, options)) return *stop;

    std::signal(SIGINT, onInterrupt);
    int worst = finishedOk;
    for (const QString& input : options.inputs) {
        const ExitCode code = handleInput(options, input);
        if (code == aborted) return aborted;
        // An input that finished with error outranks one that was not recognised.
        if (code == finishedWithError || (code == notRecognised && worst == finishedOk)) worst = code;
    }
    return worst;
}
