// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// A file without a name, for a track taken out of its container on its way to a run: it exists
// only while it is open and is gone when it is closed, however the program ends, so that nothing
// but the run's own output and log is ever left behind.
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Creates it in `folder` (on that folder's file system, where its room is counted). False
    // with errno set.
    bool create(const QString& folder);
    int descriptor() const { return fd; }
    explicit operator bool() const { return fd >= 0; }

private:
    int fd = -1;
};
