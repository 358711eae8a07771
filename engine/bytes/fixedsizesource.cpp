// SPDX-License-Identifier: GPL-3.0-or-later
#include "bytes/fixedsizesource.h"

#include <algorithm>
#include <cerrno>

FixedSizeSource::FixedSizeSource(ByteSource& source, qint64 size) : inner(source), fixedSize(std::max<qint64>(0, size))
{
    setReadAhead(source.readsAhead());
}

qint64 FixedSizeSource::readAt(quint8* to, qint64 n, qint64 offset)
{
    if (offset >= fixedSize) return 0;
    n = std::min(n, fixedSize - offset);
    // A file reads short at its end; a read cut short for another reason asks again for the rest.
    qint64 done = 0;
    while (done < n) {
        const qint64 got = inner.readAt(to + done, n - done, offset + done);
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    if (done == n) return done;
    cutShort = true;
    errno = ENODATA;
    return -1;
}
