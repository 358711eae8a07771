// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC taken in on a thread of its own is the CRC of the bytes handed over, in their order:
// pieces that a lease keeps where they are and pieces that are copied (many small ones among
// them), read at any point and fed on after.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "loop/crcbehind.h"
#include "values/crc.h"

TEST(CrcBehind, TakesInWhatIsHandedOverInOrder)
{
    std::mt19937 random(11);
    std::vector<quint8> bytes(3 << 20);
    for (auto& b : bytes) b = static_cast<quint8>(random());

    CrcBehind behind(crc16Reflected, 0x1234);
    quint16 expected = 0x1234;
    size_t at = 0;
    int released = 0, kept = 0;
    for (int piece = 0; at < bytes.size(); ++piece) {
        const size_t n = std::min(bytes.size() - at, piece % 3 == 0 ? size_t(200000) : size_t(random() % 700));
        if (piece % 3 == 0) {
            // Kept where it is until the thread is done with it; the lease's end is counted.
            const BlockLease keep(bytes.data() + at, [&released](const void*) { ++released; });
            behind.add(bytes.data() + at, static_cast<qint64>(n), keep);
            ++kept;
        } else {
            // Copied: the caller's bytes change right after the call.
            std::vector<quint8> scratch(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
            behind.add(scratch.data(), static_cast<qint64>(n), {});
            std::fill(scratch.begin(), scratch.end(), quint8{0});
        }
        expected = crc16Reflected(expected, bytes.data() + at, n);
        at += n;
        if (piece == 40) {
            EXPECT_EQ(behind.value(), expected);
        }
    }
    EXPECT_EQ(behind.value(), expected);
    EXPECT_EQ(released, kept);  // every block goes back once its bytes are in
}
