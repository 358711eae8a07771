// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// File names on this system are bytes; they are text only by custom. A path is carried in a
// QString so that the rest of the program can join and split it as text, and the mapping is
// lossless both ways: valid UTF-8 reads as the characters it encodes, and each byte that is not
// part of valid UTF-8 reads as the lone low surrogate U+DC80..U+DCFF that carries it (0x80 as
// U+DC80, 0xFF as U+DCFF). No valid UTF-8 decodes to a lone surrogate, so no two names share a
// QString. Every path that enters the program from the system (its arguments, a link's target, a
// dropped URL) goes through pathFromBytes, and every path handed to the system through pathBytes.

// The path the system's bytes name.
QString pathFromBytes(const QByteArray& bytes);
// The bytes of a path made by pathFromBytes (or typed as text), for the system.
QByteArray pathBytes(const QString& path);

// A path, or a text that holds paths, as it is shown to a user (standard error, the log, JSON,
// the window's messages): each byte that is not valid UTF-8 is written as \xHH, two upper-case
// hexadecimal digits ("bad\xFF.ac3"); every other character stays as it is.
QString displayPath(const QString& pathOrText);

// The folder part of a path as it stands, without making it absolute: "a/b" gives "a", "/a"
// gives "/", "a" gives ".". A relative path stays relative, so that no folder name of the
// working directory is decoded on the way.
QString folderOf(const QString& path);

// What the system says of a path, asked with its bytes: whether anything is there (a link is
// followed), whether that is a folder, and the error (an errno value) opening it to read meets,
// 0 when none.
bool pathExists(const QString& path);
bool isFolder(const QString& path);
int readingError(const QString& path);
