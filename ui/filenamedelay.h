#pragma once

#include <QString>

#include <optional>

// The start delay a file name asks for ("Movie DELAY -24ms.ac3" asks for -24), in whole ms, a
// fraction rounded to the nearest. None when the name has no delay, when the text after "delay"
// is no number, or when it lies beyond +-99999999 ms.
std::optional<int> fileNameDelay(const QString& path);
