// WAV: the header found by its tags, the figures, headers that describe no usable samples, and
// the run: header copied and patched, silence, seek, end rule, the block copy against a sample-by-
// sample reference.

#include <gtest/gtest.h>

#include <atomic>

#include "../qstringprinter.h"
#include "formats/wav.h"
#include "streamfixture.h"
#include "target.h"

namespace {

QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}
QByteArray le16(quint16 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}
QByteArray chunk(const char* tag, const QByteArray& body)
{
    return QByteArray(tag, 4) + le32(body.size()) + body;
}

struct WavLayout {
    int channels = 2;
    quint32 sampleRate = 48000;
    int bits = 16;
    int blockAlign = 4;
    quint32 byteRate = 192000;
    QByteArray before;     // chunks between "fmt " and "data"
    QByteArray after;      // chunks after the sample data
    qint64 dataSize = -1;  // as the header states it; -1: the real size
    bool extensible = false;
};

QByteArray fmtBody(const WavLayout& w)
{
    QByteArray body = le16(w.extensible ? 0xFFFE : 1) + le16(w.channels) + le32(w.sampleRate) + le32(w.byteRate) +
                      le16(w.blockAlign) + le16(w.bits);
    if (w.extensible)
        body += le16(22) + le16(w.bits) + le32(0x3F) +
                QByteArray("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    return body;
}

QByteArray makeWav(const WavLayout& w, const QByteArray& samples)
{
    const QByteArray body = chunk("fmt ", fmtBody(w)) + w.before + QByteArray("data", 4) +
                            le32(w.dataSize >= 0 ? quint32(w.dataSize) : quint32(samples.size())) + samples + w.after;
    return QByteArray("RIFF", 4) + le32(4 + body.size()) + QByteArray("WAVE", 4) + body;
}

QByteArray samplesOf(int bytes)
{
    QByteArray s;
    for (int i = 0; i < bytes; ++i) s.append(static_cast<char>(i * 7 + 1));
    return s;
}

Analysis analyse(const QByteArray& bytes)
{
    return analyseBytes(analyzeWav, bytes);
}

quint32 readLe32(const QByteArray& b, int at)
{
    return *reinterpret_cast<const quint32*>(b.constData() + at);
}

TEST(WavAnalysis, WorkedExample)
{
    const Analysis a = analyse(makeWav({}, samplesOf(1920000)));
    const StreamInfo& info = a.info;
    EXPECT_EQ(info.fileType, "wav");
    EXPECT_EQ(info.headerSize, 44);
    EXPECT_EQ(info.totalFrames, 480000);
    EXPECT_EQ(info.sizeRemainder, 0);
    EXPECT_EQ(info.bitrate, 1536000);
    EXPECT_EQ(info.actualRate, 1536000.0);
    EXPECT_EQ(info.byteRate, 192000);
    EXPECT_DOUBLE_EQ(info.frameDuration, 1000.0 / 48000);
    EXPECT_EQ(info.framesPerSecond, 48000);
    EXPECT_EQ(info.duration, "00:00:10.000");
    EXPECT_EQ(info.channelsMode, "2 Channels");
    EXPECT_EQ(info.bitsPerSample, 16);
    EXPECT_EQ(info.bytesPerFrame, 4);
}

TEST(WavAnalysis, Headers)
{
    const QByteArray samples = samplesOf(4800);
    WavLayout lists;
    lists.before = chunk("LIST", QByteArray(26, 'i')) + chunk("fact", le32(1200));
    WavLayout textWithData;
    textWithData.before = chunk("note", "a word: data!!");
    WavLayout cutShort;
    cutShort.dataSize = 100000;
    WavLayout trailing;
    trailing.after = chunk("id3 ", QByteArray(96, 't'));
    WavLayout empty;
    empty.dataSize = 0;
    WavLayout extensible;
    extensible.channels = 6;
    extensible.bits = 24;
    extensible.blockAlign = 18;
    extensible.byteRate = 864000;
    extensible.extensible = true;
    const struct {
        const char* name;
        WavLayout layout;
        int headerSize;
        qint64 totalSamples;
        const char* duration;
    } rows[] = {
        {"plain", {}, 44, 1200, "00:00:00.025"},
        {"listAndFact", lists, 44 + 34 + 12, 1200, "00:00:00.025"},
        // The word "data" inside an earlier chunk is taken as the data tag.
        {"dataInsideAChunk", textWithData, 36 + 8 + 8 + 8, 0, "00:00:00.025"},
        {"sizeBeyondTheFile", cutShort, 44, 1200, "00:00:00.025"},
        {"trailingChunk", trailing, 44, 1200, "00:00:00.025"},
        {"sizeZero", empty, 44, 0, "00:00:00.025"},
        {"extensible", extensible, 68, 266, "00:00:00.005"},
    };
    for (const auto& r : rows) {
        const Analysis a = analyse(makeWav(r.layout, samples));
        ASSERT_TRUE(a.recognised()) << r.name;
        const StreamInfo& info = a.info;
        EXPECT_EQ(info.headerSize, r.headerSize) << r.name;
        if (std::string(r.name) != "dataInsideAChunk") {
            EXPECT_EQ(info.totalFrames, r.totalSamples) << r.name;
        }
        if (std::string(r.name) != "trailingChunk" && std::string(r.name) != "dataInsideAChunk") {
            EXPECT_EQ(info.duration, r.duration) << r.name;
        }
    }
    // Trailing chunks count in the play time at the header's byte rate.
    EXPECT_EQ(analyse(makeWav(trailing, samplesOf(192000))).info.duration, "00:00:01.000");
}

TEST(WavAnalysis, WhatIsNoUsableWav)
{
    const QByteArray samples = samplesOf(400);
    const QByteArray good = makeWav({}, samples);
    WavLayout zeroAlign, hugeAlign, zeroRate, hugeRate, zeroByteRate;
    hugeRate.sampleRate = 4000000000u;
    zeroAlign.blockAlign = 0;
    hugeAlign.blockAlign = 20000;
    zeroRate.sampleRate = 0;
    zeroByteRate.byteRate = 0;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* problem;  // nullptr: no signature, no reason given
    } rows[] = {
        {"empty", {}, nullptr},
        {"notRiff", "RIFX" + good.mid(4), nullptr},
        {"notWave", good.left(8) + "AVI " + good.mid(12), nullptr},
        {"noFmt", good.left(12) + QByteArray(40, 'x') + good.mid(36), nullptr},
        {"noData", good.left(36), nullptr},
        {"endsInsideFmt", good.left(30), nullptr},
        {"blockAlign0", makeWav(zeroAlign, samples), "block align is 0"},
        {"blockAlignHuge", makeWav(hugeAlign, samples), "block align is 20000"},
        {"sampleRate0", makeWav(zeroRate, samples), "sample rate is 0"},
        {"sampleRateAbsurd", makeWav(hugeRate, samples), "sample rate is 4000000000 Hz"},
        {"byteRate0", makeWav(zeroByteRate, samples), "byte rate is 0"},
    };
    for (const auto& r : rows) {
        const Analysis a = analyse(r.bytes);
        EXPECT_FALSE(a.recognised()) << r.name;
        const StreamInfo& info = a.info;
        EXPECT_EQ(info.fileType, "unknown") << r.name;
        if (r.problem) {
            EXPECT_TRUE(a.refusal.contains(r.problem)) << r.name << ": " << a.refusal;
        }
    }
}

TEST(WavSizes, BeyondWhat32BitsState)
{
    EXPECT_EQ(wavSizeFields(44, 1000).riffSize, 1036u);
    EXPECT_EQ(wavSizeFields(44, 1000).dataSize, 1000u);
    EXPECT_FALSE(wavSizeFields(44, 0xFFFFFFFFll - 36).tooLarge);
    const WavSizes big = wavSizeFields(44, qint64(5) << 30);
    EXPECT_TRUE(big.tooLarge);
    EXPECT_EQ(big.riffSize, 0xFFFFFFFFu);
    EXPECT_EQ(big.dataSize, 0xFFFFFFFFu);
}

// The run as the sample-by-sample description has it, with the last partial sample frame filled
// with silence: the block copy must write the same bytes.
QByteArray referenceRun(const QByteArray& input, const StreamInfo& info, const Target& target)
{
    const int align = static_cast<int>(info.bytesPerFrame);
    const char silent = info.bitsPerSample == 8 ? '\x80' : '\0';
    QByteArray out = input.left(info.headerSize);
    qint64 endBound = target.endFrame + 1, limit = info.totalFrames;
    if (target.endFrame == info.totalFrames - 1) endBound = limit = qint64(1) << 60;
    qint64 position = info.headerSize + std::max<qint64>(0, target.startFrame) * align;
    qint64 written = 0;
    for (qint64 current = target.startFrame; current < endBound; ++current, ++written) {
        if (current < 0 || current >= limit) {
            out += QByteArray(align, silent);
            continue;
        }
        const QByteArray frame = input.mid(static_cast<int>(std::min<qint64>(position, input.size())), align);
        if (frame.isEmpty()) break;
        out += frame + QByteArray(align - frame.size(), silent);
        position += align;
    }
    const WavSizes sizes = wavSizeFields(info.headerSize, written * align);
    out.replace(4, 4, le32(sizes.riffSize));
    out.replace(info.headerSize - 4, 4, le32(sizes.dataSize));
    return out;
}

TEST(WavRun, BlockCopyWritesWhatTheSampleBySampleRunWrites)
{
    const struct {
        int blockAlign, bits, samples, tail;
    } layouts[] = {{4, 16, 300001, 0}, {3, 24, 99999, 2}, {18, 24, 70001, 7}, {2, 8, 100003, 1}, {1, 8, 1000, 0}};
    const struct {
        double startDelay, endDelay, cutStart, cutEnd;
    } targets[] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {1500, 1500, 0, 0}, {-7, 0, 0, 0}, {0, 3, 100, 900}, {0, 0, 50, 99999}};
    for (const auto& l : layouts) {
        WavLayout w;
        w.blockAlign = l.blockAlign;
        w.bits = l.bits;
        w.byteRate = 48000u * l.blockAlign;
        const QByteArray input = makeWav(w, samplesOf(l.samples * l.blockAlign + l.tail));
        for (const auto& t : targets) {
            RunSettings settings{CrcMode::Ignored, t.startDelay, t.endDelay, t.cutStart, t.cutEnd};
            settings.throughFiles = true;
            const StreamRun run = runWav(input, settings);
            ASSERT_FALSE(run.output.isEmpty());
            const QByteArray reference = referenceRun(input, run.info, run.target);
            EXPECT_EQ(run.output, reference)
                << "align " << l.blockAlign << " delay " << t.startDelay << " cut " << t.cutStart << ":" << t.cutEnd;
            // The same through the buffer, from a stream the kernel cannot copy from.
            settings.throughFiles = false;
            EXPECT_EQ(runWav(input, settings).output, reference)
                << "buffered, align " << l.blockAlign << " delay " << t.startDelay;
        }
    }
}

TEST(WavRun, DelaySeekAndLog)
{
    WavLayout w;
    w.before = chunk("LIST", QByteArray(20000, 'L'));  // a header larger than 16384 bytes
    const QByteArray samples = samplesOf(4 * 96000);
    const QByteArray input = makeWav(w, samples);
    // 10 ms of silence: 480 sample frames, 1920 zero bytes.
    StreamRun run = runWav(input, {CrcMode::Ignored, 10});
    const int header = run.info.headerSize;
    ASSERT_GT(header, 16384);
    EXPECT_EQ(run.output.left(4), "RIFF");
    EXPECT_EQ(run.output.mid(8, header - 12), input.mid(8, header - 12));
    EXPECT_EQ(run.output.mid(header, 1920), QByteArray(1920, '\0'));
    EXPECT_EQ(run.output.mid(header + 1920), samples);
    EXPECT_EQ(readLe32(run.output, header - 4), quint32(samples.size() + 1920));
    EXPECT_EQ(readLe32(run.output, 4), quint32(run.output.size() - 8));
    EXPECT_EQ(run.log, QStringList({"====== PROCESSING LOG ======================", "Number of written samples = 96480",
                                    "Number of Errors= 0"}));

    // A start 1 s in: read from headerSize + 192000.
    run = runWav(input, {CrcMode::Ignored, -1000});
    EXPECT_EQ(run.output.mid(header), samples.mid(192000));
    EXPECT_EQ(run.log.mid(1, 3), QStringList({"Seeking....", "Done.", "Processing...."}));
}

TEST(WavRun, EightBitSilenceIsTheMidpoint)
{
    WavLayout w;
    w.channels = 1;
    w.bits = 8;
    w.blockAlign = 1;
    w.byteRate = 48000;
    const QByteArray samples = samplesOf(4800);
    const StreamRun run = runWav(makeWav(w, samples), {CrcMode::Ignored, 1});
    EXPECT_EQ(run.output.mid(44, 48), QByteArray(48, '\x80'));
    EXPECT_EQ(run.output.mid(44 + 48), samples);
}

TEST(WavRun, AbortLeavesAValidFile)
{
    const QByteArray input = makeWav({}, samplesOf(4 * 6000000));
    RunSettings settings;
    settings.abortAtProgress = 30;
    const QByteArray bytes = runWav(input, settings).output;
    ASSERT_GT(bytes.size(), 44);
    EXPECT_LT(bytes.size(), input.size());
    EXPECT_EQ(readLe32(bytes, 40), quint32(bytes.size() - 44));
    EXPECT_EQ(readLe32(bytes, 4), quint32(bytes.size() - 8));
    EXPECT_EQ(bytes.mid(44), input.mid(44, bytes.size() - 44));
}

// A read that fails part way is reported, for WAV as for the frame formats.
TEST(WavRun, AReadErrorIsReported)
{
    const QByteArray input = makeWav({}, samplesOf(4 * 200000));
    RunSettings settings;
    settings.failAfter = 44 + 4 * 1000;
    const StreamRun run = runWav(input, settings);
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(runWav(input).ok);
}

}  // namespace
