#pragma once

#include <QString>

#include <atomic>
#include <cstdio>

#include "streamengine.h"

// The formats Halvora reads, chosen by the input's file extension (compared in lower case).
struct StreamFormat {
    int (StreamEngine::*analyse)(FILE* input, StreamInfo& info);
    bool (StreamEngine::*process)(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                                  const std::atomic<bool>& abortFlag);
};

// The format for an extension (without its dot), or nullptr when Halvora has none for it.
const StreamFormat* formatForExtension(const QString& extension);
// The extension of a path as the front ends use it: the text after the last dot of its file name.
QString extensionOf(const QString& path);

// Whether the user may choose how bad CRC words are handled: the stream carries CRC words and
// its processor checks them by default (AC3, and MPEG-1 Layer II under "mpa" or "mp2").
bool crcOptionsOffered(const StreamInfo& info, const QString& extension);
