// SPDX-License-Identifier: GPL-3.0-or-later
// The track list of a container as the front ends see it, and the first look at a file's head
// that tells a plain stream from a possible container without FFmpeg's libraries.

#include "containerfile.h"

#include <algorithm>
#include <cstring>

#include "filehead.h"
#include "libavmodule.h"

const ContainerTrack* ContainerInfo::track(int index) const
{
    for (const ContainerTrack& t : tracks)
        if (t.index == index) return &t;
    return nullptr;
}

const ContainerTrack* ContainerInfo::firstFixable() const
{
    for (const ContainerTrack& t : tracks)
        if (t.kind == ContainerTrack::Kind::Audio && t.fixable()) return &t;
    return nullptr;
}

bool mayBeContainer(const QByteArray& head)
{
    const auto* b = reinterpret_cast<const quint8*>(head.constData());
    const qsizetype n = head.size();
    if (n >= 4 && b[0] == 0x1A && b[1] == 0x45 && b[2] == 0xDF && b[3] == 0xA3) return true;
    if (n >= 8) {
        static constexpr const char* boxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"};
        for (const char* box : boxes)
            if (std::memcmp(b + 4, box, 4) == 0) return true;
    }
    for (const qsizetype stride : {qsizetype(188), qsizetype(192)})
        for (qsizetype at = 0; at < stride + 4 && at + 2 * stride < n; ++at)
            if (b[at] == 0x47 && b[at + stride] == 0x47 && b[at + 2 * stride] == 0x47) return true;
    constexpr qsizetype packSearch = 1 << 16;
    for (qsizetype at = 0; at + 4 <= std::min(n, packSearch); ++at)
        if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == 0xBA) return true;
    return false;
}

bool isContainerFile(const QString& path)
{
    // A plain stream is told by its first bytes alone, without loading FFmpeg's libraries.
    if (!mayBeContainer(fileHead(path, 1 << 16))) return false;
    // Without them, a file that may be a container is taken for one, so that opening it says
    // what is missing.
    const LibavFunctions* libav = libavFunctions();
    return !libav || libav->isContainer(path);
}

ContainerOpening openContainer(const QString& path)
{
    const LibavFunctions* libav = libavFunctions();
    if (!libav) return {std::nullopt, libavMissing()};
    return libav->openContainer(path);
}
