// SPDX-License-Identifier: GPL-3.0-or-later
#include "values/crc.h"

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
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) {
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

// The reflected CRC, slicing by 8 as above: the register shifts right and takes each byte's least
// significant bit first.
using ReflectedTables = std::array<CrcTable, 8>;
constexpr ReflectedTables makeReflectedTables()
{
    ReflectedTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ crcPolynomialReflected : v >> 1;
        t[0][i] = static_cast<quint16>(v);
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            const unsigned v = t[k - 1][i];
            t[k][i] = static_cast<quint16>((v >> 8) ^ t[0][v & 0xFF]);
        }
    return t;
}
constexpr ReflectedTables reflectedTables = makeReflectedTables();

quint16 crc16ReflectedSliced(quint16 start, const quint8* data, std::size_t length)
{
    const auto& t = reflectedTables;
    unsigned v = start;
    for (; length >= 8; length -= 8, data += 8) {
        v ^= data[0] | (unsigned(data[1]) << 8);
        v = t[7][v & 0xFF] ^ t[6][v >> 8] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^
            t[1][data[6]] ^ t[0][data[7]];
    }
    while (length--) v = (v >> 8) ^ t[0][(v ^ *data++) & 0xFF];
    return static_cast<quint16>(v);
}

[[maybe_unused]] quint16 reverse16(quint16 v)
{
    unsigned r = 0;
    for (int bit = 0; bit < 16; ++bit) r |= ((v >> bit) & 1u) << (15 - bit);
    return static_cast<quint16>(r);
}

#ifdef HALVORA_CLMUL
// Folding with carry-less multiplication. A message M of L bytes, read as a polynomial with the
// first bit highest, has the CRC M * x^16 mod P. Keeping a 128-bit value X with
// M = X * x^(8 * rest) + rest (mod P), a 16-byte block D further on is absorbed as
// X = X_hi * (x^192 mod P) + X_lo * (x^128 mod P) + D, where both products stay below 80 bits.
// Four accumulators run side by side, 64 bytes apart. A tail shorter than 16 bytes is absorbed
// the same way after shifting X by its length, and X * x^16 is then reduced to 16 bits by two
// more folds and a Barrett reduction.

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

// floor(x^64 / P), the Barrett constant (49 bits): its top bit is x^48, the rest comes from
// dividing the remainder x^64 - x^48 * P bit by bit.
constexpr quint64 barrettQuotient()
{
    quint64 quotient = quint64(1) << 48;
    quint64 rest = quint64(crcPolynomial) << 48;
    for (int i = 47; i >= 0; --i)
        if ((rest >> (i + 16)) & 1) {
            quotient |= quint64(1) << i;
            rest ^= quint64(0x18005) << i;
        }
    return quotient;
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

// pshufb indices that move a register's bytes by whole bytes. Loaded from offset 16 - r, those of
// shiftUp give byte i the byte i - r (zero below r), those of shiftDown the byte i + 16 - r
// (zero from r on): X * x^(8r) mod x^128, and X / x^(128 - 8r).
constexpr std::array<quint8, 32> shiftUp = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                            0x80, 0x80, 0x80, 0x80, 0x80, 0,    1,    2,    3,    4,    5,
                                            6,    7,    8,    9,    10,   11,   12,   13,   14,   15};
constexpr std::array<quint8, 32> shiftDown = {0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,
                                              11,   12,   13,   14,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                              0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

#define HALVORA_CLMUL_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

HALVORA_CLMUL_TARGET inline __m128i constants(const FoldConstants& k)
{
    return _mm_set_epi64x(k.high, k.low);
}

HALVORA_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The product of two polynomials of degree below 64.
HALVORA_CLMUL_TARGET inline __m128i multiply(quint64 a, quint64 b)
{
    return _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                _mm_cvtsi64_si128(static_cast<long long>(b)), 0x00);
}

HALVORA_CLMUL_TARGET inline quint64 lowHalf(__m128i x)
{
    return static_cast<quint64>(_mm_cvtsi128_si64(x));
}

HALVORA_CLMUL_TARGET inline quint64 highHalf(__m128i x)
{
    return static_cast<quint64>(_mm_extract_epi64(x, 1));
}

HALVORA_CLMUL_TARGET inline __m128i byteReverse()
{
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

// Each byte's bits in the opposite order, a nibble at a time through a table: what a reflected
// CRC feeds the register first comes first.
HALVORA_CLMUL_TARGET inline __m128i bitReverse(__m128i v)
{
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i lowToHigh = _mm_setr_epi8(0x00, -0x80, 0x40, -0x40, 0x20, -0x60, 0x60, -0x20, 0x10, -0x70, 0x50,
                                            -0x30, 0x30, -0x50, 0x70, -0x10);
    const __m128i highToLow =
        _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    const __m128i low = _mm_and_si128(v, nibble);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
    return _mm_or_si128(_mm_shuffle_epi8(lowToHigh, low), _mm_shuffle_epi8(highToLow, high));
}

// Loads 16 bytes as one big-endian 128-bit number: the first byte in the top bits; for a reflected
// CRC with each byte's bits reversed.
template <bool reflected>
HALVORA_CLMUL_TARGET inline __m128i load(const quint8* p)
{
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byteReverse());
    if constexpr (reflected) return bitReverse(v);
    return v;
}

// X * x^16 mod P for a 128-bit X.
HALVORA_CLMUL_TARGET inline quint16 reduce(__m128i x)
{
    // X * x^16 = X_hi * x^80 + X_lo * x^16: below 80 bits.
    const quint64 low = lowHalf(x);
    const __m128i v =
        _mm_xor_si128(multiply(highHalf(x), xPowerMod(80)),
                      _mm_set_epi64x(static_cast<long long>(low >> 48), static_cast<long long>(low << 16)));
    // Its top 16 bits folded into the lower 64.
    const quint64 w = lowHalf(v) ^ lowHalf(multiply(highHalf(v), xPowerMod(64)));
    // Barrett: the quotient w / P is (w / x^16) * floor(x^64 / P) / x^48, exactly. Only its low
    // 16 bits reach the remainder, and those lie in the low half of the product.
    const quint64 quotient = lowHalf(multiply(w >> 16, barrettQuotient())) >> 48;
    return static_cast<quint16>(w ^ lowHalf(multiply(quotient, 0x18005)));
}

// The 64 bits of v in the opposite order.
constexpr quint64 reverse64(quint64 v)
{
    quint64 r = 0;
    for (int bit = 0; bit < 64; ++bit) r |= ((v >> bit) & 1u) << (63 - bit);
    return r;
}

// The fold over n bits for 16 bytes as they lie in memory, each byte least significant bit
// first: such a block is the bit reversal of X, its low half X_hi reversed. The product of two
// reversed 64-bit numbers is the reversal of theirs over 127 bits, one short of 128; taking
// x^(n+63) and x^(n-1) makes up the missing x, so that the fold gives the reversal of the
// folded X without reversing a single data byte.
constexpr FoldConstants reflectedFoldBy(int bits)
{
    return {static_cast<long long>(reverse64(xPowerMod(bits - 1))),
            static_cast<long long>(reverse64(xPowerMod(bits + 63)))};
}
constexpr FoldConstants reflectedFoldBy512 = reflectedFoldBy(512);

// The register of the CRC over at least 64 bytes. A reflected CRC (least significant bit first)
// is the same CRC over the bytes with their bits reversed, with its register reversed: its main
// loop folds the bytes as they lie, from the reflected start register, and its four accumulators
// are reversed once at its end; it returns the register unreflected.
template <bool reflected>
HALVORA_CLMUL_TARGET quint16 crc16Folded(quint16 start, const quint8* data, std::size_t length)
{
    __m128i x0, x1, x2, x3;
    if constexpr (reflected) {
        // The reflected register lies over the first two bytes as they are.
        const auto raw = [](const quint8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        x0 = _mm_xor_si128(raw(data), _mm_cvtsi32_si128(static_cast<int>(start)));
        x1 = raw(data + 16);
        x2 = raw(data + 32);
        x3 = raw(data + 48);
        data += 64;
        length -= 64;
        const __m128i by512 = constants(reflectedFoldBy512);
        while (length >= 64) {
            x0 = _mm_xor_si128(fold(x0, by512), raw(data));
            x1 = _mm_xor_si128(fold(x1, by512), raw(data + 16));
            x2 = _mm_xor_si128(fold(x2, by512), raw(data + 32));
            x3 = _mm_xor_si128(fold(x3, by512), raw(data + 48));
            data += 64;
            length -= 64;
        }
        const __m128i order = byteReverse();
        x0 = bitReverse(_mm_shuffle_epi8(x0, order));
        x1 = bitReverse(_mm_shuffle_epi8(x1, order));
        x2 = bitReverse(_mm_shuffle_epi8(x2, order));
        x3 = bitReverse(_mm_shuffle_epi8(x3, order));
    } else {
        // A start value acts as if it were XORed into the first two message bytes.
        x0 = _mm_xor_si128(load<false>(data), _mm_set_epi64x(static_cast<long long>(quint64(start) << 48), 0));
        x1 = load<false>(data + 16);
        x2 = load<false>(data + 32);
        x3 = load<false>(data + 48);
        data += 64;
        length -= 64;
        const __m128i by512 = constants(foldBy512);
        while (length >= 64) {
            x0 = _mm_xor_si128(fold(x0, by512), load<false>(data));
            x1 = _mm_xor_si128(fold(x1, by512), load<false>(data + 16));
            x2 = _mm_xor_si128(fold(x2, by512), load<false>(data + 32));
            x3 = _mm_xor_si128(fold(x3, by512), load<false>(data + 48));
            data += 64;
            length -= 64;
        }
    }
    const __m128i by128 = constants(foldBy128);
    __m128i x = _mm_xor_si128(_mm_xor_si128(fold(x0, constants(foldBy384)), fold(x1, constants(foldBy256))),
                              _mm_xor_si128(fold(x2, by128), x3));
    while (length >= 16) {
        x = _mm_xor_si128(fold(x, by128), load<reflected>(data));
        data += 16;
        length -= 16;
    }
    if (length > 0) {
        // X * x^(8r) + tail: the top r bytes of X fold forward by 128 bits; the other 16 - r follow
        // them with the tail behind, which is the end of the 16 message bytes before the end.
        const auto r = static_cast<int>(length);
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shiftUp.data() + 16 - r));
        const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shiftDown.data() + 16 - r));
        const __m128i high = _mm_shuffle_epi8(x, down);
        const __m128i low = _mm_blendv_epi8(_mm_shuffle_epi8(x, up), load<reflected>(data + length - 16), up);
        x = _mm_xor_si128(fold(high, by128), low);
    }
    return reduce(x);
}

const bool haveClmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

}  // namespace

quint16 crc16(quint16 start, const quint8* data, std::size_t length)
{
#ifdef HALVORA_CLMUL
    if (length >= 64 && haveClmul) return crc16Folded<false>(start, data, length);
#endif
    return crc16Sliced(start, data, length);
}

quint16 crc16Reflected(quint16 start, const quint8* data, std::size_t length)
{
#ifdef HALVORA_CLMUL
    if (length >= 64 && haveClmul) return reverse16(crc16Folded<true>(start, data, length));
#endif
    return crc16ReflectedSliced(start, data, length);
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
            f[static_cast<std::size_t>(w)] =
                powInverseX(static_cast<quint32>(std::max(0, 16 * ac3FrameSize58(w) - 16)));
        return f;
    }();
    const quint16 factor = words >= 0 && words < 1921 ? factors[static_cast<std::size_t>(words)]
                                                      : powInverseX(static_cast<quint32>(16 * size58 - 16));
    return mulmod(factor, d);
}

quint16 calc2(const quint8* frame, int words)
{
    const int size58 = ac3FrameSize58(words);
    return crc16(0, frame + 2 * size58, static_cast<std::size_t>(2 * (words - size58) - 2));
}

namespace {

quint16 crcBit(unsigned v, unsigned bit)
{
    const unsigned top = ((v >> 15) ^ bit) & 1;
    v = (v << 1) & 0xFFFF;
    return static_cast<quint16>(top ? v ^ crcPolynomial : v);
}

}  // namespace

quint16 crc16Bits(quint16 start, const quint8* data, int startBit, int bits)
{
    unsigned v = start;
    const quint8* b = data + startBit / 8;
    const int shift = startBit % 8;
    // Whole bytes at the bit offset: each made of the end of one byte and the start of the next.
    while (bits >= 8) {
        const unsigned byte = shift == 0 ? b[0] : ((b[0] << shift) | (b[1] >> (8 - shift))) & 0xFF;
        v = ((v << 8) ^ crcTable[byte ^ (v >> 8)]) & 0xFFFF;
        ++b;
        bits -= 8;
    }
    for (int i = 0; i < bits; ++i) {
        const int at = shift + i;
        v = crcBit(v, static_cast<unsigned>(b[at / 8] >> (7 - at % 8)));
    }
    return static_cast<quint16>(v);
}

quint16 crc16ZeroBits(quint16 start, int bits)
{
    unsigned v = start;
    for (; bits >= 8; bits -= 8) v = ((v << 8) ^ crcTable[v >> 8]) & 0xFFFF;
    for (; bits > 0; --bits) v = crcBit(v, 0);
    return static_cast<quint16>(v);
}
