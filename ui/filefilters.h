// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The filters of the file dialogs.

// Every format and container Halvora reads, then each format, the containers, then all files.
QString inputFileFilter();
// For the output of an input with `extension`: files of the input's format, then all files.
QString outputFileFilter(const QString& extension);
// Whether `extension` (without its dot, any letter case) names a container Halvora opens.
bool isContainerExtension(const QString& extension);
