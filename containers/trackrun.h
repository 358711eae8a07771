// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

#include "bytes/byteio.h"
#include "containerfile.h"
#include "loop/runcontext.h"
#include "run/runpaths.h"
#include "scratchfile.h"
#include "trackextract.h"
#include "values/analysis.h"
#include "values/crcmode.h"
#include "values/runresult.h"
#include "values/target.h"

// A track of a container on its way to a run, shared by both front ends: taken out into a
// scratch file as an elementary stream and analysed, then run like a stream of its own, and
// remuxed when a new container was asked for.

struct PreparedTrack {
    QString container;  // the file's path
    ContainerInfo info;
    ContainerTrack track;
    ExtractedTrack extraction;
    Analysis analysis;
    std::shared_ptr<ScratchFile> stream;  // the elementary stream, for the run
    // Why the track cannot be run (it could not be taken out or is no stream of its format).
    QString error;
    // The scratch folder took no file: another folder may.
    bool scratchRefused = false;

    bool ok() const { return error.isEmpty() && extraction.ok() && analysis.recognised(); }
    bool aborted() const
    {
        return extraction.outcome == ExtractedTrack::Outcome::Aborted || analysis.outcome == Analysis::Outcome::Aborted;
    }
};

// Takes the track out into a scratch file in `scratchFolder` and analyses it. `control` stops it
// and hears its progress (the taking out to 90, the analysis after).
PreparedTrack prepareTrack(const QString& container, const ContainerInfo& info, const ContainerTrack& track,
                           const QString& scratchFolder, const AnalysisControl& control = {});

// Where a run's start delay came from, as the log says it.
enum class DelaySource { Option, Container };

// The track's delay as a start delay: rounded to the millisecond, and none when it is unknown or
// beyond the longest start delay the settings take.
std::optional<int> takenDelay(const ContainerTrack& track);

// The log's block about the container and the track, before its input block.
QString trackLogPreface(const PreparedTrack& prepared, int startDelayMs, DelaySource source);

// Runs the prepared track: paths.input is the container, paths.output the stream to write or,
// with `remux`, the new container (of its extension's kind) the fixed track goes into with every
// other stream copied; paths.log the log. The log gets the container's block first and, after a
// remux, what was written and lost.
RunResult runTrack(const PreparedTrack& prepared, const RunPaths& paths, bool remux, const Target& target,
                   CrcMode crcMode, int startDelayMs, DelaySource source, const std::atomic<bool>& abortFlag,
                   const ProgressReport& progress = {});
