// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "options.h"

// The start delay a run of a stream file uses, and where it came from.
struct DelayChoice {
    enum class Source { Option, FileName, Container, None };
    int startMs = 0;
    Source source = Source::None;
    // What the user should know about the name's delay text (read as something else than it may
    // say, not read, or not taken); empty when there is nothing to say.
    QString warning;
};

// The key word for a source, as the JSON report names it: "option", "fileName", "container",
// "none".
QString delaySourceKey(DelayChoice::Source source);
// The source in words for the summary: "as given with -s", "from the file name", ...
QString delaySourceText(DelayChoice::Source source);

// Whether the name is one Halvora gives its outputs: "_fixed" right before the extension.
bool isFixedName(const QString& path);

// The start delay for a stream file: -s, else the delay in its file name. A name whose delay text
// is no number, lies out of range or belongs to a file Halvora wrote gives 0 and a warning.
DelayChoice streamDelayChoice(const CliOptions& options, const QString& input);
