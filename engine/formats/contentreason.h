// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class InputStream;
struct StreamFormat;

// Why a file taken for `namedAs` (nullptr: an extension Halvora does not read) holds no stream of
// it, by its content, with what to do: "it is an E-AC3 stream: name it .eac3", or "it looks like
// FLAC audio, which Halvora does not read; Halvora reads ...". Empty when the content is nothing
// known, or looks like the named format itself (whose analysis has its own reason). Another of
// Halvora's formats is told by its own analysis over the file's first part. Leaves the input's
// position anywhere.
QString contentReason(InputStream& input, const StreamFormat* namedAs);
