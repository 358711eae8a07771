#pragma once

#include <QtGlobal>

#include <cstdio>
#include <memory>

// A read-only stream over the bytes [start, end) of an open input: position 0 is `start`, and
// reading ends at `end`. It lets a frame loop run over the frames of a file that holds other data
// around them (an MP3 file's tags) without reading that data as frames. The input must stay open
// while the window is used; closing the window leaves the input open.
class InputWindow {
public:
    InputWindow(FILE* input, qint64 start, qint64 end);
    ~InputWindow();
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    // The window as a stream; nullptr when it could not be made.
    FILE* stream() const { return window; }

    struct Span {
        FILE* input;
        int fd;
        qint64 start, end, position;
    };

private:
    Span span;
    FILE* window = nullptr;
    std::unique_ptr<char[]> buffer;
};
