// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

// CRC-16 with the generator x^16 + x^15 + x^2 + 1 (0x8005), most significant bit first, no
// reflection and no final exclusive-or: the CRC of ATSC A/52 and ISO/IEC 11172-3. With start
// value 0 it is the catalogue's CRC-16/UMTS (check value 0xFEE8).

inline constexpr quint16 crcPolynomial = 0x8005;
// x^-1 modulo the generator: x * 0xC002 reduces to 1.
inline constexpr quint16 crcInverseX = 0xC002;

using CrcTable = std::array<quint16, 256>;

// The byte-at-a-time table: entry i is the register after shifting i << 8 through eight steps.
constexpr CrcTable makeCrcTable()
{
    CrcTable table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i << 8;
        for (int bit = 0; bit < 8; ++bit) v = (v & 0x8000) ? ((v << 1) ^ crcPolynomial) & 0xFFFF : v << 1;
        table[i] = static_cast<quint16>(v);
    }
    return table;
}
inline constexpr CrcTable crcTable = makeCrcTable();

// Returns the register after feeding `length` bytes to it; a length of 0 returns `start`.
quint16 crc16(quint16 start, const quint8* data, std::size_t length);

// The same generator with the bits reflected (each byte least significant bit first, the register
// shifting right), as CRC-16/ARC computes it with start value 0 (check value 0xBB3D): the CRC of
// the LAME tag. Returns the register after `length` more bytes.
inline constexpr quint16 crcPolynomialReflected = 0xA001;
quint16 crc16Reflected(quint16 start, const quint8* data, std::size_t length);

// Returns the register after feeding it `bits` bits of `data` from bit `startBit` on (bit 0 is the
// top bit of data[0]); reads only the bytes those bits lie in.
quint16 crc16Bits(quint16 start, const quint8* data, int startBit, int bits);
// Returns the register after feeding it `bits` zero bits.
quint16 crc16ZeroBits(quint16 start, int bits);

// Product of two polynomials of degree below 16, reduced modulo the generator.
quint16 mulmod(quint16 a, quint16 b);
// x^-n modulo the generator.
quint16 powInverseX(quint32 n);

// The words an AC3 syncframe of `words` 16-bit words must carry: crc1 (bytes 2-3) makes the CRC
// of bytes 2 .. 2*frameSize58-1 zero, crc2 (the last two bytes) that of the rest of the frame.
int ac3FrameSize58(int words);
quint16 calc1(const quint8* frame, int words);
quint16 calc2(const quint8* frame, int words);
