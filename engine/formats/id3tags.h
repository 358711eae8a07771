#pragma once

#include <QtGlobal>

class InputStream;

// The tags MP3 files carry around their frames: an ID3v2 tag in front ("ID3", version, flags,
// a 28-bit sync-safe size) and an ID3v1 tag of 128 bytes at the end ("TAG"). Frames lie between.
struct Id3Tags {
    qint64 leading = 0;   // bytes of the ID3v2 tag at the start, 0 for none
    qint64 trailing = 0;  // 128 for an ID3v1 tag at the end, else 0
};

// Looks for both tags in an open file; the position is left undefined. A tag whose size runs past
// the file is no tag.
Id3Tags findId3Tags(InputStream& input);
