// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "containerfile.h"

// The names of the files a track of a container is written to, beside the container: its name,
// then "_track" and the track's number, its language and title where it has them, then
// "_fixed." and the stream's extension for the stream, "_log.txt" for the log.
QString trackOutputPath(const QString& container, const ContainerTrack& track);
QString trackLogPath(const QString& container, const ContainerTrack& track);
// The extension of the elementary stream a track is written as: "ac3", "eac3", "dts", "mpa",
// "mp2", "mp3", "aac" or "wav" (Layer I as "mpa").
QString trackStreamExtension(const ContainerTrack& track);
// A text from a container (a track's language or title) made safe as part of a file name: no
// "/", no control characters, no leading dot, blanks run together, at most 60 characters.
QString safeNamePart(const QString& text);
