// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "../qstringprinter.h"

#include <QByteArray>

#include <algorithm>
#include <random>
#include <vector>

#include "values/crc.h"

namespace {

quint16 crcOf(const char* text)
{
    return crc16(0, reinterpret_cast<const quint8*>(text), std::strlen(text));
}

// The plain bit-at-a-time definition, to hold the table-driven code against.
quint16 crcBitwise(quint16 start, const std::vector<quint8>& data)
{
    unsigned v = start;
    for (quint8 b : data)
        for (int i = 7; i >= 0; --i) {
            const bool top = ((v >> 15) & 1) != ((b >> i) & 1);
            v = (v << 1) & 0xFFFF;
            if (top) v ^= 0x8005;
        }
    return static_cast<quint16>(v);
}

// The bits [start, start + count) of `data`, as bytes of the bitwise definition would feed them.
quint16 crcBitwiseBits(quint16 start, const std::vector<quint8>& data, int first, int count)
{
    unsigned v = start;
    for (int i = first; i < first + count; ++i) {
        const bool top = ((v >> 15) & 1) != ((data[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1);
        v = (v << 1) & 0xFFFF;
        if (top) v ^= 0x8005;
    }
    return static_cast<quint16>(v);
}

// The CRC over stretches of bits that start and end anywhere (the ADTS crc_check), each stretch
// in an allocation of exactly the bytes its bits lie in, and over zero bits.
TEST(Crc16, BitStretchesAgreeWithTheBitwiseDefinition)
{
    std::mt19937 random(11);
    for (int first = 0; first < 16; ++first)
        for (int count = 0; count <= 200; count += (count < 20 ? 1 : 13)) {
            std::vector<quint8> data(static_cast<size_t>((first + count + 7) / 8));
            for (auto& b : data) b = static_cast<quint8>(random());
            ASSERT_EQ(crc16Bits(0xFFFF, data.data(), first, count), crcBitwiseBits(0xFFFF, data, first, count))
                << first << " " << count;
            const std::vector<quint8> zeros(static_cast<size_t>((count + 7) / 8));
            ASSERT_EQ(crc16ZeroBits(0x1234, count), crcBitwiseBits(0x1234, zeros, 0, count)) << count;
        }
}

TEST(Crc16, CatalogueCheckValues)
{
    EXPECT_EQ(crcOf("123456789"), 0xFEE8);
    EXPECT_EQ(crcOf("abc"), 0xCADB);
    EXPECT_EQ(crc16(0x1234, nullptr, 0), 0x1234);
    EXPECT_EQ(crcTable[1], 0x8005);
}

TEST(Crc16, AgreesWithTheBitwiseDefinitionAtEveryLengthStartAndAlignment)
{
    std::mt19937 random(7);
    // Short lengths take the table path, longer ones the folding path with every tail length and
    // the reduction. Each message sits in an allocation of its own size at offset 0, so that a
    // read outside it is caught under the address sanitizer, and at odd offsets of a larger one.
    for (int length = 0; length <= 400; ++length)
        for (const quint16 start : {quint16{0x0000}, quint16{0xFFFF}, quint16{0x1D0F}}) {
            std::vector<quint8> data(static_cast<size_t>(length));
            for (auto& b : data) b = static_cast<quint8>(random());
            const quint16 expected = crcBitwise(start, data);
            ASSERT_EQ(crc16(start, data.data(), data.size()), expected) << "length " << length;
            for (size_t offset : {1u, 3u, 7u, 13u}) {
                std::vector<quint8> padded(offset + data.size() + 16);
                for (auto& b : padded) b = static_cast<quint8>(random());
                std::copy(data.begin(), data.end(), padded.begin() + static_cast<std::ptrdiff_t>(offset));
                ASSERT_EQ(crc16(start, padded.data() + offset, data.size()), expected)
                    << "length " << length << " at offset " << offset;
            }
        }
}

// Messages whose folded value has every bit set, or only the highest: the reduction's extremes.
TEST(Crc16, AgreesWithTheBitwiseDefinitionOnExtremeMessages)
{
    for (int length : {64, 65, 79, 80, 127, 128, 200})
        for (const quint8 fill : {quint8{0x00}, quint8{0xFF}, quint8{0x80}, quint8{0x01}}) {
            const std::vector<quint8> data(static_cast<size_t>(length), fill);
            for (const quint16 start : {quint16{0x0000}, quint16{0xFFFF}, quint16{0x8000}})
                EXPECT_EQ(crc16(start, data.data(), data.size()), crcBitwise(start, data))
                    << "length " << length << " fill " << int(fill);
        }
}

// The reflected CRC bit at a time: each byte least significant bit first into a register that
// shifts right.
quint16 crcReflectedBitwise(quint16 start, const std::vector<quint8>& data)
{
    unsigned v = start;
    for (quint8 b : data)
        for (int i = 0; i < 8; ++i) {
            const bool low = ((v ^ (b >> i)) & 1) != 0;
            v >>= 1;
            if (low) v ^= 0xA001;
        }
    return static_cast<quint16>(v);
}

// The reflected CRC (the LAME tag's) on both of its paths: every length up to well past the
// folding's threshold, start values, odd alignments, and the messages at the reduction's extremes.
TEST(Crc16Reflected, AgreesWithTheBitwiseDefinition)
{
    const char* check = "123456789";
    EXPECT_EQ(crc16Reflected(0, reinterpret_cast<const quint8*>(check), 9), 0xBB3D);
    EXPECT_EQ(crc16Reflected(0xBEEF, nullptr, 0), 0xBEEF);
    std::mt19937 random(5);
    for (int length = 0; length <= 400; ++length)
        for (const quint16 start : {quint16{0x0000}, quint16{0xFFFF}, quint16{0x8001}, quint16{0x1D0F}}) {
            std::vector<quint8> data(static_cast<size_t>(length));
            for (auto& b : data) b = static_cast<quint8>(random());
            const quint16 expected = crcReflectedBitwise(start, data);
            ASSERT_EQ(crc16Reflected(start, data.data(), data.size()), expected) << "length " << length;
            for (size_t offset : {1u, 3u, 7u, 13u}) {
                std::vector<quint8> padded(offset + data.size() + 16);
                for (auto& b : padded) b = static_cast<quint8>(random());
                std::copy(data.begin(), data.end(), padded.begin() + static_cast<std::ptrdiff_t>(offset));
                ASSERT_EQ(crc16Reflected(start, padded.data() + offset, data.size()), expected)
                    << "length " << length << " at offset " << offset;
            }
        }
    for (int length : {64, 65, 79, 80, 127, 128, 200, 1441, 4096})
        for (const quint8 fill : {quint8{0x00}, quint8{0xFF}, quint8{0x80}, quint8{0x01}}) {
            const std::vector<quint8> data(static_cast<size_t>(length), fill);
            for (const quint16 start : {quint16{0x0000}, quint16{0xFFFF}, quint16{0x0001}})
                EXPECT_EQ(crc16Reflected(start, data.data(), data.size()), crcReflectedBitwise(start, data))
                    << "length " << length << " fill " << int(fill);
        }
    // Fed in pieces, as frame after frame.
    std::vector<quint8> whole(5000);
    for (auto& b : whole) b = static_cast<quint8>(random());
    quint16 v = 0;
    for (size_t at = 0, piece = 1; at < whole.size(); at += piece, piece = piece * 3 % 701 + 1)
        v = crc16Reflected(v, whole.data() + at, std::min(piece, whole.size() - at));
    EXPECT_EQ(v, crcReflectedBitwise(0, whole));
}

TEST(Crc16, InverseOfX)
{
    EXPECT_EQ(mulmod(2, 0xC002), 1);
    EXPECT_EQ(powInverseX(0), 1);
    EXPECT_EQ(powInverseX(1), 0xC002);
    EXPECT_EQ(mulmod(powInverseX(5), 32), 1);  // x^-5 * x^5
}

class Ac3CrcWords : public testing::TestWithParam<int> {};

// Storing calc1 and calc2 makes the CRC of each of the two protected parts of the frame zero.
TEST_P(Ac3CrcWords, MakeBothPartsCheckToZero)
{
    const int words = GetParam();
    std::mt19937 random(static_cast<unsigned>(words));
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<quint8> frame(static_cast<size_t>(2 * words));
        for (auto& b : frame) b = static_cast<quint8>(random());
        const quint16 c1 = calc1(frame.data(), words);
        const quint16 c2 = calc2(frame.data(), words);
        frame[2] = static_cast<quint8>(c1 >> 8);
        frame[3] = static_cast<quint8>(c1 & 0xFF);
        frame[frame.size() - 2] = static_cast<quint8>(c2 >> 8);
        frame[frame.size() - 1] = static_cast<quint8>(c2 & 0xFF);
        const int size58 = ac3FrameSize58(words);
        EXPECT_EQ(crc16(0, frame.data() + 2, static_cast<size_t>(2 * size58 - 2)), 0);
        EXPECT_EQ(crc16(0, frame.data() + 2 * size58, static_cast<size_t>(2 * (words - size58))), 0);
        // crc1 does not enter calc2, and its own old value does not enter calc1.
        EXPECT_EQ(calc2(frame.data(), words), c2);
        frame[2] ^= 0x5A;
        EXPECT_EQ(calc1(frame.data(), words), c1);
    }
}
INSTANTIATE_TEST_SUITE_P(FrameWords, Ac3CrcWords, testing::Values(64, 69, 96, 768, 1920));

}  // namespace
