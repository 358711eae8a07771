#pragma once

#include <QString>

#include "streaminfo.h"

// The texts a user reads about a stream, shared by the window and the command line: the blocks
// of the information panel and the header blocks of the processing log. Every line ends with a
// line feed.

// "====== INPUT FILE INFO" block: the frame form, or the short form for an unknown stream.
QString inputPanelText(const StreamInfo& info);
// "====== TARGET FILE INFO" block.
QString targetPanelText(const StreamInfo& info);
// "[Input info]" and "[Target info]" blocks of the log; the input's extension picks the keys.
QString logInputInfo(const StreamInfo& info, const QString& extension);
QString logTargetInfo(const StreamInfo& info, const QString& extension);
