// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class InputStream;

// What the start of a file that holds no stream of the format it is named after looks like, in
// words for the refusal ("it looks like an MP4 file"); empty when it looks like nothing known.
// Reads the first bytes of the input and leaves its position anywhere.
QString lookAlike(InputStream& input);

// What the start of a file is by its signature: a container, audio Halvora does not read, or
// one of Halvora's formats, in words ("FLAC audio"); None with no words when nothing known.
enum class LookAlikeKind { None, Container, OtherAudio, HalvoraFormat };
struct LookAlikeContent {
    LookAlikeKind kind = LookAlikeKind::None;
    QString words;
};
// Reads the first bytes of the input and leaves its position anywhere.
LookAlikeContent lookAlikeContent(InputStream& input);

// What Halvora reads, closing the reasons of content it does not: the formats, and their tracks
// inside containers, chosen with `trackHint` (the words after it).
QString formatsRead();
inline constexpr const char* trackHint = " (use --track)";

// What the start of a container that its demuxer could not open looks like ("a Matroska file"),
// for "it looks like a Matroska file, but it cannot be read: ..."; empty when it is none known.
QString containerKind(const QByteArray& head);
