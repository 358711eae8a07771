// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <array>

#include "loop/framewalk.h"
#include "loop/runcontext.h"
#include "values/analysis.h"
#include "values/streaminfo.h"

class InputStream;

// The formats Halvora reads, one row each: the one place a format is registered.
struct StreamFormat {
    FormatId id;
    const char* name;
    // File extensions in lower case, without their dot; chosen by the input's extension.
    std::array<const char*, 4> extensions;  // unused places are nullptr
    // Whether the user may choose how bad CRC words are handled for an analysed stream under an
    // extension; nullptr when never.
    bool (*crcOptions)(const StreamInfo& info, const QString& extension);
    // The walk over the frames goes as far as the plan says (WAV has none).
    Analysis (*analyse)(InputStream& input, const WalkPlan& plan);
    bool (*process)(const RunContext& context);
};

using FormatTable = std::array<StreamFormat, 6>;
// Every format Halvora reads, in the table's order: for the lists that name them all.
const FormatTable& streamFormats();
// The format for an extension (without its dot, any letter case), or nullptr.
const StreamFormat* formatForExtension(const QString& extension);
const StreamFormat* formatById(FormatId id);
// The extension of a path as the front ends use it: the text after the last dot of its file name.
QString extensionOf(const QString& path);

// Whether the user may choose how bad CRC words are handled: the stream carries CRC words and its
// processor checks them by default (AC3, and Layer II under "mpa" or "mp2"), or the processor walks
// every frame's syntax (AAC).
bool crcOptionsOffered(const StreamInfo& info, const QString& extension);
// The CRC mode a run uses when the user chose none.
CrcMode defaultCrcMode(const StreamInfo& info, const QString& extension);
