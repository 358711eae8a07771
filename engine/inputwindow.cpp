/*
 * Presents part of an open file as a stdio stream of its own: fopencookie routes reads and seeks
 * to readSpan() and seekSpan(), which work on a position kept in the span, relative to its start.
 */
#include "inputwindow.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t windowBufferSize = 1 << 20;

ssize_t readSpan(void* cookie, char* to, size_t size)
{
    auto* span = static_cast<InputWindow::Span*>(cookie);
    const qint64 left = span->end - span->start - span->position;
    // A position at or past the end leaves nothing and reads as end of file; with 50 bytes left, a
    // larger request is cut to 50.
    const auto n = static_cast<size_t>(std::max<qint64>(0, std::min<qint64>(left, static_cast<qint64>(size))));
    if (n == 0) return 0;
    ssize_t got;
    if (span->fd >= 0) {
        // pread leaves the descriptor's own file position alone.
        got = pread(span->fd, to, n, span->start + span->position);
    } else {
        fseeko(span->input, span->start + span->position, SEEK_SET);
        got = static_cast<ssize_t>(std::fread(to, 1, n, span->input));
    }
    if (got > 0) span->position += got;
    return got;
}

int seekSpan(void* cookie, off64_t* offset, int whence)
{
    auto* span = static_cast<InputWindow::Span*>(cookie);
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? span->position : span->end - span->start;
    const qint64 target = base + *offset;
    if (target < 0) return -1;
    span->position = target;
    *offset = target;
    return 0;
}

}  // namespace

InputWindow::InputWindow(FILE* input, qint64 start, qint64 end)
    : span{input, fileno(input), start, std::max(start, end), 0}, buffer(new char[windowBufferSize])
{
    cookie_io_functions_t functions{};
    functions.read = readSpan;
    functions.seek = seekSpan;
    // The stream keeps a pointer to `span`, so this object has to stay at one address.
    window = fopencookie(&span, "rb", functions);
    if (window) std::setvbuf(window, buffer.get(), _IOFBF, windowBufferSize);
}

InputWindow::~InputWindow()
{
    if (window) std::fclose(window);
}
