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

// The module's own definitions of the functions that the program reaches through its table
// (libavmodule.h); the program's functions of the same names pass the calls on to these. See
// containerfile.h, trackextract.h and remux.h for what each does.
namespace libav {

// libavformat's probe of the file's head, for a file whose first bytes may begin a container.
bool isContainer(const QString& path);
ContainerOpening openContainer(const QString& path);
ExtractedTrack extractTrack(const QString& path, const ContainerTrack& track, ByteSink& sink,
                            const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress);
QString remuxRefusal(const QString& input, int trackIndex, const QString& output);
RemuxResult remuxContainer(const QString& input, const std::vector<FixedTrack>& fixed, const QString& output,
                           const std::atomic<bool>& abortFlag, const std::function<void(qint32)>& progress);

}  // namespace libav
