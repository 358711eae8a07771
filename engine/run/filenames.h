// SPDX-License-Identifier: GPL-3.0-or-later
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

// The delay a file name asks for, checked against the longest delay the settings take.
struct FileNameDelay {
    QString text;         // as delayTextFromFileName gives it
    bool number = false;  // the text is a decimal number
    qint64 value = 0;     // that number to the nearest millisecond
    // Whether the delay is taken: a number within the longest setting either way.
    bool taken() const;
    // A number beyond the longest setting: not taken, and worth telling the user.
    bool outOfRange() const { return number && !taken(); }
};
FileNameDelay fileNameDelay(const QString& path);
// The delay in the file name when it is taken, else 0.
int delayFromFileName(const QString& path);
