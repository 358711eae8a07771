#pragma once

#include <QByteArray>

// The program's own lines on standard output and standard error. Each is written whole: a signal
// that interrupts a write loses no part of it. What standard output does not take (a full disk,
// a closed pipe, a closed descriptor) is remembered, so that the program can end saying so.

// Puts a descriptor that takes nothing in the place of a closed 0, 1 or 2, before any file is
// opened: a file opened there would otherwise receive the lines meant for it. Writes to a closed
// standard output still fail, as they would have.
void keepStandardDescriptors();

// Writes the bytes to standard output; false when it did not take them all.
bool printOut(const QByteArray& bytes);
// Writes the bytes to standard error; what it does not take is lost.
void printErr(const QByteArray& bytes);

// Closes standard output (which reports what the file system could not write back) and returns
// the error number of the first failure of standard output, or 0.
int closeStandardOutput();
