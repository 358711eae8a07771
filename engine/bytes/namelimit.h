// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// The limits the system puts on a file it is asked to create: the length of its file name, which
// the file system of its folder sets (NAME_MAX, 255 bytes on most), and the length of the whole
// path, which the kernel sets (PATH_MAX, 4096 bytes with the closing zero). Both are counted in
// the bytes the system is given, not in characters.
struct NameLimit {
    enum class Passed { None, FileName, WholePath };
    Passed passed = Passed::None;
    qint64 bytes = 0;  // the length of the name (or path) that passed its limit
    qint64 limit = 0;  // the most it may have
    bool fits() const { return passed == Passed::None; }
};

// Whether a file could be created at `path`, as far as the length of its names goes: the first
// limit it passes, else None.
NameLimit nameLimitFor(const QString& path);
