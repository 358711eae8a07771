// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QtEndian>

#include "wavfrompcm.h"

namespace {

quint32 le32At(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}
quint64 le64At(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint64>(b.constData() + at);
}

// Past 4 GiB of samples the header is RF64's, its sizes in ds64, in the place the JUNK chunk kept
// for it: the header keeps its size, so that it can be written again at the end.
TEST(WavFromPcm, PastFourGibibytesTheHeaderIsRf64)
{
    const WavFromPcm wav({3, false, false, false}, 6, 48000, 0x3F);
    const QByteArray small = wav.header(6000);
    const qint64 big = (qint64(5) << 30) + 18 * 1000;
    const QByteArray large = wav.header(big);
    ASSERT_EQ(small.size(), large.size());
    EXPECT_EQ(small.left(4), "RIFF");
    EXPECT_EQ(small.mid(12, 4), "JUNK");
    EXPECT_EQ(le32At(small, 4), static_cast<quint32>(small.size() - 8 + 6000));

    EXPECT_EQ(large.left(4), "RF64");
    EXPECT_EQ(le32At(large, 4), 0xFFFFFFFFu);
    EXPECT_EQ(large.mid(12, 4), "ds64");
    EXPECT_EQ(le64At(large, 20), static_cast<quint64>(large.size() - 8 + big));  // riffSize
    EXPECT_EQ(le64At(large, 28), static_cast<quint64>(big));                     // dataSize
    EXPECT_EQ(le64At(large, 36), static_cast<quint64>(big / 18));                // sampleCount
    EXPECT_EQ(large.right(8).left(4), "data");
    EXPECT_EQ(le32At(large, static_cast<int>(large.size()) - 4), 0xFFFFFFFFu);
    // 6 channels of 24 bits: WAVE_FORMAT_EXTENSIBLE with the speakers' mask.
    const int fmt = static_cast<int>(large.indexOf("fmt "));
    EXPECT_EQ(qFromLittleEndian<quint16>(large.constData() + fmt + 8), 0xFFFE);
    EXPECT_EQ(le32At(large, fmt + 8 + 20), 0x3Fu);
}

TEST(WavFromPcm, SamplesComeOutAsWavKeepsThem)
{
    QByteArray be24("\x12\x34\x56\xAB\xCD\xEF", 6);
    WavFromPcm({3, true, false, false}, 2, 48000, 0).toWav(reinterpret_cast<quint8*>(be24.data()), be24.size());
    EXPECT_EQ(be24, QByteArray("\x56\x34\x12\xEF\xCD\xAB", 6));
    QByteArray s8("\x00\x7F\x80\xFF", 4);
    WavFromPcm({1, false, true, false}, 1, 8000, 0).toWav(reinterpret_cast<quint8*>(s8.data()), s8.size());
    EXPECT_EQ(s8, QByteArray("\x80\xFF\x00\x7F", 4));
    EXPECT_EQ(WavFromPcm({1, false, false, false}, 2, 8000, 0).silence(2), QByteArray(4, '\x80'));
}

}  // namespace
