// SPDX-License-Identifier: GPL-3.0-or-later
// AAC's silent frames for headers no encoder here writes, or writes only some of: every channel
// configuration, every sampling frequency index, the four profiles, MPEG-2's ID and protected
// frames. Streams made only of the silent frame are read by ffmpeg and faad2 without an error,
// decode to digital silence in the configuration's channels and hold as many samples as their
// frames say (ffmpeg alone for what faad2 cannot read).

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <iostream>

#include "aacstreams.h"
#include "formats/aacsilence.h"
#include "formats/adtsheader.h"
#include "streamfixture.h"

namespace {

struct SilentRow {
    std::string name;
    int configuration;
    int frequencyIndex;
    int profile;  // 0 Main, 1 LC, 2 SSR, 3 LTP
    int id = 0;   // 1: MPEG-2
    bool protectedFrame = false;
};

// faad2 sets up no decoder for the SSR profile, nor for 7350 Hz (index 12): ffmpeg alone reads
// those.
bool faadReads(const SilentRow& r)
{
    return r.profile != 2 && r.frequencyIndex != 12;
}

void PrintTo(const SilentRow& r, std::ostream* os)
{
    *os << r.name;
}

std::vector<SilentRow> silentRows()
{
    std::vector<SilentRow> rows;
    for (int c = 1; c <= 7; ++c) rows.push_back({"configuration" + std::to_string(c), c, 3, 1});
    for (int f = 0; f <= 12; ++f) rows.push_back({"stereoIndex" + std::to_string(f), 2, f, 1});
    for (int p : {0, 2, 3}) rows.push_back({"surroundProfile" + std::to_string(p), 6, 4, p});
    rows.push_back({"mpeg2Stereo", 2, 3, 1, 1});
    rows.push_back({"mpeg2Ssr", 1, 6, 2, 1});
    rows.push_back({"protectedMono", 1, 3, 1, 0, true});
    rows.push_back({"protected71", 7, 4, 1, 0, true});
    return rows;
}

class AacSilentFrames : public testing::TestWithParam<SilentRow> {};

TEST_P(AacSilentFrames, DecodeToSilenceInBothDecoders)
{
    const SilentRow& r = GetParam();
    AdtsHeader h;
    h.coded = aacHeaderFields(r.configuration, r.profile, r.frequencyIndex);
    h.coded.id = static_cast<quint32>(r.id);
    h.coded.protection_absent = r.protectedFrame ? 0 : 1;
    const std::vector<quint8> silent = buildAacSilentFrame(h, nullptr);
    ASSERT_FALSE(silent.empty());
    const QByteArray frame(reinterpret_cast<const char*>(silent.data()), static_cast<qsizetype>(silent.size()));
    ASSERT_TRUE(readAdtsHeader(silent.data()).valid());

    constexpr int frames = 12;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("silence.aac");
    writeFile(path, frame.repeated(frames));
    const int channels = aacConfigurationChannels[static_cast<size_t>(r.configuration)];
    const int rate = aacSamplingFrequencies[static_cast<size_t>(r.frequencyIndex)];
    if (faadReads(r)) {
        const AacDecodes d = decodeBoth(path, channels, rate);
        expectCleanDecodes(d, frames, channels, channels == 1 ? 2 : channels, r.name);
        EXPECT_EQ(peakOfFrames(d.ffmpeg, 0, frames), 0) << r.name;
        EXPECT_EQ(peakOfFrames(d.faad, 0, frames - 1), 0) << r.name;
    } else {
        const AacDecoded d = ffmpegDecode(path, channels);
        EXPECT_TRUE(d.clean) << r.name << ": " << d.errors.toStdString();
        EXPECT_EQ(d.samples.size(), static_cast<size_t>(frames * aacBlockLength * channels)) << r.name;
        EXPECT_EQ(peakOfFrames(d, 0, frames), 0) << r.name;
    }
    std::cout << "[silence] " << r.name << ": " << silent.size() << " bytes\n";
}

INSTANTIATE_TEST_SUITE_P(Headers, AacSilentFrames, testing::ValuesIn(silentRows()),
                         [](const testing::TestParamInfo<SilentRow>& i) { return i.param.name; });

}  // namespace
