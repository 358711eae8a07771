// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>

#include "bytes/byteio.h"
#include "loop/runcontext.h"
#include "run/runpaths.h"
#include "values/analysis.h"
#include "values/crcmode.h"
#include "values/runresult.h"
#include "values/target.h"

// What both front ends do with files around the engine: open the input for an analysis, and for
// a run check the paths, open input, log and output, call the processor and close them. This is
// the one place where files are opened; analysers and processors only see streams.
//
// The rules of a run: nothing is written when the run is refused (a path conflict, nothing to
// write, no room); the output is written under a temporary name and takes its path only when the
// run finished OK, so that a failed or aborted run leaves a file already there untouched; the log
// always ends with the run's closing lines, and a log that cannot be written fails the run. The
// input is read as far as its analysis read it: one that was cut short or rewritten since (its size
// or modification time tells) fails the run, one that grew is read to the analysed end.

// Analyses the file at `path` with the analyser its extension selects, as far as the file reached
// when it was opened; the analysis keeps that size and the file's modification time. A path that
// cannot be opened, or names no regular file (a folder, a device, a pipe), is Unreadable with the
// reason in `refusal`.
Analysis analyseFile(const QString& path);
// The same, stoppable and followed through `control` (Outcome::Aborted when stopped).
Analysis analyseFile(const QString& path, const AnalysisControl& control);
// The same, stopped once `abortFlag` is raised.
Analysis analyseFile(const QString& path, const std::atomic<bool>& abortFlag);

// The analysis a run of `settings` needs before its first byte. A target that ends with the input
// needs no figure of the whole walk up front: the walk goes only as far as the run's first frame
// (index.complete is false), and the run counts the rest as it copies the frames, so that the
// input is read once. Other settings, and formats whose walk must be whole first (WAV has none;
// MPEG audio whose header frame is rewritten), get the whole analysis.
Analysis analyseForRun(const QString& path, const std::atomic<bool>& abortFlag, const Settings& settings);

// The analysis of the open file `descriptor` as a stream of `format`, whatever its name: a track
// taken out of a container. The descriptor stays the caller's.
Analysis analyseStream(int descriptor, FormatId format, const AnalysisControl& control = {});

// A run over a stream that is not the file at RunPaths::input itself but was taken out of it (a
// container's track): its bytes are read from `input`, an open file (paths.input names the
// container, for the checks and the texts); with `output` open, the stream is written there (the
// caller's file, from its start; nothing is renamed or removed) while paths.output names what the
// caller makes of it; `logPreface` stands at the top of the log. The descriptors stay the caller's.
struct TrackRun {
    int input = -1;
    int output = -1;
    QString logPreface;
};

// The processing run of the window's PROCESS and of the command line, over the target of an
// analysis of the input.
RunResult runProcessing(const RunPaths& paths, const Analysis& analysis, const Target& target, CrcMode crcMode,
                        const std::atomic<bool>& abortFlag, const ProgressReport& progress = {},
                        const TrackRun& track = {});
// The same over the target of `settings`, for an analysis from analyseForRun: one that walked only
// the stream's start is completed by the run, which writes the log once the whole walk's figures
// are known and hands them back (RunResult::walkedInfo and walkedTarget).
RunResult runProcessing(const RunPaths& paths, const Analysis& analysis, const Settings& settings, CrcMode crcMode,
                        const std::atomic<bool>& abortFlag, const ProgressReport& progress = {});
