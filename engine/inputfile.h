#pragma once

#include <QtGlobal>

#include <sys/stat.h>

#include <cstdio>

// Small facts about an open input stream that every format's analysis and run need.

// Whether reading can give no more bytes. A read error counts as the end too, so that no scan
// waits for bytes that will never come (reading a folder, a failing disk).
inline bool atInputEnd(FILE* input) { return std::feof(input) || std::ferror(input); }

// The size of the open file as the file system reports it; 0 when it reports none.
inline qint64 openFileSize(FILE* input)
{
    struct stat st {};
    return fstat(fileno(input), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
}

// Scans byte pairs from the current position for the two bytes of a sync word and leaves the
// position at the first of them. Returns false when the input ends first.
inline bool seekToSyncWord(FILE* input, int first, int second)
{
    int b0 = std::getc(input);
    int b1 = std::getc(input);
    while (!(b0 == first && b1 == second)) {
        if (b1 == EOF || atInputEnd(input)) return false;
        b0 = b1;
        b1 = std::getc(input);
    }
    fseeko(input, -2, SEEK_CUR);
    return true;
}
