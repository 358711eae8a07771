#include "crc.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HALVORA_CLMUL 1
#endif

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

quint16 crc16Sliced(quint16 start, const quint8* data, std::size_t length)
{
    unsigned v = start;
    const auto& t = sliceTables;
    while (length >= 8) {
        v = t[7][data[0] ^ (v >> 8)] ^ t[6][data[1] ^ (v & 0xFF)] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
            t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        length -= 8;
    }
    while (length--) v = ((v << 8) ^ crcTable[*data++ ^ (v >> 8)]) & 0xFFFF;
    return static_cast<quint16>(v);
}

#ifdef HALVORA_CLMUL
// Folding with carry-less multiplication. A message M of L bytes, read as a polynomial with the
// first bit highest, has the CRC M * x^16 mod P. Keeping a 128-bit value X with
// M = X * x^(8 * rest) + rest (mod P), a 16-byte block D further on is absorbed as
// X = X_hi * (x^192 mod P) + X_lo * (x^128 mod P) + D, where both products stay below 80 bits.
// Four accumulators run side by side, 64 bytes apart. What is left at the end, X as 16 bytes
// followed by the tail, has the same CRC as M and goes through the table.

// x^n mod P, the 16-bit constant of a fold over n bits.
constexpr quint64 xPowerMod(int n)
{
    quint32 r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x18005;
    }
    return r;
}

// The pair of constants that moves X forward by n bits: x^(n+64) for X_hi, x^n for X_lo.
struct FoldConstants {
    long long high, low;
};
constexpr FoldConstants foldBy(int bits)
{
    return {static_cast<long long>(xPowerMod(bits + 64)), static_cast<long long>(xPowerMod(bits))};
}
constexpr FoldConstants foldBy128 = foldBy(128), foldBy256 = foldBy(256), foldBy384 = foldBy(384),
                        foldBy512 = foldBy(512);

__attribute__((target("pclmul,ssse3"))) inline __m128i constants(const FoldConstants& k)
{
    return _mm_set_epi64x(k.high, k.low);
}

__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul,ssse3"))) inline __m128i byteReverse()
{
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Loads 16 bytes as one big-endian 128-bit number: the first byte in the top bits.
__attribute__((target("pclmul,ssse3"))) inline __m128i load(const quint8* p)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byteReverse());
}

__attribute__((target("pclmul,ssse3"))) quint16 crc16Folded(quint16 start, const quint8* data, std::size_t length)
{
    const __m128i reverse = byteReverse();
    // A start value acts as if it were XORed into the first two message bytes.
    const __m128i startBits = _mm_set_epi64x(static_cast<long long>(quint64(start) << 48), 0);

    __m128i x0 = _mm_xor_si128(load(data), startBits);
    __m128i x1 = load(data + 16);
    __m128i x2 = load(data + 32);
    __m128i x3 = load(data + 48);
    data += 64;
    length -= 64;
    const __m128i by512 = constants(foldBy512);
    while (length >= 64) {
        x0 = _mm_xor_si128(fold(x0, by512), load(data));
        x1 = _mm_xor_si128(fold(x1, by512), load(data + 16));
        x2 = _mm_xor_si128(fold(x2, by512), load(data + 32));
        x3 = _mm_xor_si128(fold(x3, by512), load(data + 48));
        data += 64;
        length -= 64;
    }
    const __m128i by128 = constants(foldBy128);
    __m128i x = _mm_xor_si128(_mm_xor_si128(fold(x0, constants(foldBy384)), fold(x1, constants(foldBy256))),
                              _mm_xor_si128(fold(x2, by128), x3));
    while (length >= 16) {
        x = _mm_xor_si128(fold(x, by128), load(data));
        data += 16;
        length -= 16;
    }
    alignas(16) quint8 rest[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), _mm_shuffle_epi8(x, reverse));
    for (std::size_t i = 0; i < length; ++i) rest[16 + i] = data[i];
    return crc16Sliced(0, rest, 16 + length);
}

const bool haveClmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
#endif

}  // namespace

quint16 crc16(quint16 start, const quint8* data, std::size_t length)
{
#ifdef HALVORA_CLMUL
    if (length >= 64 && haveClmul) return crc16Folded(start, data, length);
#endif
    return crc16Sliced(start, data, length);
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

int ac3FrameSize58(int words)
{
    return (words >> 1) + (words >> 3);
}

quint16 calc1(const quint8* frame, int words)
{
    const int size58 = ac3FrameSize58(words);
    // The CRC of the data after crc1, multiplied by x^-(bits of data): the value that, put in
    // front of the data, makes the register come out zero.
    const quint16 d = crc16(0, frame + 4, static_cast<std::size_t>(2 * size58 - 4));
    // The factor depends on the frame length only; AC3 frames have at most 1920 words.
    static const std::array<quint16, 1921> factors = [] {
        std::array<quint16, 1921> f{};
        for (int w = 0; w < 1921; ++w)
            f[w] = powInverseX(static_cast<quint32>(std::max(0, 16 * ac3FrameSize58(w) - 16)));
        return f;
    }();
    const quint16 factor =
        words >= 0 && words < 1921 ? factors[words] : powInverseX(static_cast<quint32>(16 * size58 - 16));
    return mulmod(factor, d);
}

quint16 calc2(const quint8* frame, int words)
{
    const int size58 = ac3FrameSize58(words);
    return crc16(0, frame + 2 * size58, static_cast<std::size_t>(2 * (words - size58) - 2));
}
