// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "containerfile.h"
#include "delaychoice.h"
#include "inputoutcome.h"
#include "values/crcmode.h"
#include "values/runresult.h"
#include "values/streaminfo.h"
#include "values/target.h"

// What the command line tells about one input, as values: the text summary and the JSON object
// are two renderings of it.

// One run over a stream: the input's own, or one track of a container.
struct StreamRunReport {
    std::optional<int> track;  // a container's track number
    StreamInfo info;
    DelayChoice delay;
    int endDelayMs = 0;
    Target target;
    std::optional<CrcMode> crcMode;  // the mode the run handled bad CRC words in
    std::optional<RunResult> run;    // empty when the processor was not reached
};

struct InputReport {
    QString input;
    ExitCode code = finishedOk;
    // Why the input failed: set for every input that did not finish OK, as said on stderr.
    QString error;
    bool info = false;                       // --info: analysed only
    bool recognised = false;                 // a stream or a container Halvora reads
    std::optional<ContainerInfo> container;  // a container that was opened
    // A stream file that was recognised: one entry (its analysis, delay and target; its run when
    // one was made). A container: one entry for each track that was run.
    std::vector<StreamRunReport> runs;
};

// Input frames the target leaves out: before its start (a negative delay, a cut) and after its end.
inline qint64 framesOutsideTarget(const StreamInfo& info, const Target& target)
{
    const qint64 first = target.startFrame > 0 ? target.startFrame : 0;
    const qint64 last = target.endFrame < info.totalFrames - 1 ? target.endFrame : info.totalFrames - 1;
    const qint64 kept = writesNothing(target) || last < first ? 0 : last - first + 1;
    return info.totalFrames > kept ? info.totalFrames - kept : 0;
}

// The report of an input that has only its name yet.
inline InputReport inputReportOf(const QString& input)
{
    InputReport report;
    report.input = input;
    return report;
}
