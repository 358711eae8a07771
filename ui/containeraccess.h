// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

#include "containerfile.h"
#include "run/analysiscache.h"
#include "trackrun.h"

// The container layer as the window uses it: one function for each step, the real ones by
// default. Each is called on a worker thread and gets copies of everything it reads; tests put in
// their own to hand the window a container of their making.
struct ContainerAccess {
    std::function<bool(const QString& path)> isContainer = isContainerFile;
    std::function<ContainerOpening(const QString& path)> open = openContainer;
    std::function<PreparedTrack(const QString& container, const ContainerInfo& info, const ContainerTrack& track,
                                const QString& scratchFolder, const AnalysisControl& control)>
        prepare = prepareTrack;
    std::function<RunResult(const PreparedTrack& prepared, const RunPaths& paths, bool remux, const Target& target,
                            CrcMode crcMode, int startDelayMs, DelaySource source, const std::atomic<bool>& abortFlag,
                            const ProgressReport& progress)>
        run = runTrack;
};

// A container as it was when it was opened: the file's identity then, and its tracks or why
// there are none.
struct OpenedContainer {
    InputIdentity identity;
    ContainerOpening opening;
};

// Takes the track out and analyses it, in the first of `folders` that takes a file: a folder
// that cannot is passed over for the next.
PreparedTrack prepareInFirstFolder(const ContainerAccess& access, const QString& container, const ContainerInfo& info,
                                   const ContainerTrack& track, const QStringList& folders,
                                   const AnalysisControl& control);
