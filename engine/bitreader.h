#pragma once

#include <QtGlobal>

// Reads the n-bit field (n <= 32) that starts at bit `position` of a buffer, most significant bit
// first (bit 0 is the top bit of byte 0), and moves `position` past it. Bytes position/8 to
// (position+n)/8 are read, the last even when the field ends on a byte boundary: buffers keep
// slack behind their data for that.
inline quint32 readBitsAt(const quint8* buffer, quint32& position, int n)
{
    const quint32 p = position;
    const quint32 e = p + static_cast<quint32>(n);
    position = e;
    quint64 window = 0;
    for (quint32 i = p / 8; i <= e / 8; ++i) window = (window << 8) | buffer[i];
    const quint64 mask = n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1);
    return static_cast<quint32>((window >> (8 - e % 8)) & mask);
}
