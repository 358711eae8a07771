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
