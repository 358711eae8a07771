// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// Where a Matroska file's Segment ends by its size field (RFC 9559 the EBML header, then the
// Segment element): a file that ends before it is cut short, which the demuxer takes for the
// end of the file.
// `head`: the file's first bytes. Nothing when there is no Segment of a known size.
std::optional<qint64> matroskaSegmentEnd(const QByteArray& head);
