// SPDX-License-Identifier: GPL-3.0-or-later
// AAC in ADTS on streams built in code: frames of silent channel elements, made different from
// one another by a fill element of their own bytes, with and without crc_check words.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "../qstringprinter.h"
#include "bytes/streams.h"
#include "formats/aac.h"
#include "formats/aacsilence.h"
#include "formats/adtsframe.h"
#include "streamfixture.h"
#include "values/crc.h"

namespace {

QStringList events(const StreamRun& run)
{
    QStringList lines = run.log;
    lines.removeFirst();
    return lines.mid(0, lines.size() - 2);
}

// The crc_check of a protected one-block frame of one SCE shorter than 192 bits, by the rule
// alone: the 56 header bits, the SCE's bits after its id_syn_ele, zeros up to 192 of them.
quint16 monoCrcByTheRule(const QByteArray& f, int sceBits)
{
    const auto* b = reinterpret_cast<const quint8*>(f.constData());
    quint16 crc = crc16(0xFFFF, b, 7);
    crc = crc16Bits(crc, b + 9, 3, sceBits);
    return crc16ZeroBits(crc, 192 - sceBits);
}

TEST(AacFrames, BuiltFramesWalkWholeWithTheirCrcWordsWhereTheLayoutPutsThem)
{
    for (const bool protectedFrame : {false, true})
        for (int blocks = 1; blocks <= 4; ++blocks) {
            const QByteArray f = makeAacFrame(2, protectedFrame, 3, blocks);
            const auto* b = reinterpret_cast<const quint8*>(f.constData());
            const AdtsHeader h = readAdtsHeader(b);
            ASSERT_TRUE(h.valid());
            EXPECT_EQ(h.frameLength(), f.size());
            EXPECT_EQ(h.blocks(), blocks);
            AdtsFrameWalk walk;
            walkAdtsFrame(b, blockConfigOf(h), walk);
            ASSERT_TRUE(walk.whole()) << blocks;
            const int words = protectedFrame ? (blocks == 1 ? 1 : blocks + 1) : 0;
            ASSERT_EQ(walk.crcCount, words);
            for (int i = 0; i < walk.crcCount; ++i) {
                const int at = walk.crcs[i].offset;
                EXPECT_EQ((b[at] << 8) | b[at + 1], walk.crcs[i].calculated) << blocks << " word " << i;
            }
            // The blocks come back as they went in.
            const auto list = adtsBlocks(b, blockConfigOf(h));
            ASSERT_EQ(static_cast<int>(list.size()), blocks);
            for (int i = 0; i < blocks; ++i)
                EXPECT_EQ(list[static_cast<size_t>(i)], aacBlock(2, 6, 12u + static_cast<quint32>(i)));
        }
    // A protected block of more than one: the positions count from the first block's start,
    // each block followed by its crc_check.
    const QByteArray two = makeAacFrame(1, true, 1, 2);
    const auto* b = reinterpret_cast<const quint8*>(two.constData());
    const int blockBytes = static_cast<int>(aacBlock(1, 6, 4).size());
    EXPECT_EQ((b[7] << 8) | b[8], blockBytes + 2);
    EXPECT_EQ(two.size(), 7 + 2 + 2 + 2 * (blockBytes + 2));
}

// A protected header whose length does not hold its own positions and crc_check words: the frame
// is damaged, and the walk reads none of the bytes behind it (the vector holds the frame alone).
TEST(AacFrames, AFrameTooShortForItsProtectedHeaderIsDamagedWithoutAReadPastIt)
{
    for (int blocks = 1; blocks <= 4; ++blocks) {
        const QByteArray whole = makeAacFrame(2, true, 3, blocks);
        const int headerBytes = 7 + 2 * blocks;
        for (int length = 8; length <= headerBytes; ++length) {
            std::vector<quint8> frame(whole.begin(), whole.begin() + length);
            AdtsHeaderFields fields = readAdtsHeader(frame.data()).coded;
            fields.aac_frame_length = static_cast<quint32>(length);
            writeAdtsHeader(fields, frame.data());
            AdtsFrameWalk walk;
            walkAdtsFrame(frame.data(), blockConfigOf(readAdtsHeader(frame.data())), walk);
            EXPECT_FALSE(walk.whole()) << blocks << " blocks, " << length << " bytes";
            EXPECT_EQ(walk.crcCount, 0);
        }
    }
}

// A block of a protected frame that ends before its own crc_check (one byte more in front of the
// word, the position after it and the length moved on) is that block's damage, not the last one's.
TEST(AacFrames, ABlockEndingBeforeItsCrcWordIsDamagedInItsOwnPlace)
{
    const QByteArray frame = makeAacFrame(2, true, 3, 2);
    const int second = 11 + ((quint8(frame[7]) << 8) | quint8(frame[8]));  // block 1's first byte
    QByteArray longer = frame.left(second - 2) + QByteArray(1, '\0') + frame.mid(second - 2);
    auto* b = reinterpret_cast<quint8*>(longer.data());
    AdtsHeaderFields fields = readAdtsHeader(b).coded;
    ++fields.aac_frame_length;
    writeAdtsHeader(fields, b);
    ++b[8];
    AdtsFrameWalk walk;
    walkAdtsFrame(b, blockConfigOf(readAdtsHeader(b)), walk);
    ASSERT_EQ(walk.damage, AacDamage::NoEnd);
    EXPECT_EQ(walk.damagedBlock, 0);
    EXPECT_EQ(walk.syntaxEnd, second - 2);
    EXPECT_EQ(walk.frameEnd, second - 1);
}

TEST(AacFrames, TheCrcOfAShortChannelElementIsPaddedWithZerosTo192Bits)
{
    AdtsHeader h;
    h.coded = aacHeaderFields(1);
    h.coded.protection_absent = 0;
    const std::vector<quint8> silent = buildAacSilentFrame(h, nullptr);
    const QByteArray f(reinterpret_cast<const char*>(silent.data()), static_cast<qsizetype>(silent.size()));
    ASSERT_EQ(f.size(), 9 + 4);  // 29 bits of SCE and 3 of END: four bytes
    // element_instance_tag 4, global_gain 8, ics_info 11, three flags: 26 bits after id_syn_ele.
    EXPECT_EQ(((quint8(f[7]) << 8) | quint8(f[8])), monoCrcByTheRule(f, 26));
}

TEST(AacSilence, EveryConfigurationAndProgramConfig)
{
    for (int configuration = 1; configuration <= 7; ++configuration) {
        const std::vector<quint8> b = buildAacSilentBlock(configuration, nullptr);
        AacBlockWalk walk;
        walkAacBlock(b.data(), static_cast<int>(b.size()), {}, walk);
        ASSERT_TRUE(walk.whole()) << configuration;
        EXPECT_EQ(walk.endBit, static_cast<int>(b.size()) * 8);
        EXPECT_EQ(walk.channels, aacConfigurationChannels[static_cast<size_t>(configuration)]) << configuration;
    }
    EXPECT_TRUE(buildAacSilentBlock(0, nullptr).empty());
    EXPECT_TRUE(buildAacSilentBlock(8, nullptr).empty());

    // Configuration 0: the program config element first, then its elements with their tags.
    BitWriter pceBits;
    pceBits.put(5, 3);  // id_syn_ele: PCE
    pceBits.put(0, 4);  // element_instance_tag
    pceBits.put(1, 2);  // object_type: LC
    pceBits.put(3, 4);  // sampling_frequency_index
    pceBits.put(2, 4);  // num_front_channel_elements
    pceBits.put(0, 4);  // num_side_channel_elements
    pceBits.put(1, 4);  // num_back_channel_elements
    pceBits.put(1, 2);  // num_lfe_channel_elements
    pceBits.put(0, 3);  // num_assoc_data_elements
    pceBits.put(0, 4);  // num_valid_cc_elements
    pceBits.put(0, 3);  // mono, stereo and matrix mixdown absent
    pceBits.put(0, 1);  // front_element_is_cpe: SCE 0
    pceBits.put(0, 4);
    pceBits.put(1, 1);  // front_element_is_cpe: CPE 0
    pceBits.put(0, 4);
    pceBits.put(1, 1);  // back_element_is_cpe: CPE 1
    pceBits.put(1, 4);
    pceBits.put(2, 4);                                                    // lfe_element_tag_select 2
    pceBits.put(0, (8 - pceBits.bitsWritten() % 8) % 8);                  // byte_alignment
    pceBits.put(0, 8);                                                    // comment_field_bytes
    const QByteArray pceBlock = pceBits.bytes() + QByteArray(1, '\xE0');  // END
    AacBlockWalk first;
    walkAacBlock(reinterpret_cast<const quint8*>(pceBlock.constData()), static_cast<int>(pceBlock.size()), {}, first);
    ASSERT_TRUE(first.whole());
    ASSERT_TRUE(first.hasProgramConfig);
    EXPECT_EQ(first.programConfig.channels(), 6);
    const std::vector<quint8> b = buildAacSilentBlock(0, &first.programConfig);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(b.data()), pceBlock.size() - 1).toHex(),
              pceBlock.left(pceBlock.size() - 1).toHex());
    AacBlockWalk walk;
    walkAacBlock(b.data(), static_cast<int>(b.size()), {}, walk);
    ASSERT_TRUE(walk.whole());
    EXPECT_EQ(walk.channels, 6);
}

TEST(AacAnalysis, FiguresFromTheWalk)
{
    const QByteArray input = makeAacStream(2, false, 40, 2);
    const Analysis a = analyseBytes(analyseAac, QByteArray(5, '\x00') + input);
    ASSERT_TRUE(a.recognised());
    EXPECT_EQ(a.info.fileType, "aac");
    EXPECT_EQ(a.info.totalFrames, 40);
    EXPECT_EQ(a.info.blocksPerFrame, 2);
    EXPECT_EQ(a.info.sampleRate, 48000);
    EXPECT_DOUBLE_EQ(a.info.frameDuration, 2048 * 1000.0 / 48000);
    EXPECT_EQ(a.info.profile, "LC");
    EXPECT_EQ(a.info.channelConfiguration, 2);
    EXPECT_EQ(a.info.layoutName, "stereo");
    EXPECT_EQ(a.info.crcPresent, 0);
    EXPECT_FALSE(a.silenceRepeatsFirstFrame);
    EXPECT_EQ(readAdtsHeader(a.silentFrame.data()).blocks(), 2);
    EXPECT_EQ(analyseBytes(analyseAac, makeAacStream(1, true, 5)).info.crcPresent, 1);
}

TEST(AacAnalysis, LookAlikesAreRefusedWithWhatTheyLookLike)
{
    const struct {
        const char* name;
        QByteArray bytes;
        const char* refusal;
    } rows[] = {
        {"mp4", QByteArray("\x00\x00\x00\x20", 4) + "ftypM4A " + QByteArray(200, '\0'), "it looks like an MP4 file"},
        {"loas", QByteArray("\x56\xE2\x10", 3) + QByteArray(200, '\x11'),
         "it looks like AAC in LATM/LOAS, which Halvora does not read"},
        {"adif", QByteArray("ADIF") + QByteArray(200, '\x01'),
         "it looks like AAC in ADIF, which Halvora does not read"},
        {"mp3", QByteArray("ID3\x04", 4) + QByteArray(200, '\0'), "it looks like MPEG audio with an ID3 tag (an MP3)"},
        {"ac3", QByteArray("\x0B\x77", 2) + QByteArray(200, '\x01'), "it looks like an AC3 or E-AC3 stream"},
        {"random", QByteArray(300, '\x5A'), ""},
    };
    for (const auto& r : rows) {
        const Analysis a = analyseBytes(analyseAac, r.bytes);
        EXPECT_FALSE(a.recognised()) << r.name;
        EXPECT_EQ(a.refusal, QString::fromLatin1(r.refusal)) << r.name;
    }
}

TEST(AacRun, DelaysPutSilentFramesOfTheStreamsKindAndCrcWordsAreChecked)
{
    for (const bool protectedFrame : {false, true}) {
        const QByteArray input = makeAacStream(2, protectedFrame, 20);
        const StreamRun run = runAac(input, {CrcMode::Silenced, 64});  // three frames of 21.3 ms
        const QByteArray silence(reinterpret_cast<const char*>(run.analysis.silentFrame.data()),
                                 static_cast<qsizetype>(run.analysis.silentFrame.size()));
        EXPECT_EQ(run.output, silence.repeated(3) + input);
        EXPECT_TRUE(events(run).isEmpty()) << events(run).join("\n");
    }
}

// One damaged frame (index 2 of 5) in every mode: a broken syntax, and a bad crc_check word.
TEST(AacRun, DamagedFramesAndBadCrcWordsInEveryMode)
{
    const QByteArray input = makeAacStream(1, true, 5);
    const int frameBytes = static_cast<int>(input.size() / 5);
    const int at = 2 * frameBytes;
    QByteArray broken = input;
    broken[at + 9] = static_cast<char>(0xDF);  // id_syn_ele 6 (FIL) with a count past the block
    QByteArray badCrc = input;
    badCrc[at + 7] = static_cast<char>(badCrc[at + 7] ^ 0x10);
    for (const CrcMode mode : {CrcMode::Ignored, CrcMode::Fixed, CrcMode::Silenced, CrcMode::Skipped}) {
        const StreamRun run = runAac(broken, {mode});
        const QByteArray silence(reinterpret_cast<const char*>(run.analysis.silentFrame.data()),
                                 static_cast<qsizetype>(run.analysis.silentFrame.size()));
        QByteArray middle = broken.mid(at, frameBytes);
        if (mode == CrcMode::Fixed || mode == CrcMode::Silenced) middle = silence;
        if (mode == CrcMode::Skipped) middle.clear();
        EXPECT_EQ(run.output, input.left(at) + middle + input.mid(at + frameBytes)) << mode;
        const QStringList lines = events(run);
        ASSERT_EQ(lines.size(), 1) << mode;
        const CrcMode done = mode == CrcMode::Fixed ? CrcMode::Silenced : mode;
        EXPECT_TRUE(lines[0].startsWith(
            QStringLiteral("Time 00:00:00.042; Frame#= 3. Damaged frame %1: ").arg(crcModeText(done))))
            << lines[0];
        EXPECT_EQ(run.counts.count(RunEvent::DamagedFrame), 1);
        EXPECT_EQ(run.counts.damagedFrames[static_cast<size_t>(mode)], 1);

        const StreamRun crc = runAac(badCrc, {mode});
        const QStringList crcLines = events(crc);
        ASSERT_EQ(crcLines.size(), 1) << mode;
        EXPECT_TRUE(crcLines[0].startsWith(
            QStringLiteral("Time 00:00:00.042; Frame#= 3.  Crc error %1: read = ").arg(crcModeText(mode))));
        QByteArray expected = badCrc.mid(at, frameBytes);
        if (mode == CrcMode::Fixed) expected = input.mid(at, frameBytes);
        if (mode == CrcMode::Silenced) expected = silence;
        if (mode == CrcMode::Skipped) expected.clear();
        EXPECT_EQ(crc.output, input.left(at) + expected + input.mid(at + frameBytes)) << mode;
    }
}

// Frames are checked in batches shared with a worker thread: damage anywhere in a long stream, in
// either half of a batch and across batches, is found at its own frame, and nothing else is.
TEST(AacRun, LongStreamsAreCheckedFrameByFrame)
{
    const QByteArray input = makeAacStream(1, true, 600);
    const int frameBytes = static_cast<int>(input.size() / 600);
    QByteArray damaged = input;
    const std::vector<int> broken = {3, 20, 21, 140, 141, 399, 599};
    for (int k : broken) damaged[k * frameBytes + 9] = static_cast<char>(0xDF);            // a fill element too long
    damaged[250 * frameBytes + 7] = static_cast<char>(damaged[250 * frameBytes + 7] ^ 1);  // a crc_check word
    const StreamRun run = runAac(damaged, {CrcMode::Skipped});
    QStringList expected;
    for (int k : broken) {
        if (k == 399) expected << QStringLiteral("Frame#= 251.  Crc error SKIPPED");
        expected << QStringLiteral("Frame#= %1. Damaged frame SKIPPED").arg(k + 1);
    }
    const QStringList lines = events(run);
    ASSERT_EQ(lines.size(), expected.size()) << lines.join("\n");
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i] << " / " << expected[i];
    QByteArray kept;
    for (int k = 0; k < 600; ++k)
        if (k != 250 && std::find(broken.begin(), broken.end(), k) == broken.end())
            kept += input.mid(k * frameBytes, frameBytes);
    EXPECT_EQ(run.output, kept);
}

TEST(AacRun, AFrameWhoseSyntaxEndsBeforeItsLengthIsDamaged)
{
    QByteArray input = makeAacStream(2, false, 4);
    const int frameBytes = static_cast<int>(input.size() / 4);
    // One byte more in the second frame's length and in its bytes.
    QByteArray longer = input.mid(frameBytes, frameBytes) + QByteArray(1, '\0');
    auto* header = reinterpret_cast<quint8*>(longer.data());
    AdtsHeaderFields fields = readAdtsHeader(header).coded;
    ++fields.aac_frame_length;
    writeAdtsHeader(fields, header);
    const QByteArray damaged = input.left(frameBytes) + longer + input.mid(2 * frameBytes);
    ASSERT_EQ(readAdtsHeader(reinterpret_cast<const quint8*>(longer.constData())).frameLength(), frameBytes + 1);
    const StreamRun run = runAac(damaged, {CrcMode::Ignored});
    EXPECT_EQ(run.output, damaged);
    EXPECT_EQ(events(run), QStringList({QStringLiteral("Time 00:00:00.021; Frame#= 2. Damaged frame IGNORED: the "
                                                       "syntax ends at byte %1, the frame at byte %2")
                                            .arg(frameBytes)
                                            .arg(frameBytes + 1)}));
}

// The program config element of one CPE, in whole bytes from a byte boundary of its block.
QByteArray stereoProgramConfig()
{
    BitWriter pce;
    pce.put(5, 3);   // id_syn_ele: PCE
    pce.put(0, 4);   // element_instance_tag
    pce.put(1, 2);   // object_type
    pce.put(3, 4);   // sampling_frequency_index
    pce.put(1, 4);   // num_front_channel_elements
    pce.put(0, 17);  // side, back, lfe, assoc data, valid cc: none
    pce.put(0, 3);   // mixdowns absent
    pce.put(1, 1);   // front_element_is_cpe
    pce.put(0, 4);   // front_element_tag_select
    pce.put(0, (8 - pce.bitsWritten() % 8) % 8);
    pce.put(0, 8);  // comment_field_bytes
    return pce.bytes();
}

// Stereo frames under configuration 0, the first with `front` (whole bytes) in front of the CPE of
// its first block.
QByteArray configurationZeroStream(const QByteArray& front, int blocks = 1, bool protectedFrames = false)
{
    QByteArray input;
    for (int i = 0; i < 10; ++i) {
        AdtsHeaderFields f = aacHeaderFields(0);
        std::vector<std::vector<quint8>> list;
        for (int k = 0; k < blocks; ++k) list.push_back(aacBlock(2, 6, static_cast<quint32>(i * blocks + k)));
        if (i == 0) list[0].insert(list[0].begin(), front.begin(), front.end());
        AdtsHeader h;
        h.coded = f;
        const std::vector<quint8> bytes = buildAdtsFrame(f, protectedFrames, list, blockConfigOf(h));
        input += QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    return input;
}

// A stream of configuration 0 carries its program config element in its first frame only: a run
// that starts later gives the first frame it writes the element.
TEST(AacRun, ARunThatStartsLaterCarriesTheProgramConfigElementIntoItsFirstFrame)
{
    const QByteArray pceBytes = stereoProgramConfig();
    const QByteArray input = configurationZeroStream(pceBytes);
    const Analysis a = analyseBytes(analyseAac, input);
    ASSERT_TRUE(a.recognised());
    EXPECT_EQ(a.info.layoutName, "2 channels");
    EXPECT_FALSE(a.silenceRepeatsFirstFrame);

    const StreamRun run = runAac(input, {CrcMode::Silenced, -64});
    const auto* out = reinterpret_cast<const quint8*>(run.output.constData());
    const AdtsHeader h = readAdtsHeader(out);
    const QByteArray firstWritten = run.output.left(h.frameLength());
    const std::vector<quint8> second = aacBlock(2, 6, 3);
    EXPECT_EQ(firstWritten.mid(7), pceBytes + QByteArray(reinterpret_cast<const char*>(second.data()),
                                                         static_cast<qsizetype>(second.size())));
    // The frames after it are the input's.
    EXPECT_TRUE(input.endsWith(run.output.mid(h.frameLength())));
    EXPECT_TRUE(run.log.join("\n").contains("program config element"));
}

// A first frame whose program config element follows another element lays the channels out as
// well: a run that starts with it writes it as read.
TEST(AacRun, AFirstFrameWithItsProgramConfigElementAfterADataStreamElementIsWrittenAsRead)
{
    BitWriter dse;
    dse.put(4, 3);  // id_syn_ele: DSE
    dse.put(0, 4);  // element_instance_tag
    dse.put(0, 1);  // data_byte_align_flag
    dse.put(0, 8);  // count: no data_stream_byte
    const QByteArray input = configurationZeroStream(dse.bytes() + stereoProgramConfig());
    const StreamRun run = runAac(input, {CrcMode::Silenced});
    EXPECT_EQ(run.output, input);
    EXPECT_FALSE(run.log.join("\n").contains("program config element")) << run.log.join("\n");
}

// Frames of several blocks under configuration 0: the first block of the first frame lays the
// channels out, for the analysis, the silent frames and a run that starts later alike.
TEST(AacRun, TheProgramConfigElementOfAFrameOfSeveralBlocksIsFoundInItsFirstBlock)
{
    for (const bool protectedFrames : {false, true}) {
        const QByteArray input = configurationZeroStream(stereoProgramConfig(), 2, protectedFrames);
        const Analysis a = analyseBytes(analyseAac, input);
        ASSERT_TRUE(a.recognised());
        EXPECT_EQ(a.info.layoutName, "2 channels") << protectedFrames;
        EXPECT_FALSE(a.silenceRepeatsFirstFrame) << protectedFrames;

        const StreamRun run = runAac(input, {CrcMode::Silenced, -43});  // one frame of 42.7 ms
        const auto* out = reinterpret_cast<const quint8*>(run.output.constData());
        const auto blocks = adtsBlocks(out, blockConfigOf(readAdtsHeader(out)));
        ASSERT_EQ(blocks.size(), 2u) << protectedFrames;
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(blocks[0].data()), stereoProgramConfig().size()),
                  stereoProgramConfig())
            << protectedFrames;
    }
}

}  // namespace
