// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <atomic>

#include "bytes/byteio.h"

// The first `size` bytes of a source that another process may change while it is read (a file
// being written or cut): reads stop at `size` however far the source has grown, and a source that
// ends before it fails the read that finds its end (ENODATA) and remembers it. So a run over a
// file reads what its analysis read, and can tell a file that was cut short from one that ended
// where it should.
class FixedSizeSource : public ByteSource {
public:
    FixedSizeSource(ByteSource& source, qint64 size);
    qint64 readAt(quint8* to, qint64 n, qint64 offset) override;
    qint64 size() const override { return fixedSize; }
    int descriptor() const override { return inner.descriptor(); }
    // Whether a read found the source ending before `size`.
    bool endedEarly() const { return cutShort.load(); }

private:
    ByteSource& inner;
    const qint64 fixedSize;
    std::atomic<bool> cutShort{false};
};
