// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <set>

// Files and folders by the bytes of their names, as the system has them: for tests of names that
// are not UTF-8, where a QString path would not reach the file.
namespace rawfiles {

// The names in a folder, hidden ones included ("." and ".." left out); none when it cannot be read.
std::set<QByteArray> listing(const QByteArray& folder);
// The bytes of a file; none when it cannot be read.
QByteArray readBytes(const QByteArray& path);
// Writes a file anew; false when it could not be written whole.
bool writeBytes(const QByteArray& path, const QByteArray& bytes);

}  // namespace rawfiles
