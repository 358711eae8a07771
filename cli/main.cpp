// halvora-cli: the command-line front end. Per input it does what the window's PROCESS does:
// analyse, compute the target, write the log header, run the processor, report how it ended.

#include <QObject>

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
#include "streamengine.h"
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

ExitCode handleInput(StreamEngine& engine, const CliOptions& options, const QString& input)
{
    StreamInfo info;
    const Analysis analysis = analyseFile(engine, input, info);
    if (analysis == Analysis::Unreadable) {
        printError(input, QStringLiteral("cannot open the input"));
        return finishedWithError;
    }

    const int startDelay = options.startDelay ? *options.startDelay : delayFromFileName(input);
    const int endDelay = options.originalLength ? startDelay : options.endDelay;
    computeTarget(info, startDelay, endDelay, options.cut ? options.cutStart / 1000.0 : 0.0,
                  options.cut ? options.cutEnd / 1000.0 : 0.0);

    if (options.info) {
        printOut(options.json ? QString::fromUtf8(infoJson(input, info)) + QLatin1Char('\n')
                              : inputPanelText(info) + targetPanelText(info));
    }
    if (analysis == Analysis::Unrecognised) {
        QString message = QStringLiteral("not a stream Halvora recognises");
        if (!engine.analysisProblem.isEmpty()) message += QStringLiteral(": ") + engine.analysisProblem;
        printError(input, message);
        return notRecognised;
    }
    if (options.info) return finishedOk;

    const QString extension = extensionOf(input);
    QString crcMode = options.crcMode;
    if (crcMode.isEmpty()) crcMode = crcOptionsOffered(info, extension) ? CrcMode::Silenced : CrcMode::Ignored;
    const RunPaths paths{input, options.output.isEmpty() ? suggestedOutputPath(input) : options.output,
                         options.log.isEmpty() ? defaultLogPath(input) : options.log};

    ProgressBar bar;
    QMetaObject::Connection progress;
    if (!options.quiet && isatty(STDERR_FILENO))
        progress = QObject::connect(&engine, &StreamEngine::UpdateProgress, [&bar](qint32 v) { bar.show(v); });
    const RunResult result = runProcessing(engine, paths, info, crcMode, abortFlag);
    QObject::disconnect(progress);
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
    StreamEngine engine;
    int worst = finishedOk;
    for (const QString& input : options.inputs) {
        const ExitCode code = handleInput(engine, options, input);
        if (code == aborted) return aborted;
        // An input that finished with error outranks one that was not recognised.
        if (code == finishedWithError || (code == notRecognised && worst == finishedOk)) worst = code;
    }
    return worst;
}
