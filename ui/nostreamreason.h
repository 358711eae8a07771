// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "run/processingrun.h"

// Why the file at `path` cannot be processed, for the user, after an analysis that found no
// stream; `problem` is the analyser's own reason, when it gave one.
QString noStreamReason(const QString& path, Analysis::Outcome outcome, const QString& problem);

// Why a file whose content is a container cannot be processed, after its demuxer failed with
// `error` (the container layer's words).
QString unreadableContainerReason(const QString& error);
