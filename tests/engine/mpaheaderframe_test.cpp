// SPDX-License-Identifier: GPL-3.0-or-later
// The header frame in front of MPEG audio frames (Xing/Info with a LAME tag, VBRI): where each tag
// is found, and what a run writes into it, checked against the tags' own definitions (the CRCs
// computed bit by bit here, the seek table from the output's frame positions).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../qstringprinter.h"
#include "formats/mpa.h"
#include "formats/mpaheaderframe.h"
#include "streamfixture.h"

namespace {

// MPEG-1 Layer III, 48 kHz, 128 kbit/s, joint stereo: 384-byte frames of 24 ms.
const MpegFields layer3{1, 1, 9, 1, 0, 1};
constexpr int frameBytes = 384;

quint32 be32(const QByteArray& b, int at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) | (quint32(quint8(b[at + 2])) << 8) |
           quint32(quint8(b[at + 3]));
}
int be16(const QByteArray& b, int at)
{
    return (quint8(b[at]) << 8) | quint8(b[at + 1]);
}
void put32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
void put16(QByteArray& b, int at, int v)
{
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v);
}

// CRC-16/ARC bit by bit: generator 0x8005 reflected (0xA001), start 0.
quint16 arc(const QByteArray& b)
{
    quint16 crc = 0;
    for (const char c : b) {
        crc ^= quint8(c);
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// A frame of the stream's header whose side information and main data are zero: the frame an
// encoder writes to hold its tag.
QByteArray emptyFrame(const MpegFields& f = layer3)
{
    QByteArray frame = makeMpegFrame(f);
    frame.replace(4, frame.size() - 4, QByteArray(frame.size() - 4, '\0'));
    return frame;
}

// "Info" with frame count, byte count, seek table and quality, and a LAME tag, after 32 bytes of
// side information; the input's story as LAME tells it.
QByteArray infoFrame(const QByteArray& audio, int delay, int padding, bool lame = true, bool toc = true)
{
    QByteArray f = emptyFrame();
    const int at = 36;
    f.replace(at, 4, "Info");
    put32(f, at + 4, toc ? 0xF : 0xB);
    put32(f, at + 8, static_cast<quint32>(audio.size() / frameBytes));
    put32(f, at + 12, static_cast<quint32>(f.size() + audio.size()));
    const int tocAt = at + 16;
    if (toc)
        for (int i = 0; i < 100; ++i) f[tocAt + i] = static_cast<char>(i * 2);
    const int lameAt = tocAt + (toc ? 100 : 0) + 4;
    put32(f, lameAt - 4, 57);  // quality
    if (!lame) return f;
    f.replace(lameAt, 9, "LAME3.100");
    f[lameAt + 21] = static_cast<char>(delay >> 4);
    f[lameAt + 22] = static_cast<char>(((delay & 0xF) << 4) | (padding >> 8));
    f[lameAt + 23] = static_cast<char>(padding);
    put32(f, lameAt + 28, static_cast<quint32>(f.size() + audio.size()));
    put16(f, lameAt + 32, arc(audio));
    put16(f, lameAt + 34, arc(f.left(lameAt + 34)));
    return f;
}

// A VBRI tag 32 bytes after the header: version 1, delay, quality, bytes, frames, a table of
// `entries` 2-byte entries of `perEntry` frames each, scale 1.
QByteArray vbriFrame(const QByteArray& audio, int entries, int perEntry)
{
    QByteArray f = emptyFrame();
    const int at = 36;
    f.replace(at, 4, "VBRI");
    put16(f, at + 4, 1);
    put16(f, at + 6, 0x1234);
    put16(f, at + 8, 75);
    put32(f, at + 10, static_cast<quint32>(f.size() + audio.size()));
    put32(f, at + 14, static_cast<quint32>(audio.size() / frameBytes));
    put16(f, at + 18, entries);
    put16(f, at + 20, 1);
    put16(f, at + 22, 2);
    put16(f, at + 24, perEntry);
    for (int i = 0; i < entries; ++i) put16(f, at + 26 + 2 * i, perEntry * frameBytes);
    return f;
}

std::vector<quint8> bytesOf(const QByteArray& b)
{
    return std::vector<quint8>(b.begin(), b.end());
}

TEST(MpaHeaderFrame, WhereTheTagsAre)
{
    const QByteArray audio = makeMpegStream(layer3, 10);
    MpegFields mono = layer3, lsf = layer3, lsfMono = layer3;
    mono.mode = lsfMono.mode = 3;
    lsf.version = lsfMono.version = 2;
    lsf.bitrateIndex = lsfMono.bitrateIndex = 8;  // 64 kbit/s at 22.05 kHz: 208 bytes
    lsf.samplingFrequency = lsfMono.samplingFrequency = 0;
    QByteArray tooLong = vbriFrame(audio, 10, 1);
    put16(tooLong, 36 + 18, 300);  // 600 bytes of table in a 384-byte frame
    const auto tagged = [](const MpegFields& f, int at, const char* word) {
        QByteArray frame = emptyFrame(f);
        frame.replace(at, 4, word);
        put32(frame, at + 4, 0x3);
        put32(frame, at + 8, 10);
        put32(frame, at + 12, 4170);
        return frame;
    };
    const struct {
        const char* name;
        QByteArray frame;  // its header places the Xing tag
        int tagOffset;     // -1: no header frame
    } rows[] = {
        {"info", infoFrame(audio, 576, 1000), 36},
        {"mpeg1Mono", tagged(mono, 21, "Xing"), 21},
        {"mpeg2Stereo", tagged(lsf, 21, "Xing"), 21},
        {"mpeg2Mono", tagged(lsfMono, 13, "Info"), 13},
        {"vbri", vbriFrame(audio, 10, 1), 36},
        {"audioFrame", makeMpegFrame(layer3), -1},
        {"tagAtTheWrongPlace", tagged(mono, 36, "Xing"), -1},
        {"tableLongerThanTheFrame", tooLong, -1},
    };
    for (const auto& r : rows) {
        const auto tag = parseMpaHeaderFrame(bytesOf(r.frame));
        ASSERT_EQ(tag.has_value(), r.tagOffset >= 0) << r.name;
        if (!tag) continue;
        EXPECT_EQ(tag->tagOffset, r.tagOffset) << r.name;
        EXPECT_EQ(tag->frames, 10u) << r.name;
        EXPECT_EQ(tag->data, bytesOf(r.frame)) << r.name;
    }
    const auto info = parseMpaHeaderFrame(bytesOf(infoFrame(audio, 576, 1000)));
    EXPECT_EQ(info->name, "Info");
    EXPECT_EQ(info->encoderDelay, 576);
    EXPECT_EQ(info->endPadding, 1000);
    EXPECT_EQ(info->quality, 57u);
    EXPECT_EQ(info->musicCrc, arc(audio));
    EXPECT_EQ(parseMpaHeaderFrame(bytesOf(infoFrame(audio, 576, 1000, false)))->lameOffset, -1);
}

// What the header frame says after a run, against the output as written.
struct Story {
    quint32 frames = 0, bytes = 0;
    int delay = -1, padding = -1;
    quint32 musicLength = 0;
    bool musicCrcHolds = false, tagCrcHolds = false, tocHolds = false;
};

Story storyOf(const QByteArray& output)
{
    Story s;
    const int at = 36;
    s.frames = be32(output, at + 8);
    s.bytes = be32(output, at + 12);
    const QByteArray audio = output.mid(frameBytes);
    // Entry i: where the frame at i % of the play time starts, from the first audio frame, in
    // 256ths of the byte count.
    s.tocHolds = true;
    for (int i = 0; i < 100; ++i) {
        const qint64 frame = qint64(i) * s.frames / 100;
        const int expected = static_cast<int>(std::min<qint64>(255, frame * frameBytes * 256 / s.bytes));
        s.tocHolds = s.tocHolds && quint8(output[at + 16 + i]) == expected;
    }
    const int lameAt = at + 120;
    s.delay = (quint8(output[lameAt + 21]) << 4) | (quint8(output[lameAt + 22]) >> 4);
    s.padding = ((quint8(output[lameAt + 22]) & 0xF) << 8) | quint8(output[lameAt + 23]);
    s.musicLength = be32(output, lameAt + 28);
    s.musicCrcHolds = be16(output, lameAt + 32) == arc(audio);
    s.tagCrcHolds = be16(output, lameAt + 34) == arc(output.left(lameAt + 34));
    return s;
}

TEST(MpaHeaderFrame, RewrittenForEveryOutput)
{
    const QByteArray audio = makeMpegStream(layer3, 100);
    const QByteArray input = infoFrame(audio, 576, 1000) + audio;
    const struct {
        const char* name;
        RunSettings settings;
        int frames;
        bool endsWithLast;
    } rows[] = {
        {"delay", {CrcMode::Ignored, 250}, 110, true},           // 250 ms: 10 frames
        {"negativeDelay", {CrcMode::Ignored, -1000}, 58, true},  // 42 frames off
        {"endDelay", {CrcMode::Ignored, 0, 500}, 79, false},     // 21 frames off
        {"cut", {CrcMode::Ignored, 0, 0, 100, 400}, 13, false},  // frames 4 to 16
        {"cutToTheEnd", {CrcMode::Ignored, 0, 0, 1000, 0}, 58, true},
        {"silenceAfter", {CrcMode::Ignored, 0, -100}, 104, false},
    };
    for (const auto& r : rows) {
        const StreamRun run = runMpa(input, r.settings);
        ASSERT_TRUE(run.ok) << r.name;
        EXPECT_EQ(run.info.totalFrames, 100) << r.name;  // the header frame is no audio
        EXPECT_EQ(run.output.size(), frameBytes * (1 + r.frames)) << r.name;
        const Story s = storyOf(run.output);
        EXPECT_EQ(s.frames, quint32(r.frames)) << r.name;
        EXPECT_EQ(s.bytes, quint32(run.output.size())) << r.name;
        EXPECT_EQ(s.musicLength, quint32(run.output.size())) << r.name;
        EXPECT_TRUE(s.tocHolds) << r.name;
        EXPECT_EQ(s.delay, 576) << r.name;
        EXPECT_EQ(s.padding, r.endsWithLast ? 1000 : 0) << r.name;
        EXPECT_TRUE(s.musicCrcHolds) << r.name;
        EXPECT_TRUE(s.tagCrcHolds) << r.name;
        EXPECT_TRUE(
            run.log.contains(QStringLiteral("Info header frame of 384 bytes copied and rewritten: %1 frames, %2 bytes.")
                                 .arg(r.frames)
                                 .arg(run.output.size())))
            << r.name << run.log.join('\n');
        EXPECT_EQ(run.log.last(), "Number of Errors= 0") << r.name;
    }

    // Unchanged: the header frame stays as the encoder wrote it.
    const StreamRun same = runMpa(input);
    EXPECT_EQ(same.output, input);
    EXPECT_TRUE(same.log.contains("Info header frame of 384 bytes copied.")) << same.log.join('\n');

    // The silent frames before the audio: the first audio frame's header and no audio (in this
    // constant-rate stream, the header frame without its tag).
    const StreamRun delayed = runMpa(input, {CrcMode::Ignored, 50});
    EXPECT_EQ(delayed.output.mid(frameBytes, 2 * frameBytes), emptyFrame().repeated(2));
    EXPECT_TRUE(delayed.output.endsWith(audio));
}

// Where the output's frames are the input's as they were (no delay, no cut, nothing left out, put
// in or repaired), the header frame is kept byte for byte, whatever it says: a music CRC that the
// damaged audio no longer matches, a frame count that is not this file's. Any other output gets it
// rewritten, the music CRC of its own frames included.
TEST(MpaHeaderFrame, KeptByteForByteWhereTheFramesAreTheInputs)
{
    const QByteArray audio = makeMpegStream(layer3, 30);
    const QByteArray header = infoFrame(audio, 576, 1000);
    QByteArray damaged = audio;
    damaged[5 * frameBytes + 100] = static_cast<char>(damaged[5 * frameBytes + 100] ^ 0x55);
    QByteArray stale = header;
    put32(stale, 44, 12345);
    const struct {
        const char* name;
        QByteArray input;
        bool kept;
        int padding;  // of a rewritten LAME tag
    } rows[] = {
        {"damagedAudio", header + damaged, true, 1000},
        {"staleFrameCount", stale + audio, true, 1000},
        {"garbageBetweenFrames", header + audio.left(10 * frameBytes) + "junk" + audio.mid(10 * frameBytes), false,
         1000},
        {"lastFrameCutShort", header + audio + audio.left(100), false, 0},
    };
    for (const auto& r : rows) {
        const StreamRun run = runMpa(r.input);
        ASSERT_TRUE(run.ok) << r.name;
        const QString kept = QStringLiteral("Info header frame of 384 bytes copied.");
        EXPECT_EQ(run.log.contains(kept), r.kept) << r.name << run.log.join('\n');
        if (r.kept) {
            EXPECT_EQ(run.output, r.input) << r.name;
            continue;
        }
        EXPECT_EQ(run.output, header.left(44) + run.output.mid(44, frameBytes - 44) + audio) << r.name;
        const Story s = storyOf(run.output);
        EXPECT_EQ(s.frames, 30u) << r.name;
        EXPECT_EQ(s.bytes, quint32(run.output.size())) << r.name;
        EXPECT_EQ(s.padding, r.padding) << r.name;
        EXPECT_TRUE(s.musicCrcHolds && s.tagCrcHolds) << r.name;
    }

    // The damaged audio with a delay: the rewritten tag vouches for the frames as written.
    const StreamRun delayed = runMpa(header + damaged, {CrcMode::Ignored, 48});
    EXPECT_TRUE(delayed.output.endsWith(damaged));
    EXPECT_TRUE(storyOf(delayed.output).musicCrcHolds);
    EXPECT_EQ(storyOf(delayed.output).frames, 32u);
}

// A Xing tag (variable bit rate) counts the frames: the figures are its averages, and the rate
// changes are no events. Counts that are not this file's are not taken.
TEST(MpaHeaderFrame, XingCountsGiveTheFigures)
{
    MpegFields fast = layer3;
    fast.bitrateIndex = 11;  // 192 kbit/s: 576 bytes
    QByteArray audio;
    for (int i = 0; i < 30; ++i) audio += makeMpegFrame(i % 3 == 0 ? fast : layer3);
    ASSERT_EQ(audio.size(), 10 * 576 + 20 * 384);
    QByteArray xing = infoFrame(audio, 576, 100);
    xing.replace(36, 4, "Xing");
    put32(xing, 44, 30);
    const StreamRun run = runMpa(xing + audio, {CrcMode::Ignored, 0, 240});  // 10 frames off the end
    EXPECT_EQ(run.info.totalFrames, 30);
    EXPECT_DOUBLE_EQ(run.info.bytesPerFrame, static_cast<double>(audio.size()) / 30.0);
    EXPECT_EQ(run.info.bitrate, 149);  // 448 bytes of 24 ms
    EXPECT_DOUBLE_EQ(run.info.frameDuration, 24.0);
    EXPECT_EQ(run.info.duration, "00:00:00.720");
    EXPECT_EQ(run.output, run.output.left(frameBytes) + audio.left(audio.size() - 3 * 576 - 7 * 384));
    EXPECT_EQ(be32(run.output, 44), 20u);
    EXPECT_EQ(run.log.last(), "Number of Errors= 0") << run.log.join('\n');

    // The figures are the frames the walk counts, whatever the tag says.
    put32(xing, 48, 12345);
    const StreamInfo stale = runMpa(xing + audio).info;
    EXPECT_EQ(stale.totalFrames, 30);
    EXPECT_EQ(stale.bitrate, 149);
}

// A stream whose header frame announces a variable bit rate (Xing, VBRI) may change its rate at any
// frame: its silent frames take the smallest frame its header allows, 32 kbit/s (96 bytes at
// 48 kHz), with the first audio frame's other fields. Info announces a constant rate: its silent
// frames keep the stream's.
TEST(MpaHeaderFrame, VariableBitRateTakesTheSmallestSilentFrame)
{
    MpegFields fast = layer3;
    fast.bitrateIndex = 11;  // 192 kbit/s: 576 bytes
    fast.padding = 1;        // the silent frame's is cleared
    QByteArray audio;
    for (int i = 0; i < 30; ++i) audio += makeMpegFrame(i % 3 == 0 ? fast : layer3);
    QByteArray xing = infoFrame(audio, 576, 100);
    xing.replace(36, 4, "Xing");
    MpegFields smallest = layer3;
    smallest.bitrateIndex = 1;
    const QByteArray silence = emptyFrame(smallest);
    ASSERT_EQ(silence.size(), 96);
    const QByteArray constant = makeMpegStream(layer3, 30);
    const struct {
        const char* name;
        QByteArray input;
        QByteArray silence;
    } rows[] = {
        {"xing", xing + audio, silence},
        {"vbri", vbriFrame(audio, 10, 3) + audio, silence},
        {"info", infoFrame(constant, 576, 100) + constant, emptyFrame(layer3)},
    };
    for (const auto& r : rows) {
        const StreamRun run = runMpa(r.input, {CrcMode::Ignored, 48});  // two frames of 24 ms
        EXPECT_FALSE(run.analysis.silenceRepeatsFirstFrame) << r.name;
        EXPECT_EQ(run.output.mid(frameBytes), r.silence.repeated(2) + r.input.mid(frameBytes)) << r.name;
        EXPECT_EQ(run.log.last(), "Number of Errors= 0") << r.name << run.log.join('\n');
    }
}

TEST(MpaHeaderFrame, WithoutLameTagOrSeekTable)
{
    const QByteArray audio = makeMpegStream(layer3, 30);
    const QByteArray input = infoFrame(audio, 0, 0, false, false) + audio;
    const StreamRun run = runMpa(input, {CrcMode::Ignored, -100});  // 4 frames off
    ASSERT_EQ(run.output.size(), 27 * frameBytes);
    EXPECT_EQ(be32(run.output, 36 + 4), 0xBu);
    EXPECT_EQ(be32(run.output, 44), 26u);
    EXPECT_EQ(be32(run.output, 48), quint32(run.output.size()));
    EXPECT_EQ(be32(run.output, 52), 57u);                                            // quality, where the table is not
    EXPECT_EQ(run.output.mid(56, frameBytes - 56), input.mid(56, frameBytes - 56));  // nothing else changes
}

TEST(MpaHeaderFrame, VbriCountsAndTable)
{
    const QByteArray audio = makeMpegStream(layer3, 40);
    const QByteArray input = vbriFrame(audio, 20, 2) + audio;
    const struct {
        const char* name;
        RunSettings settings;
        int frames;
        int audioBytes;  // VBRI announces a variable bit rate: silent frames of 32 kbit/s
    } rows[] = {{"delay", {CrcMode::Ignored, 250}, 50, 10 * 96 + 40 * frameBytes},
                {"cut", {CrcMode::Ignored, 0, 0, 100, 400}, 13, 13 * frameBytes}};
    for (const auto& r : rows) {
        const StreamRun run = runMpa(input, r.settings);
        const QByteArray& out = run.output;
        ASSERT_EQ(out.size(), frameBytes + r.audioBytes) << r.name;
        EXPECT_EQ(be32(out, 36 + 10), quint32(out.size())) << r.name;
        EXPECT_EQ(be32(out, 36 + 14), quint32(r.frames)) << r.name;
        // At most the 20 entries there is room for, each over as few frames as that allows.
        const int entries = be16(out, 36 + 18), perEntry = be16(out, 36 + 24), scale = be16(out, 36 + 20);
        EXPECT_LE(entries, 20) << r.name;
        EXPECT_GE(entries * perEntry, r.frames) << r.name;
        EXPECT_LT((entries - 1) * perEntry, r.frames) << r.name;
        int total = 0;
        for (int i = 0; i < entries; ++i) total += be16(out, 36 + 26 + 2 * i) * scale;
        EXPECT_EQ(total, r.audioBytes) << r.name;
        EXPECT_EQ(be16(out, 36 + 6), 0x1234) << r.name;  // delay and quality stay
        EXPECT_TRUE(run.log.contains(QStringLiteral("VBRI header frame of 384 bytes copied and rewritten: %1 frames, "
                                                    "%2 bytes.")
                                         .arg(r.frames)
                                         .arg(out.size())))
            << run.log.join('\n');
    }
}

TEST(MpaHeaderFrame, KeptBeforeTheAudioAndAfterTheId3v2Tag)
{
    const QByteArray audio = makeMpegStream(layer3, 20);
    const QByteArray header = infoFrame(audio, 576, 300);
    QByteArray id3v2("ID3\x03\x00\x00\x00\x00\x00\x14", 10);
    id3v2 += QByteArray(20, 'a');
    // The analysis finds where everything lies, once: the run takes it from there.
    const QByteArray id3v1 = QByteArray("TAG") + QByteArray(125, 'x');
    const MpaLayout layout = analyseBytes(analyseMpa, id3v2 + header + audio + id3v1).mpa;
    EXPECT_EQ(layout.id3v2Bytes, 30);
    EXPECT_EQ(layout.firstFrame, 30);
    EXPECT_EQ(layout.audioStart, 30 + frameBytes);
    EXPECT_EQ(layout.audioEnd, 30 + 21 * frameBytes);
    EXPECT_EQ(layout.firstAudioFrame, 30 + frameBytes);
    EXPECT_EQ(layout.lastAudioFrame, 30 + 20 * frameBytes);
    EXPECT_EQ(layout.apeBytes, 0);
    EXPECT_EQ(layout.id3v1Bytes, 128);
    EXPECT_EQ(layout.freeFormatBytes, 0);
    ASSERT_TRUE(layout.headerFrame.has_value());
    EXPECT_EQ(layout.headerFrame->name, "Info");
    EXPECT_EQ(layout.headerFrame->data, bytesOf(header));

    StreamRun run = runMpa(id3v2 + header + audio, {CrcMode::Ignored, -200});
    ASSERT_TRUE(run.output.startsWith(id3v2 + header.left(36) + "Info"));
    EXPECT_EQ(run.output.size(), id3v2.size() + frameBytes * 13);
    EXPECT_EQ(be32(run.output, static_cast<int>(id3v2.size()) + 44), 12u);
    EXPECT_TRUE(run.output.endsWith(audio.mid(8 * frameBytes)));

    // An output that cannot seek gets no header frame, as what it says is known only at the end.
    RunSettings pipe{CrcMode::Ignored, 50};
    pipe.unseekableOutput = true;
    run = runMpa(header + audio, pipe);
    EXPECT_EQ(run.output, emptyFrame().repeated(2) + audio);
    EXPECT_TRUE(run.log[1].startsWith("Note: the output cannot seek; the Info header frame is left out")) << run.log[1];
}

// The record keeps no size per frame: the bytes before any frame come from its marks and from
// the input's frames measured again. Over a long output with every kind of break (silence in
// front, frames left out, garbage between frames, repaired frames of their own size, silence
// after) and a mark limit small enough that the marks thin out many times, they are the sums of
// the sizes, and the seek table is the one the sizes give.
TEST(MpaFrameRecord, TheBytesBeforeAnyFrameWithoutASizePerFrame)
{
    // The input: frames of a few sizes, with garbage after some.
    std::mt19937 random(9);
    constexpr int inputFrames = 200000;
    std::vector<qint64> offsets;
    std::vector<int> sizes;
    qint64 at = 0;
    for (int k = 0; k < inputFrames; ++k) {
        if (k % 5000 == 4999) at += 3;  // garbage
        offsets.push_back(at);
        sizes.push_back(104 + static_cast<int>(random() % 9) * 26 + static_cast<int>(random() % 2));
        at += sizes.back();
    }
    int measured = 0;
    const InputFrameBytes measure = [&](qint64 from, qint64 count, quint64& bytes) {
        ++measured;
        auto k = static_cast<size_t>(std::lower_bound(offsets.begin(), offsets.end(), from) - offsets.begin());
        if (k == offsets.size() || offsets[k] != from) return false;
        bytes = 0;
        for (qint64 n = 0; n < count; ++n, ++k) {
            if (n > 0 && offsets[k] != offsets[k - 1] + sizes[k - 1]) return false;  // they follow one another
            bytes += static_cast<quint64>(sizes[k]);
        }
        return true;
    };
    MpaFrameRecord record(offsets.front(), offsets.back(), measure, 64);
    std::vector<quint64> written;  // each output frame's size, as the record kept them before
    const auto write = [&](int size, qint64 inputOffset) {
        record.frameWritten(size, inputOffset);
        written.push_back(static_cast<quint64>(size));
    };
    for (int i = 0; i < 37; ++i) write(104, -1);  // silence in front
    for (int k = 0; k < inputFrames; ++k) {
        if (k % 7919 == 7918) continue;  // left out
        if (k % 3001 == 3000) {
            write(sizes[static_cast<size_t>(k)], -1);  // repaired
            continue;
        }
        if (k % 10007 == 10006)
            for (int i = 0; i < 5; ++i) write(417, -1);  // silence put in
        write(sizes[static_cast<size_t>(k)], offsets[static_cast<size_t>(k)]);
    }
    for (int i = 0; i < 11; ++i) write(104, -1);  // silence after

    const MpaOutputFrames out = record.frames();
    ASSERT_EQ(out.frames, static_cast<qint64>(written.size()));
    quint64 sum = 0;
    for (size_t j = 0; j <= written.size(); ++j) {
        if (j % 997 == 0 || j + 3 >= written.size() || j < 70) {
            ASSERT_EQ(out.bytesBefore(static_cast<qint64>(j)), sum) << "frame " << j;
        }
        if (j < written.size()) sum += written[j];
    }
    EXPECT_EQ(out.audioBytes, sum);
    EXPECT_FALSE(record.measureFailed());
    EXPECT_GT(measured, 0);

    // The seek table as it was computed from the sizes.
    const auto tag = parseMpaHeaderFrame(bytesOf(infoFrame(makeMpegStream(layer3, 10), 576, 1000)));
    ASSERT_TRUE(tag);
    const std::vector<quint8> rebuilt = rebuildMpaHeaderFrame(*tag, out);
    const quint64 total = tag->data.size() + sum;
    quint64 offset = 0;
    size_t frame = 0;
    for (int i = 0; i < 100; ++i) {
        const auto wanted = static_cast<size_t>(quint64(i) * written.size() / 100);
        while (frame < wanted) offset += written[frame++];
        EXPECT_EQ(rebuilt[static_cast<size_t>(36 + 16 + i)], std::min<quint64>(255, offset * 256 / total)) << i;
    }
    EXPECT_EQ(be32(QByteArray(reinterpret_cast<const char*>(rebuilt.data()), static_cast<int>(rebuilt.size())), 44),
              static_cast<quint32>(written.size()));
}

}  // namespace
