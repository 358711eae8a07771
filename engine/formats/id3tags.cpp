// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/id3tags.h"

#include <algorithm>

#include "bytes/streams.h"

namespace {

constexpr int id3v2HeaderBytes = 10;
constexpr int id3v1Bytes = 128;
// APEv2 footer: "APETAGEX", version, the size of the items and the footer, the item count, the
// flags (bit 31: a header of the same 32 bytes comes before the items), 8 reserved bytes; the
// numbers little-endian.
constexpr int apeFooterBytes = 32;

qint64 littleEndian32(const quint8* p)
{
    return qint64(p[0]) | (qint64(p[1]) << 8) | (qint64(p[2]) << 16) | (qint64(p[3]) << 24);
}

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

    const qint64 apeEnd = fileSize - tags.trailing;
    quint8 f[apeFooterBytes] = {};
    if (apeEnd - tags.leading >= apeFooterBytes) {
        input.seek(apeEnd - apeFooterBytes);
        if (input.read(f, sizeof f) == sizeof f && std::equal(f, f + 8, "APETAGEX")) {
            const qint64 total = littleEndian32(f + 12) + ((f[23] & 0x80) ? apeFooterBytes : 0);
            if (total >= apeFooterBytes && total <= apeEnd - tags.leading) {
                tags.ape = total;
                tags.trailing += total;
            }
        }
    }
    return tags;
}
