// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <vector>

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

// The progress line on standard error, drawn over what it showed before; and cleared. It is never
// held back by a capture, and the lines an input releases clear it first.
void printProgress(const QByteArray& line);
void clearProgress();

// The lines of one input, held back while it runs beside others and printed together when it
// ends. While a capture is open on a thread, that thread's printOut and printErr go into it.
class LineCapture {
public:
    LineCapture();
    ~LineCapture();
    LineCapture(const LineCapture&) = delete;
    LineCapture& operator=(const LineCapture&) = delete;
    // Writes what was held back, in its order, to standard output and standard error.
    void release();

private:
    struct Piece {
        bool toError;
        QByteArray bytes;
    };
    std::vector<Piece> pieces;
    LineCapture* outer;
    friend bool printOut(const QByteArray& bytes);
    friend void printErr(const QByteArray& bytes);
};

// Closes standard output (which reports what the file system could not write back) and returns
// the error number of the first failure of standard output, or 0.
int closeStandardOutput();
