// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

#include "values/runresult.h"

// The three files of a run and the checks made on them before anything is written.
struct RunPaths {
    QString input;
    QString output;
    // Empty: the default place, beside the input (defaultLogPath) or, when the input's folder
    // cannot take it, beside the output. A path given here is used as it stands.
    QString log;
};

// Whether two paths name the same file: the same path, another spelling of it, a symbolic or a
// hard link.
bool namesSameFile(const QString& a, const QString& b);

// When writing the output or the log would overwrite the input (or each other), through the
// same path, another spelling of it, a symbolic or a hard link: the reason, else an empty text.
QString overwriteConflict(const QString& inputPath, const QString& outputPath, const QString& logPath);

// The log path a run starts from: the one given, else the default beside the input.
QString plannedLogPath(const RunPaths& paths);
// Where the log goes when the input's folder cannot take it: beside the output, named after the
// input.
QString logPathBesideOutput(const RunPaths& paths);

// When a name the run would create (the output, the log, the temporary name the output is
// written under first) is longer than the system takes: the failure NameTooLong saying which
// name and which limit, else a failure of kind None. Asked before anything is read or written,
// so that no run does its work only to fail at the end.
RunFailure nameLimitFailure(const RunPaths& paths);

// For the runs of one command: when an output or a log of one run names an input, output or log
// of another (or two runs share a file), the reason naming both, else an empty text. The checks
// within a run are overwriteConflict's. Runs that `inputOf` gives the same number (the tracks of
// one container) read the same input.
QString commandPathClash(const std::vector<RunPaths>& runs, const std::vector<int>& inputOf = {});
