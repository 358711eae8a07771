// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "values/streaminfo.h"
#include "values/target.h"

// The texts a user reads about a stream, shared by the window and the command line: the blocks
// of the information panel and the header blocks of the processing log. Every line ends with a
// line feed.

// "====== INPUT FILE INFO" block: the frame form, or the short form for an unknown stream.
QString inputPanelText(const StreamInfo& info);
// "====== TARGET FILE INFO" block.
QString targetPanelText(const StreamInfo& info, const Target& target);
// "[Input info]" and "[Target info]" blocks of the log; WAV streams have keys of their own.
QString logInputInfo(const StreamInfo& info);
QString logTargetInfo(const StreamInfo& info, const Target& target);
