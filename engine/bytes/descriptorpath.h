// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The descriptor of this process that a path names when it leads, through symbolic links, into
// the process's own descriptor folder (/dev/stdout, /dev/stderr, /dev/fd/3, /proc/self/fd/1);
// else -1. Such a path means the file already open there, wherever it leads: a pipe, a terminal
// or a file the shell opened.
int descriptorNamedBy(const QString& path);
