// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "containerfile.h"

class QComboBox;

// The window's chooser of a container's audio tracks, and its texts.

// Fills `chooser` with one entry per audio track (its line as --info gives it), the ones Halvora
// cannot fix disabled with their reason as tooltip, and chooses the first it can fix.
void listTracks(QComboBox& chooser, const ContainerInfo& info);
// The track of the chooser's current entry, or nullptr.
const ContainerTrack* chosenTrack(const QComboBox& chooser, const ContainerInfo& info);
// Why a container offers nothing to fix: "the container holds no track Halvora reads: video
// h264, audio opus".
QString noTrackToFixReason(const ContainerInfo& info);
// What the status says of the start delay of a track's run, which is `startDelay`.
QString trackDelayNote(const ContainerTrack& track, int startDelay);
