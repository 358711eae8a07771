// SPDX-License-Identifier: GPL-3.0-or-later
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
// Whether a path names this program's standard output (-o /dev/stdout, or the file it is sent to).
bool isStandardOutput(const QString& path);
// "halvora-cli: INPUT: MESSAGE" on standard error.
void printError(const QString& input, const QString& message);
// Lines about a run: on standard output, unless the output is written there or standard output
// carries the JSON report (--json): then on standard error. Nothing with --info.
void printRunLines(const CliOptions& options, const QString& outputPath, const QByteArray& lines);
// The closing line of a run ("Finished OK!"), as printRunLines prints it.
void printResult(const CliOptions& options, const QString& outputPath, const char* line);
// The closing line for an exit code.
const char* closingLine(ExitCode code);
struct InputReport;
struct StreamRunReport;
// What a run's result says on the command line (its summary and closing line), and the exit code
// it gives; the run, with `entry` (its stream, delay and target), joins the input's report.
ExitCode reportRun(const CliOptions& options, InputReport& report, StreamRunReport entry, const RunResult& run);
