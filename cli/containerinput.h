// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <vector>

#include "containerfile.h"
#include "inputoutcome.h"
#include "options.h"
#include "progressbar.h"
#include "run/runpaths.h"

// A container given on the command line: its tracks, the ones chosen with --track, and the files
// each of their runs writes.
struct ContainerPlan {
    QString input;
    ContainerOpening opening;
    std::vector<ContainerTrack> tracks;  // chosen
    std::vector<RunPaths> runs;          // one for each chosen track
    // When nothing can be run: why, and how the input ends.
    QString problem;
    ExitCode problemCode = finishedOk;
};

// Opens the container and plans its runs; reads its track list only.
ContainerPlan planContainer(const CliOptions& options, const QString& input);

// Prints the track list (--info), or takes every chosen track out, fixes it and writes it (or the
// new container), as the plan says.
ExitCode handleContainer(const CliOptions& options, const ContainerPlan& plan, const std::atomic<bool>& abortFlag,
                         const ProgressLabel& label);
