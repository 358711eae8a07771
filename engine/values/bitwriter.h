// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <vector>

// Writes fields most significant bit first (bit 0 is the top bit of byte 0), the way the frame
// headers of every format here lay them out; the counterpart of BitReader.
class BitStreamWriter {
public:
    // Appends the low `bits` bits of `value` (bits <= 32).
    void put(quint32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (bitCount % 8 == 0) data.push_back(0);
            if ((value >> i) & 1) data.back() = static_cast<quint8>(data.back() | (0x80 >> (bitCount % 8)));
            ++bitCount;
        }
    }
    qint64 bitsWritten() const { return bitCount; }
    // The bytes written, the last one filled with zero bits.
    const std::vector<quint8>& bytes() const { return data; }

private:
    std::vector<quint8> data;
    qint64 bitCount = 0;
};
