#include "crc.h"

namespace {

// Slicing-by-8: table k holds the register contribution of a byte followed by k zero bytes,
// so eight bytes cost eight look-ups and one dependency step instead of eight.
using SliceTables = std::array<CrcTable, 8>;

constexpr SliceTables makeSliceTables()
{
    SliceTables t{};
    t[0] = crcTable;
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            const unsigned v = t[k - 1][i];
            t[k][i] = static_cast<quint16>(((v << 8) ^ crcTable[v >> 8]) & 0xFFFF);
        }
    return t;
}
constexpr SliceTables sliceTables = makeSliceTables();

}  // namespace

quint16 crc16(quint16 start, const quint8* data, std::size_t length)
{
    unsigned v = start;
    const auto& t = sliceTables;
    while (length >= 8) {
        v = t[7][data[0] ^ (v >> 8)] ^ t[6][data[1] ^ (v & 0xFF)] ^ t[5][data[2]] ^ t[4][data[3]] ^
            t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length--) v = ((v << 8) ^ crcTable[*data++ ^ (v >> 8)]) & 0xFFFF;
    return static_cast<quint16>(v);
}

quint16 mulmod(quint16 a, quint16 b)
{
    quint32 r = 0;
    quint32 x = a;
    quint32 y = b;
    while (x != 0) {
        if (x & 1) r ^= y;
        y <<= 1;
        x >>= 1;
        if (y & 0x10000) y ^= 0x18005;
    }
    return static_cast<quint16>(r);
}

quint16 powInverseX(quint32 n)
{
    quint16 r = 1;
    quint16 base = crcInverseX;
    while (n != 0) {
        if (n & 1) r = mulmod(r, base);
        base = mulmod(base, base);
        n >>= 1;
    }
    return r;
}

int ac3FrameSize58(int words) { return (words >> 1) + (words >> 3); }

quint16 calc1(const quint8* frame, int words)
{
    const int size58 = ac3FrameSize58(words);
    // The CRC of the data after crc1, multiplied by x^-(bits of data): the value that, put in
    // front of the data, makes the register come out zero.
    const quint16 d = crc16(0, frame + 4, static_cast<std::size_t>(2 * size58 - 4));
    return mulmod(powInverseX(static_cast<quint32>(16 * size58 - 16)), d);
}

quint16 calc2(const quint8* frame, int words)
{
    const int size58 = ac3FrameSize58(words);
    return crc16(0, frame + 2 * size58, static_cast<std::size_t>(2 * (words - size58) - 2));
}
