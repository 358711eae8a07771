// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The first bytes of a regular file, read through a descriptor of our own (the name is never
// taken for anything but a file); none when it cannot be read or is no regular file.
QByteArray fileHead(const QString& path, int bytes);
