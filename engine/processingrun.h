#pragma once

#include <QString>

#include <atomic>

#include "analysis.h"
#include "crcmode.h"
#include "runcontext.h"
#include "target.h"

// What both front ends do with files around the engine: open the input for an analysis, and for
// a run write the log header, open output, input and log, call the processor and close them.
// This is the one place where files are opened; analysers and processors only see streams.

struct AnalysisControl;

// Analyses the file at `path` with the analyser its extension selects.
Analysis analyseFile(const QString& path);
// The same, stoppable and followed through `control` (Outcome::Aborted when stopped).
Analysis analyseFile(const QString& path, const AnalysisControl& control);

// Whether two paths name the same file: the same path, another spelling of it, a symbolic or a
// hard link.
bool namesSameFile(const QString& a, const QString& b);

// When writing the output or the log would overwrite the input (or each other), through the
// same path, another spelling of it, a symbolic or a hard link: the reason, else an empty text.
QString overwriteConflict(const QString& inputPath, const QString& outputPath, const QString& logPath);

struct RunPaths {
    QString input;
    QString output;
    QString log;
};

struct RunResult {
    bool ok = false;
    QString error;  // why the run failed, for the user; empty when ok
};

// The processing run of the window's PROCESS and of the command line, over the target of an
// analysis of the input. Refuses to start when a path conflict would overwrite the input.
RunResult runProcessing(const RunPaths& paths, const Analysis& analysis, const Target& target, CrcMode crcMode,
                        const std::atomic<bool>& abortFlag, const ProgressReport& progress = {});
