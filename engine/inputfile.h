#pragma once

#include <QtGlobal>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

// Small facts about an open input stream that every format's analysis and run need.

// Whether reading can give no more bytes. A read error counts as the end too, so that no scan
// waits for bytes that will never come (reading a folder, a failing disk).
inline bool atInputEnd(FILE* input)
{
    return std::feof(input) || std::ferror(input);
}

// The size of the open file as the file system reports it; 0 when it reports none.
inline qint64 openFileSize(FILE* input)
{
    struct stat st {};
    return fstat(fileno(input), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

// Slides a window of `length` bytes (at most 4) over the input from its current position until
// `isSync` accepts it, and leaves the position at the window's first byte. Returns how many bytes
// the window moved, or -1 when the input ended first.
template <typename SyncTest>
qint64 scanForSync(FILE* input, int length, SyncTest isSync)
{
    quint8 window[4] = {};
    int filled = 0;
    for (; filled < length; ++filled) {
        const int c = std::getc(input);
        if (c == EOF) return -1;
        window[filled] = static_cast<quint8>(c);
    }
    for (qint64 moved = 0;; ++moved) {
        if (isSync(window)) {
            fseeko(input, -length, SEEK_CUR);
            return moved;
        }
        const int c = std::getc(input);
        if (c == EOF) return -1;
        for (int i = 1; i < length; ++i) window[i - 1] = window[i];
        window[length - 1] = static_cast<quint8>(c);
    }
}

// A frame reader's look-ahead: bytes read past a frame to learn where it ends, kept for the next
// read instead of being sought back over, which would cost a system call per frame.
class ReadAhead {
public:
    // Reads n bytes, the kept ones first; returns how many there were.
    int read(quint8* to, int n, FILE* input)
    {
        const int fromKept = n < count ? n : count;
        std::memcpy(to, kept, static_cast<size_t>(fromKept));
        std::memmove(kept, kept + fromKept, static_cast<size_t>(count - fromKept));
        count -= fromKept;
        return fromKept + static_cast<int>(std::fread(to + fromKept, 1, static_cast<size_t>(n - fromKept), input));
    }
    // Keeps bytes just read for the next read (at most 16).
    void keep(const quint8* bytes, int n)
    {
        std::memcpy(kept, bytes, static_cast<size_t>(n));
        count = n;
    }
    // Gives the kept bytes back to the input, before anyone else moves its position.
    void putBack(FILE* input)
    {
        if (count > 0) fseeko(input, -count, SEEK_CUR);
        count = 0;
    }

private:
    quint8 kept[16] = {};
    int count = 0;
};

// Copies `length` bytes from `offset` of the input to the output (a header, a tag); returns false
// when the input ends first.
inline bool copyBytes(FILE* input, qint64 offset, qint64 length, FILE* output)
{
    if (fseeko(input, offset, SEEK_SET) != 0) return false;
    char chunk[65536];
    while (length > 0) {
        const auto want = static_cast<size_t>(length < qint64(sizeof chunk) ? length : qint64(sizeof chunk));
        const size_t got = std::fread(chunk, 1, want, input);
        if (got == 0) return false;
        std::fwrite(chunk, 1, got, output);
        length -= static_cast<qint64>(got);
    }
    return true;
}
