// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <cstddef>

// Reads fields most significant bit first (bit 0 is the top bit of byte 0) from `size` bytes. A
// header read makes one, reads its named fields and drops it; bits past the end read as 0.
class BitReader {
public:
    BitReader(const quint8* bytes, size_t byteCount) : data(bytes), size(byteCount) {}

    // The n-bit field (n <= 32) at the current position; moves past it.
    quint32 read(int n)
    {
        quint64 window = 0;
        const size_t first = position / 8;
        const size_t last = (position + static_cast<size_t>(n)) / 8;
        for (size_t i = first; i <= last; ++i) window = (window << 8) | (i < size ? data[i] : 0u);
        const auto shift = static_cast<unsigned>(8 - (position + static_cast<size_t>(n)) % 8);
        position += static_cast<size_t>(n);
        const quint64 mask = n >= 32 ? 0xFFFFFFFFull : ((1ull << n) - 1);
        return static_cast<quint32>((window >> shift) & mask);
    }
    int readInt(int n) { return static_cast<int>(read(n)); }
    void skip(int n) { position += static_cast<size_t>(n); }
    size_t bitPosition() const { return position; }

private:
    const quint8* data;
    size_t size;
    size_t position = 0;
};
