// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <vector>

#include "containerfile.h"
#include "remux.h"
#include "trackextract.h"

class ByteSink;

// The container functions that need FFmpeg's libraries live in a module of their own
// (halvora-libav.so), loaded the first time a container is opened, so that a program that reads
// only plain streams never loads those libraries and their many dependencies. The module takes
// the engine from the program that loads it: the engine's process-wide state (the outputs not yet
// complete, the signal handlers) exists once.

// What the module hands the program: its functions, behind the names the front ends call
// (containerfile.h, trackextract.h, remux.h).
struct LibavFunctions {
    // The table's size and the version the module was built for: a module of another build is
    // refused rather than called.
    size_t size = 0;
    const char* version = nullptr;
    bool (*isContainer)(const QString& path) = nullptr;  // after mayBeContainer
    ContainerOpening (*openContainer)(const QString& path) = nullptr;
    ExtractedTrack (*extractTrack)(const QString& path, const ContainerTrack& track, ByteSink& sink,
                                   const std::atomic<bool>& abortFlag,
                                   const std::function<void(qint32)>& progress) = nullptr;
    QString (*remuxRefusal)(const QString& input, int trackIndex, const QString& output) = nullptr;
    RemuxResult (*remuxContainer)(const QString& input, const std::vector<FixedTrack>& fixed, const QString& output,
                                  const std::atomic<bool>& abortFlag,
                                  const std::function<void(qint32)>& progress) = nullptr;
};

// The module's one exported function.
extern "C" __attribute__((visibility("default"))) const LibavFunctions* halvoraLibavFunctions();
inline constexpr const char* libavEntryName = "halvoraLibavFunctions";

// The module's functions, loaded on the first call (from any thread, once); nullptr when the
// module is missing or cannot be loaded. It is looked for only beside the program, in
// ../lib/halvora of the folder the program's file lies in, never where the environment or the
// current folder point.
const LibavFunctions* libavFunctions();
// Why there are none, in words for an input's error.
QString libavMissing();
