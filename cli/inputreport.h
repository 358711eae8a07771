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

// The report of an input that has only its name yet.
inline InputReport inputReportOf(const QString& input)
{
    InputReport report;
    report.input = input;
    return report;
}
