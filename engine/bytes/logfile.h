// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Opens a log to be written afresh without following a symbolic link at its path: a link there
// is refused (ELOOP), unless it leads to a device or a pipe (/dev/stderr), which is opened as it
// is. A descriptor of the process (/dev/stderr) is written through a copy of it. A file of another
// user in a sticky folder is not written over (EACCES; stickyOverwriteRefusal() says why). Returns
// the descriptor, or -1 with errno set.
int openLogFile(const QString& path);

// Whether a failure to create a file says that its folder takes no files (read-only, not ours),
// rather than something about the file itself.
bool folderTakesNoFiles(int errorNumber);
