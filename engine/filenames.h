#pragma once

#include <QString>

// The names the front ends derive from the input's path.

// The input path up to its last dot, then "_log.txt".
QString defaultLogPath(const QString& inputPath);
// The input path up to its last dot, then "_fixed." and the input's extension as it stands.
QString suggestedOutputPath(const QString& inputPath);
// The start delay written in a file name: in the lower-cased name, the text from the second
// character after "delay" up to the next "ms" (or the end). Empty when there is no "delay".
// The text is not checked; it may be no number at all.
QString delayTextFromFileName(const QString& path);
// That text read as the start delay edit reads it: a whole number, else 0.
int delayFromFileName(const QString& path);
