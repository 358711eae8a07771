// SPDX-License-Identifier: GPL-3.0-or-later
// The AAC raw data block walk over streams of ffmpeg's encoder: every profile it makes (LC, Main,
// LTP), mono to 7.1 and a layout that needs a program config element, low and high rates and bit
// rates, from a source with clicks for short windows. Every frame's block walks whole and ends
// exactly where its frame does, and the streams use the tools the walk has to read. Then single
// bits flipped in spectral data: what the walk finds, and that it finds every flip that moves the
// data's end.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <iostream>

#include "formats/aacsyntax.h"
#include "formats/adtsheader.h"
#include "oracle.h"

namespace {

// Eight channels of tones, noise and click trains, so that every channel has transients and its
// own signal.
const QString source = QStringLiteral(
    "aevalsrc=exprs='0.3*sin(2*PI*220*t)*sin(2*PI*0.5*t)+0.1*random(0)+0.4*random(1)*lt(mod(t,0.25),0.01)"
    "|0.3*sin(2*PI*330*t)+0.2*sin(2*PI*1375*t+sin(2*PI*3*t))"
    "|0.25*sin(2*PI*440*t)+0.05*random(2)|0.2*sin(2*PI*550*t)*cos(2*PI*0.3*t)|0.2*sin(2*PI*660*t)+0.1*random(3)"
    "|0.1*sin(2*PI*60*t)|0.2*sin(2*PI*770*t)|0.2*sin(2*PI*880*t)+0.3*random(4)*lt(mod(t,0.5),0.005)'"
    ":s=48000:d=3:c=7.1");

struct Row {
    const char* name;
    const char* profile;
    int rate;
    const char* channels;  // -ac, or a pan filter's layout
    const char* bitrate;
    quint32 channel_configuration;
};

QByteArray encode(const QTemporaryDir& dir, const Row& row)
{
    const QString path = dir.filePath(QString::fromUtf8(row.name) + ".aac");
    QString filter = "aresample=" + QString::number(row.rate);
    QStringList channels = {"-ac", QString::fromUtf8(row.channels)};
    if (QString::fromUtf8(row.channels) == "4.1") {
        // FL, FR, FC, LFE and BC: no channel configuration of the standard, so a PCE.
        filter += ",pan=4.1|c0=c0|c1=c1|c2=c2|c3=c3|c4=c4";
        channels = {"-aac_pce", "1"};
    }
    const Process made = ffmpeg(QStringList{"-f", "lavfi", "-i", source, "-af", filter} + channels +
                                QStringList{"-c:a", "aac", "-strict", "-2", "-profile:a", row.profile, "-b:a",
                                            row.bitrate, "-f", "adts", path});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
    return fileBytes(path);
}

// A frame's header and where its one raw data block lies.
struct Frame {
    AdtsHeader header;
    int block = 0;  // offset of the block in the stream
    int bytes = 0;  // of the block
};

std::vector<Frame> framesOf(const QByteArray& stream)
{
    std::vector<Frame> frames;
    for (int at = 0; at + adtsHeaderBytes <= stream.size();) {
        const quint8* b = bytesAt(stream, at);
        if (!isAdtsSync(b)) {
            ADD_FAILURE() << "no frame at " << at;
            break;
        }
        const AdtsHeader h = readAdtsHeader(b);
        EXPECT_TRUE(h.valid());
        EXPECT_EQ(h.blocks(), 1);
        if (!h.valid() || at + h.frameLength() > stream.size()) break;
        frames.push_back({h, at + h.headerBytes(), h.frameLength() - h.headerBytes()});
        at += h.frameLength();
    }
    return frames;
}

AacBlockConfig configOf(const AdtsHeader& h)
{
    return {h.audioObjectType(), h.coded.sampling_frequency_index};
}

TEST(AacStreams, EveryBlockWalksToItsFramesEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Row rows[] = {
        {"lcMono8k", "aac_low", 8000, "1", "24k", 1},       {"lcStereo44k", "aac_low", 44100, "2", "128k", 2},
        {"lc51At48k", "aac_low", 48000, "6", "320k", 6},    {"lc71At96k", "aac_low", 96000, "8", "512k", 7},
        {"lcStereoLow", "aac_low", 48000, "2", "32k", 2},   {"lcStereoHigh", "aac_low", 48000, "2", "320k", 2},
        {"lcStereo11k", "aac_low", 11025, "2", "48k", 2},   {"lcProgramConfig", "aac_low", 48000, "4.1", "192k", 0},
        {"mainMono96k", "aac_main", 96000, "1", "128k", 1}, {"mainStereo22k", "aac_main", 22050, "2", "64k", 2},
        {"main51At44k", "aac_main", 44100, "6", "256k", 6}, {"main71At8k", "aac_main", 8000, "8", "96k", 7},
        {"ltpMono44k", "aac_ltp", 44100, "1", "64k", 1},    {"ltpStereo48k", "aac_ltp", 48000, "2", "128k", 2},
        {"ltp51At96k", "aac_ltp", 96000, "6", "256k", 6},   {"ltp71At8k", "aac_ltp", 8000, "8", "96k", 7},
    };
    quint32 allTools = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray stream = encode(dir, row);
        const std::vector<Frame> frames = framesOf(stream);
        ASSERT_GT(frames.size(), 20u);
        EXPECT_EQ(frames[0].header.coded.channel_configuration, row.channel_configuration);
        const int objectType = QByteArray(row.profile) == "aac_main" ? 1 : QByteArray(row.profile) == "aac_ltp" ? 4 : 2;
        EXPECT_EQ(frames[0].header.audioObjectType(), objectType);
        quint32 tools = 0;
        int programConfigs = 0;
        AacBlockWalk walk;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            walkAacBlock(bytesAt(stream, f.block), f.bytes, configOf(f.header), walk);
            ASSERT_TRUE(walk.whole()) << "frame " << i << ": " << aacDamageText(walk.damage) << " in element "
                                      << walk.damagedElement << " at bit " << walk.damageBit;
            ASSERT_EQ(walk.endBit, 8 * f.bytes) << "frame " << i;
            ASSERT_FALSE(walk.sbr);
            if (walk.hasProgramConfig) {
                ++programConfigs;
                EXPECT_EQ(walk.programConfig.channels(), walk.channels);
                EXPECT_EQ(walk.programConfig.sampling_frequency_index, f.header.coded.sampling_frequency_index);
            }
            if (row.channel_configuration != 0) {
                EXPECT_EQ(walk.channels, aacConfigurationChannels[row.channel_configuration]) << "frame " << i;
            }
            tools |= walk.tools;
        }
        // ffmpeg puts its program config element in the first frame only.
        EXPECT_EQ(programConfigs, row.channel_configuration == 0 ? 1 : 0);
        EXPECT_TRUE(tools & aacToolShortWindows) << "the clicks make short windows";
        if (objectType == 1) {
            EXPECT_TRUE(tools & aacToolPrediction);
        }
        allTools |= tools;
    }
    // What ffmpeg's encoder uses besides: TNS, M/S and intensity stereo, noise substitution, LTP
    // and escapes; never pulses, gain control (no SSR) or coupling channels.
    for (quint32 tool : {aacToolTns, aacToolMidSide, aacToolIntensity, aacToolNoise, aacToolLtp, aacToolEscapes}) {
        EXPECT_TRUE(allTools & tool) << tool;
    }
}

// A flipped bit in spectral data that still decodes and leaves the data's length as it was
// cannot be told by syntax: the spectrum codebooks resynchronise within a few codewords, and a
// sign bit or an escape word has no wrong value. Every other flip moves where the first channel
// stream's spectral data ends, and the walk must find each of those.
TEST(AacStreams, FlippedSpectralBits)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray stream = encode(dir, {"flips", "aac_low", 44100, "2", "128k", 2});
    const std::vector<Frame> frames = framesOf(stream);
    ASSERT_GT(frames.size(), 100u);
    int flips = 0, found = 0, moved = 0, movedFound = 0;
    AacBlockWalk original, flipped;
    for (size_t i = 3; i < frames.size(); i += 10) {
        const Frame& f = frames[i];
        const AacBlockConfig config = configOf(f.header);
        walkAacBlock(bytesAt(stream, f.block), f.bytes, config, original);
        ASSERT_TRUE(original.whole());
        ASSERT_GT(original.spectralData.end, original.spectralData.start);
        std::vector<quint8> block(bytesAt(stream, f.block), bytesAt(stream, f.block) + f.bytes);
        for (int bit = original.spectralData.start; bit < original.spectralData.end; ++bit) {
            const auto mask = static_cast<quint8>(0x80 >> (bit % 8));
            block[static_cast<size_t>(bit / 8)] ^= mask;
            walkAacBlock(block.data(), f.bytes, config, flipped);
            block[static_cast<size_t>(bit / 8)] ^= mask;
            const bool hit = !flipped.whole() || flipped.endBit != 8 * f.bytes;
            ++flips;
            found += hit ? 1 : 0;
            if (flipped.spectralData.end != original.spectralData.end) {
                ++moved;
                movedFound += hit ? 1 : 0;
            }
        }
    }
    const double share = 100.0 * found / flips;
    std::cout << "spectral bit flips found: " << found << " of " << flips << " (" << share << "%); of those that move "
              << "the data's end: " << movedFound << " of " << moved << "\n";
    RecordProperty("spectralFlipsFoundPercent", static_cast<int>(share));
    EXPECT_GT(share, 15.0);
    EXPECT_GE(movedFound, moved * 99 / 100);
    EXPECT_EQ(found, movedFound) << "a flip found must have moved the data's end";
}

}  // namespace
