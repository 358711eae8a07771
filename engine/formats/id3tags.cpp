#include "id3tags.h"

#include <algorithm>

#include "../streams.h"

namespace {

constexpr int id3v2HeaderBytes = 10;
constexpr int id3v1Bytes = 128;

}  // namespace

Id3Tags findId3Tags(InputStream& input)
{
    Id3Tags tags;
    const qint64 fileSize = input.size();
    quint8 h[id3v2HeaderBytes] = {};
    input.seek(0);
    if (input.read(h, sizeof h) == sizeof h && h[0] == 'I' && h[1] == 'D' && h[2] == '3' && h[3] != 0xFF &&
        h[4] != 0xFF && (h[6] | h[7] | h[8] | h[9]) < 0x80) {
        // ID3v2: major version, revision, flags (0x10: a footer follows the tag), sync-safe size.
        const qint64 size = (qint64(h[6]) << 21) | (qint64(h[7]) << 14) | (qint64(h[8]) << 7) | qint64(h[9]);
        const qint64 footer = (h[5] & 0x10) ? id3v2HeaderBytes : 0;
        const qint64 total = id3v2HeaderBytes + size + footer;
        if (total <= fileSize) tags.leading = total;
    }
    quint8 t[3] = {};
    if (fileSize - tags.leading >= id3v1Bytes) input.seek(fileSize - id3v1Bytes);
    if (fileSize - tags.leading >= id3v1Bytes && input.read(t, sizeof t) == sizeof t && t[0] == 'T' && t[1] == 'A' &&
        t[2] == 'G')
        tags.trailing = id3v1Bytes;
    return tags;
}
