// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "values/streaminfo.h"

// A stream's channels as ffprobe tells them: the count, and the layout's name ("stereo",
// "5.1(side)", ...), empty where the stream does not say which channels it carries.
struct ChannelLayout {
    int channels = 0;
    QString name;
};
ChannelLayout channelLayoutOf(const StreamInfo& info);
