// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// In a sticky folder (like /tmp) the folder's write permission does not let a user remove or
// rename over the files of others: the system asks who owns the file and the folder. These tell
// beforehand what it will say, so that a run is refused before it begins rather than failing at
// its end.

// Why renaming a file over `path` would be refused (an entry there that the caller may not
// replace: neither the entry nor its sticky folder is the caller's, and the caller lacks the
// privilege to replace it anyway), else an empty text. `what` names the file ("the output").
QString stickyReplaceRefusal(const QString& path, const QString& what);

// Why the file at `path`, opened to be created or written over in place, would be written into a
// file of another user left in a sticky folder that others may write to, else an empty text.
// Systems that guard such folders refuse that open even to root (Linux's protected_regular), and
// where they do not, the file's owner would read what is written; so it is refused everywhere.
QString stickyOverwriteRefusal(const QString& path);
