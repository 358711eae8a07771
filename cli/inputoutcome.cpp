// SPDX-License-Identifier: GPL-3.0-or-later
#include "inputoutcome.h"

#include <sys/stat.h>
#include <unistd.h>

#include "bytes/systempath.h"
#include "console.h"
#include "failuretext.h"
#include "inputreport.h"
#include "summary.h"

bool isStandardOutput(const QString& path)
{
    struct stat out {
    }, named{};
    // Device and inode together identify a file, so another name or a link for the same file
    // matches too. If either call fails, as for a path that does not exist yet, the answer is
    // false.
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(pathBytes(path).constData(), &named) == 0 &&
           out.st_dev == named.st_dev && out.st_ino == named.st_ino;
}

QByteArray printable(const QString& text)
{
    return displayPath(text).toLocal8Bit();
}

void printError(const QString& input, const QString& message)
{
    printErr("halvora-cli: " + printable(input) + ": " + printable(message) + "\n");
}

void printRunLines(const CliOptions& options, const QString& outputPath, const QByteArray& lines)
{
    // The result lines go where they cannot mix with an output written to standard output.
    if (options.info) return;
    // With --json, standard output has to hold nothing but the report.
    if (options.json || isStandardOutput(outputPath))
        printErr(lines);
    else
        printOut(lines);
}

void printResult(const CliOptions& options, const QString& outputPath, const char* line)
{
    printRunLines(options, outputPath, QByteArray(line) + '\n');
}

const char* closingLine(ExitCode code)
{
    switch (code) {
        case finishedOk:
            return "Finished OK!";
        case aborted:
            return "Aborted!";
        // Every other code, usageError and notRecognised included, ends with the error line.
        default:
            break;
    }
    return "Finished with error!";
}

// Works through one finished run: notices first, then the outcome, then the summary and closing
// line. The exit code is only returned; report.code is left for the caller to set.
ExitCode reportRun(const CliOptions& options, InputReport& report, StreamRunReport entry, const RunResult& run)
{
    const QString& input = report.input;
    for (const QString& leftover : run.leftoversRemoved)
        printError(input, QStringLiteral("removed the hidden output an earlier run left behind: %1").arg(leftover));
    if (run.logBesideOutput)
        printError(input, QStringLiteral("the input's folder takes no log; the log went to %1").arg(run.logPath));
    entry.run = run;
    ExitCode code = finishedOk;
    // An aborted run is tested first, so it gets no failure text and no error line of its own.
    if (run.aborted()) {
        code = aborted;
        report.error = QStringLiteral("aborted");
    } else if (!run.ok()) {
        code = finishedWithError;
        report.error = failureText(run.failure);
        printError(input, report.error);
    }
    // A report with this run alone, so that the summary does not repeat the runs of earlier tracks
    // already in the input's report.
    InputReport one;
    one.input = input;
    one.runs.push_back(entry);
    // The entry is moved away here, so the copy for the summary has to be made before.
    report.runs.push_back(std::move(entry));
    printRunLines(options, run.outputPath, summaryLines(one));
    printResult(options, run.outputPath, closingLine(code));
    return code;
}
