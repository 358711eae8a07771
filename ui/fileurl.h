// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// A local file's URL and its path, both ways through the path's bytes: a name that is not UTF-8
// travels in a URL percent-encoded byte by byte (file:///music/bad%FF.ac3), which QUrl keeps, but
// its own toLocalFile() and fromLocalFile() read and write the name as UTF-8 and lose such bytes.

// The path of a local file's URL (a drop, a file dialog), else an empty text.
QString pathFromUrl(const QUrl& url);
// The URL of a local path (for the desktop's viewer, a dialog's folder); a relative path is
// taken from the working folder.
QUrl urlFromPath(const QString& path);
