// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

class InputStream;

// The tags MP3 files carry around their frames: an ID3v2 tag in front ("ID3", version, flags,
// a 28-bit sync-safe size), an ID3v1 tag of 128 bytes at the end ("TAG") and an APEv2 tag before
// it (or last). Frames lie between.
struct Id3Tags {
    qint64 leading = 0;   // bytes of the ID3v2 tag at the start, 0 for none
    qint64 trailing = 0;  // bytes of the APEv2 and ID3v1 tags at the end, 0 for none
    qint64 ape = 0;       // of which the APEv2 tag's
    qint64 id3v1() const { return trailing - ape; }
};

// Looks for both tags in an open file; the position is left undefined. A tag whose size runs past
// the file is no tag.
Id3Tags findId3Tags(InputStream& input);
