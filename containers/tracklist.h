// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "containerfile.h"

// The tracks of a container in words, as --info and the window's chooser show them.

// A text from the container (a title, a language) as it may be shown on a line of its own: its
// control characters (a line break, a terminal's escape) written as \xHH, so that no title can
// make a line of the log or of --info that is not its own.
QString shownText(const QString& text);
// "audio", "video", "subtitle", "attachment" or "data".
QString trackKindName(ContainerTrack::Kind kind);
// The delay as shown: "120 ms", "-80 ms", or "unknown".
QString trackDelayText(const ContainerTrack& track);
// One line for a track: "1: audio ac3, eng, "Commentary", 6 channels, 48000 Hz, delay 120 ms".
QString trackLine(const ContainerTrack& track);
// What Halvora does with a track: "Halvora fixes it" or why not.
QString trackVerdict(const ContainerTrack& track);
// What the container holds, for one without a track Halvora reads: "video h264, audio opus".
QString containerContents(const ContainerInfo& info);
// The whole list: the container, its kind and duration, then every track with its verdict.
QString containerInfoText(const QString& path, const ContainerInfo& info);
