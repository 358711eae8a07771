#pragma once

#include <QByteArray>
#include <QString>

#include "options.h"
#include "values/runresult.h"

// How an input ends on the command line: its exit code, its lines on standard error and its
// closing line.

enum ExitCode { finishedOk = 0, finishedWithError = 1, usageError = 2, notRecognised = 3, aborted = 128 };

// A text as it is printed: the paths in it with their bytes that are not UTF-8 escaped.
QByteArray printable(const QString& text);
// "halvora-cli: INPUT: MESSAGE" on standard error.
void printError(const QString& input, const QString& message);
// The closing line of a run ("Finished OK!"), on standard output unless the output is written
// there; nothing with --info.
void printResult(const CliOptions& options, const QString& outputPath, const char* line);
// What a run's result says on the command line, and the exit code it gives.
ExitCode reportRun(const CliOptions& options, const QString& input, const RunResult& run);
