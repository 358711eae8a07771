#pragma once

#include <QString>

// The filters of the file dialogs.

// Every format Halvora reads, then each format, then all files.
QString inputFileFilter();
// For the output of an input with `extension`: files of the input's format, then all files.
QString outputFileFilter(const QString& extension);
