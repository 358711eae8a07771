#include "inputoutcome.h"

#include <sys/stat.h>
#include <unistd.h>

#include "bytes/systempath.h"
#include "console.h"
#include "failuretext.h"

namespace {

// Whether a path names this program's standard output (-o /dev/stdout).
bool isStandardOutput(const QString& path)
{
    struct stat out {
    }, named{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(pathBytes(path).constData(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

}  // namespace

QByteArray printable(const QString& text)
{
    return displayPath(text).toLocal8Bit();
}

void printError(const QString& input, const QString& message)
{
    printErr("halvora-cli: " + printable(input) + ": " + printable(message) + "\n");
}

void printResult(const CliOptions& options, const QString& outputPath, const char* line)
{
    // The result lines go where they cannot mix with an output written to standard output.
    if (options.info) return;
    if (isStandardOutput(outputPath))
        printErr(QByteArray(line) + '\n');
    else
        printOut(QByteArray(line) + '\n');
}

ExitCode reportRun(const CliOptions& options, const QString& input, const RunResult& run)
{
    for (const QString& leftover : run.leftoversRemoved)
        printError(input, QStringLiteral("removed the hidden output an earlier run left behind: %1").arg(leftover));
    if (run.logBesideOutput)
        printError(input, QStringLiteral("the input's folder takes no log; the log went to %1").arg(run.logPath));
    if (run.aborted()) {
        printResult(options, run.outputPath, "Aborted!");
        return aborted;
    }
    if (!run.ok()) {
        printError(input, failureText(run.failure));
        printResult(options, run.outputPath, "Finished with error!");
        return finishedWithError;
    }
    printResult(options, run.outputPath, "Finished OK!");
    return finishedOk;
}
