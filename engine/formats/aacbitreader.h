// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <cstring>

// The bit reader of the AAC syntax walk, made for its hot loop: the stream's next bits wait at the
// top of a 64-bit cache, most significant first, refilled with whole bytes from one eight-byte
// load. Past the end it reads zero bits without touching a byte there; position() then runs past
// 8 * bytes, which is how a walk learns it ran over.
class AacBitReader {
public:
    AacBitReader(const quint8* bytes, int byteCount) : data(bytes), size(byteCount > 0 ? byteCount : 0) {}

    // Bits read since the first, the top bit of byte 0.
    int position() const { return next * 8 - valid; }
    bool pastEnd() const { return position() > size * 8; }

    // The next bits at the top of the word; after ensure(n), at least n of them are the stream's.
    quint64 window() const { return cache; }
    void ensure(int n)
    {
        if (valid < n) refill();
    }
    // Moves past n bits that ensure() or refill() made ready.
    void consume(int n)
    {
        cache <<= n;
        valid -= n;
    }

    // The n-bit field (1 <= n <= 32) at the position; moves past it.
    quint32 read(int n)
    {
        ensure(n);
        const auto value = static_cast<quint32>(cache >> (64 - n));
        consume(n);
        return value;
    }
    bool readBit() { return read(1) != 0; }
    // The n-bit field (1 <= n <= 32) that a refill made ready.
    quint32 take(int n)
    {
        const auto value = static_cast<quint32>(cache >> (64 - n));
        consume(n);
        return value;
    }

    // Moves past n >= 0 bits, any number of them.
    void skip(int n)
    {
        if (n <= valid) {
            consume(n);
            return;
        }
        const int target = position() + n;
        next = target / 8;
        cache = 0;
        valid = 0;
        refill();
        consume(target % 8);
    }
    // byte_alignment(): to the next multiple of 8 bits from the first bit.
    void alignToByte() { skip((8 - position() % 8) % 8); }

    // Fills the cache to at least 56 bits, without a branch while whole words remain. Near the end
    // the last eight bytes are loaded shifted, the bytes past them reading as zeros.
    void refill()
    {
        quint64 word = 0;
        if (next + 8 <= size) {
            std::memcpy(&word, data + next, sizeof word);
            word = qFromBigEndian(word);
        } else if (size >= 8) {
            const int gone = next - (size - 8);
            if (gone < 8) {
                std::memcpy(&word, data + size - 8, sizeof word);
                word = qFromBigEndian(word) << (8 * gone);
            }
        } else {
            for (int i = 0; i < 8 && next + i < size; ++i) word |= quint64{data[next + i]} << (56 - 8 * i);
        }
        // The bits below the whole bytes taken are the stream's own: the next refill puts the
        // same bits there again.
        cache |= word >> valid;
        next += (63 - valid) >> 3;
        valid |= 56;
    }

private:
    const quint8* data;
    int size;
    int next = 0;   // the byte that the cache takes next
    int valid = 0;  // bits at the top of the cache that are the stream's next, at most 63
    quint64 cache = 0;
};
