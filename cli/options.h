// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "values/crcmode.h"

// The command line of halvora-cli, parsed and checked.
struct CliOptions {
    QStringList inputs;
    QString output;                 // empty: suggested beside the input; "-" is given as /dev/stdout
    QString outputDir;              // -O: outputs and logs go there, named as beside the input
    int jobs = 1;                   // inputs run side by side
    std::optional<int> startDelay;  // empty: read from the input's file name
    int endDelay = 0;
    bool originalLength = false;
    bool cut = false;
    int cutStart = 0;                // ms
    int cutEnd = 0;                  // ms, 0 = to the end
    std::optional<CrcMode> crcMode;  // empty: the default for the input
    QString log;                     // empty: beside the input
    bool info = false;
    bool json = false;
    bool quiet = false;
    // Containers: the track to fix (empty: the first audio track Halvora can fix), or every one.
    std::optional<int> track;
    bool allTracks = false;
    QString remux;  // a new container to write with the fixed track; empty: the stream alone
};

// Parses argv. Returns the exit code to leave with when the program should stop here (help and
// version: 0; bad usage: 2, after a message on stderr), else nothing.
std::optional<int> parseOptions(int argc, char** argv, CliOptions& options);

// A file's name in the output folder (-O), else the path as it stands.
QString inOutputDir(const CliOptions& options, const QString& path);
