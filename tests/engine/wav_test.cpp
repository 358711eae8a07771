// SPDX-License-Identifier: GPL-3.0-or-later
// WAV: the header's chunks, the figures, the true data size (RF64 and BW64, sizes unknown, beyond
// the file or wrapped, the pad byte), headers that describe no usable samples, and the run: header
// copied with the output's sizes, silence, seek, end rule, the block copy against a sample-by-
// sample reference, the chunks after the data, RF64 beyond the largest RIFF size, outputs that
// cannot seek.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "../qstringprinter.h"
#include "bytes/streams.h"
#include "formats/wav.h"
#include "loop/runlog.h"
#include "streamfixture.h"
#include "values/target.h"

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
    return QByteArray(tag, 4) + le32(static_cast<quint32>(body.size())) + body;
}

struct WavShape {
    int channels = 2;
    quint32 sampleRate = 48000;
    int bits = 16;
    int blockAlign = 4;
    quint32 byteRate = 192000;
    QByteArray before;     // chunks between "fmt " and "data"
    QByteArray after;      // chunks after the sample data
    qint64 dataSize = -1;  // as the header states it; -1: the real size
    bool extensible = false;
    const char* form = "RIFF";  // "RF64" and "BW64" get a ds64 chunk with the real sizes
    QByteArray first;           // a chunk right after "WAVE" (a JUNK chunk reserved for ds64)
    bool pad = true;            // odd data is followed by a pad byte
    quint32 ds64Table = 0;      // entries in the ds64 chunk's table
};

QByteArray fmtBody(const WavShape& w)
{
    QByteArray body = le16(w.extensible ? 0xFFFE : 1) + le16(static_cast<quint16>(w.channels)) + le32(w.sampleRate) +
                      le32(w.byteRate) + le16(static_cast<quint16>(w.blockAlign)) + le16(static_cast<quint16>(w.bits));
    if (w.extensible)
        body += le16(22) + le16(static_cast<quint16>(w.bits)) + le32(0x3F) +
                QByteArray("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    return body;
}

QByteArray le64(quint64 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 8);
}
// The ds64 chunk (EBU Tech 3306): RIFF size, data size, sample count, table length and table.
QByteArray ds64(quint64 riffSize, quint64 dataSize, quint64 frames, quint32 table = 0)
{
    return chunk("ds64", le64(riffSize) + le64(dataSize) + le64(frames) + le32(table) + QByteArray(12 * table, 'T'));
}

QByteArray makeWav(const WavShape& w, const QByteArray& samples)
{
    const bool rf64 = std::string(w.form) != "RIFF";
    const quint32 dataSize = w.dataSize >= 0 ? quint32(w.dataSize) : quint32(samples.size());
    const QByteArray first =
        rf64 ? ds64(0, quint64(samples.size()), quint64(samples.size() / w.blockAlign), w.ds64Table) : w.first;
    const QByteArray body = first + chunk("fmt ", fmtBody(w)) + w.before + QByteArray("data", 4) +
                            le32(rf64 ? 0xFFFFFFFFu : dataSize) + samples +
                            QByteArray(w.pad ? samples.size() % 2 : 0, '\0') + w.after;
    QByteArray file = QByteArray(w.form, 4) + le32(rf64 ? 0xFFFFFFFFu : quint32(4 + body.size())) + "WAVE" + body;
    if (rf64) file.replace(20, 8, le64(quint64(file.size() - 8)));
    return file;
}

QByteArray samplesOf(int bytes)
{
    QByteArray s;
    for (int i = 0; i < bytes; ++i) s.append(static_cast<char>(i * 7 + 1));
    return s;
}

Analysis analyse(const QByteArray& bytes)
{
    return analyseBytes(analyseWav, bytes);
}

quint32 readLe32(const QByteArray& b, int at)
{
    quint32 v = 0;
    std::memcpy(&v, b.constData() + at, sizeof v);  // at any offset, aligned or not
    return v;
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
    WavShape lists;
    lists.before = chunk("LIST", QByteArray(26, 'i')) + chunk("fact", le32(1200));
    WavShape textWithData;
    textWithData.before = chunk("note", "a word: data!!");
    WavShape damaged;
    damaged.before = QByteArray("\x01\x02\x03\x04\x05", 5);
    WavShape cutShort;
    cutShort.dataSize = 100000;
    WavShape trailing;
    trailing.after = chunk("id3 ", QByteArray(96, 't'));
    WavShape empty;
    empty.dataSize = 0;
    WavShape extensible;
    extensible.channels = 6;
    extensible.bits = 24;
    extensible.blockAlign = 18;
    extensible.byteRate = 864000;
    extensible.extensible = true;
    const struct {
        const char* name;
        WavShape layout;
        int headerSize;
        qint64 totalSamples;
        const char* duration;
    } rows[] = {
        {"plain", {}, 44, 1200, "00:00:00.025"},
        {"listAndFact", lists, 44 + 34 + 12, 1200, "00:00:00.025"},
        // The chunks are found by their sizes: the word "data" inside an earlier chunk is no tag.
        {"dataInsideAChunk", textWithData, 44 + 22, 1200, "00:00:00.025"},
        // Where the sizes lead nowhere, the tags are searched for.
        {"bytesThatAreNoChunk", damaged, 44 + 5, 1200, "00:00:00.025"},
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
        EXPECT_EQ(info.totalFrames, r.totalSamples) << r.name;
        if (std::string(r.name) != "trailingChunk") {
            EXPECT_EQ(info.duration, r.duration) << r.name;
        }
    }
    // Trailing chunks count in the play time at the header's byte rate.
    EXPECT_EQ(analyse(makeWav(trailing, samplesOf(192000))).info.duration, "00:00:01.000");
}

// 32-bit sizes that end at 4 KiB, so that small files show what lies beyond 4 GiB.
constexpr WavLimits smallLimits{4094, 4096};
Analysis analyseWithSmallLimits(InputStream& input)
{
    return analyseWav(input, smallLimits);
}
bool processWithSmallLimits(const RunContext& context)
{
    return processWav(context, smallLimits);
}

WavShape eightBitMono()
{
    WavShape w;
    w.channels = 1;
    w.bits = 8;
    w.blockAlign = 1;
    w.byteRate = 48000;
    return w;
}

TEST(WavAnalysis, TheTrueDataSize)
{
    const QByteArray list = chunk("LIST", QByteArray("INFOINAM\x06\x00\x00\x00title\x00", 18));
    WavShape unknown, beyond, odd = eightBitMono(), oddNoPad = eightBitMono(), rf64, bw64, streamed;
    unknown.dataSize = 0xFFFFFFFF;
    beyond.dataSize = 100000;
    odd.after = list;
    oddNoPad.after = list;
    oddNoPad.pad = false;
    rf64.form = "RF64";
    rf64.after = list;
    bw64.form = "BW64";
    bw64.after = chunk("axml", "<x/>");
    streamed.form = "RF64";
    // What a writer that wrapped at 4096 leaves: the low bits of the size.
    WavShape wrapped, wrappedTwice, wrappedWithChunk, chunkAtTheStatedEnd, wrappedNowhere;
    wrapped.dataSize = 6000 - 4096;
    wrappedTwice.dataSize = 12000 - 2 * 4096;
    wrappedTwice.after = list;
    wrappedWithChunk.dataSize = 6000 - 4096;
    wrappedWithChunk.after = list;
    chunkAtTheStatedEnd.dataSize = 1904;
    wrappedNowhere.dataSize = 1904;
    const QByteArray streamedBytes = [&] {
        QByteArray b = makeWav(streamed, samplesOf(4802));
        b.replace(20, 24, QByteArray(24, '\0'));  // ds64 as a streaming writer leaves it: no sizes
        return b;
    }();
    const struct {
        const char* name;
        QByteArray bytes;
        Analyser analyser;
        qint64 totalSamples, sizeRemainder;
    } rows[] = {
        {"stated", makeWav({}, samplesOf(4800)), analyseWav, 1200, 0},
        {"statedWithAPartialFrame", makeWav({}, samplesOf(4803)), analyseWav, 1200, 3},
        // No size, or one beyond the file: the data runs to the end, in whole sample frames.
        {"sizeUnknown", makeWav(unknown, samplesOf(4802)), analyseWav, 1200, 0},
        {"sizeBeyondTheFile", makeWav(beyond, samplesOf(4802)), analyseWav, 1200, 0},
        // The pad byte and the chunk after odd data are no samples, with or without the pad.
        {"oddWithPadAndChunk", makeWav(odd, samplesOf(4801)), analyseWav, 4801, 0},
        {"oddWithoutPad", makeWav(oddNoPad, samplesOf(4801)), analyseWav, 4801, 0},
        {"rf64", makeWav(rf64, samplesOf(4800)), analyseWav, 1200, 0},
        {"bw64", makeWav(bw64, samplesOf(4800)), analyseWav, 1200, 0},
        {"rf64Streamed", streamedBytes, analyseWav, 1200, 0},
        {"wrapped", makeWav(wrapped, samplesOf(6000)), analyseWithSmallLimits, 1500, 0},
        {"wrappedTwice", makeWav(wrappedTwice, samplesOf(12000)), analyseWithSmallLimits, 3000, 0},
        {"wrappedWithAChunkAfter", makeWav(wrappedWithChunk, samplesOf(6000)), analyseWithSmallLimits, 1500, 0},
        {"aChunkAtTheStatedEnd", makeWav(chunkAtTheStatedEnd, samplesOf(1904) + chunk("junk", QByteArray(4096, 'j'))),
         analyseWithSmallLimits, 476, 0},
        // Neither the stated size nor a wrapped one ends where a chunk or the file does.
        {"wrappedNowhere", makeWav(wrappedNowhere, samplesOf(6002)), analyseWithSmallLimits, 1500, 0},
    };
    for (const auto& r : rows) {
        const Analysis a = analyseBytes(r.analyser, r.bytes);
        ASSERT_TRUE(a.recognised()) << r.name;
        EXPECT_EQ(a.info.totalFrames, r.totalSamples) << r.name;
        EXPECT_EQ(a.info.sizeRemainder, r.sizeRemainder) << r.name;
    }
    // With the real limits the small files' sizes hold as they stand.
    EXPECT_EQ(analyse(makeWav(wrapped, samplesOf(6000))).info.totalFrames, 476);
}

TEST(WavAnalysis, WhatIsNoUsableWav)
{
    const QByteArray samples = samplesOf(400);
    const QByteArray good = makeWav({}, samples);
    WavShape zeroAlign, hugeAlign, zeroRate, hugeRate, zeroByteRate, contradicting, extensible;
    hugeRate.sampleRate = 4000000000u;
    zeroAlign.blockAlign = 0;
    hugeAlign.blockAlign = 20000;
    zeroRate.sampleRate = 0;
    zeroByteRate.byteRate = 0;
    contradicting.blockAlign = 16384;
    extensible.extensible = true;
    extensible.channels = 6;
    extensible.bits = 24;
    extensible.blockAlign = 16;
    // IEEE float samples (format tag 3) of 32 bits in frames of 6 bytes.
    QByteArray float6 = makeWav({}, samples);
    float6.replace(20, 2, le16(3)).replace(32, 2, le16(6)).replace(34, 2, le16(32));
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
        {"blockAlignContradictsTheFormat", makeWav(contradicting, samples),
         "block align is 16384 bytes, but 2 channels of 16-bit samples take 4 bytes"},
        {"extensibleBlockAlignContradictsTheFormat", makeWav(extensible, samples),
         "block align is 16 bytes, but 6 channels of 24-bit samples take 18 bytes"},
        {"floatBlockAlignContradictsTheFormat", float6,
         "block align is 6 bytes, but 2 channels of 32-bit samples take 8 bytes"},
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
    // A coded format's block is its own: only samples side by side are held to channels times bytes.
    QByteArray adpcm = makeWav({}, samples);
    adpcm.replace(20, 2, le16(0x11)).replace(32, 2, le16(256)).replace(34, 2, le16(4));  // IMA ADPCM
    EXPECT_TRUE(analyse(adpcm).recognised()) << analyse(adpcm).refusal;
}

// The run as the sample-by-sample description has it, with the last partial sample frame filled
// with silence: the block copy must write the same bytes.
QByteArray referenceRun(const QByteArray& input, const StreamInfo& info, const Target& target)
{
    const int align = static_cast<int>(info.bytesPerFrame);
    const char silent = info.bitsPerSample == 8 ? '\x80' : '\0';
    const qint64 dataEnd = info.headerSize + info.totalFrames * align + info.sizeRemainder;
    QByteArray out = input.left(info.headerSize);
    qint64 endBound = target.endFrame + 1, limit = info.totalFrames;
    if (target.endFrame == info.totalFrames - 1 && info.sizeRemainder != 0) endBound = limit = info.totalFrames + 1;
    qint64 position = info.headerSize + std::max<qint64>(0, target.startFrame) * align;
    qint64 written = 0;
    for (qint64 current = target.startFrame; current < endBound; ++current, ++written) {
        if (current < 0 || current >= limit) {
            out += QByteArray(align, silent);
            continue;
        }
        const QByteArray frame = input.mid(position, std::min<qint64>(align, dataEnd - position));
        if (frame.isEmpty()) break;
        out += frame + QByteArray(align - frame.size(), silent);
        position += align;
    }
    // The pad byte, then what followed the input's data and its pad byte.
    if (written * align % 2 != 0) out += '\0';
    out += input.mid(dataEnd + (dataEnd - info.headerSize) % 2);
    out.replace(4, 4, le32(static_cast<quint32>(out.size() - 8)));
    out.replace(info.headerSize - 4, 4, le32(static_cast<quint32>(written * align)));
    return out;
}

TEST(WavRun, BlockCopyWritesWhatTheSampleBySampleRunWrites)
{
    const struct {
        int channels, blockAlign, bits, samples, tail;
    } layouts[] = {
        {2, 4, 16, 300001, 0}, {1, 3, 24, 99999, 2}, {6, 18, 24, 70001, 7}, {2, 2, 8, 100003, 1}, {1, 1, 8, 1000, 0}};
    const struct {
        double startDelay, endDelay, cutStart, cutEnd;
    } targets[] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {1500, 1500, 0, 0}, {-7, 0, 0, 0}, {0, 3, 100, 900}, {0, 0, 50, 99999}};
    for (const auto& l : layouts) {
        WavShape w;
        w.channels = l.channels;
        w.blockAlign = l.blockAlign;
        w.bits = l.bits;
        w.byteRate = 48000u * static_cast<quint32>(l.blockAlign);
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
    WavShape w;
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
    EXPECT_EQ(run.counts.unit, RunCounts::Unit::SampleFrames);
    EXPECT_EQ(run.counts.written, 96480);
    EXPECT_EQ(run.counts.silence, 480);

    // A start 1 s in: read from headerSize + 192000.
    run = runWav(input, {CrcMode::Ignored, -1000});
    EXPECT_EQ(run.output.mid(header), samples.mid(192000));
    EXPECT_EQ(run.log.mid(1, 3), QStringList({"Seeking....", "Done.", "Processing...."}));
}

TEST(WavRun, EightBitSilenceIsTheMidpoint)
{
    WavShape w;
    w.channels = 1;
    w.bits = 8;
    w.blockAlign = 1;
    w.byteRate = 48000;
    const QByteArray samples = samplesOf(4800);
    const StreamRun run = runWav(makeWav(w, samples), {CrcMode::Ignored, 1});
    EXPECT_EQ(run.output.mid(44, 48), QByteArray(48, '\x80'));
    EXPECT_EQ(run.output.mid(44 + 48), samples);
}

// Empty data gets only the silence a delay asks for: no sample stands in for the missing ones. The
// chunks after the data are copied all the same.
TEST(WavRun, EmptyDataGetsOnlyTheSilenceADelayAsksFor)
{
    WavShape empty;
    empty.after = chunk("id3 ", QByteArray(10, 't'));
    const QByteArray input = makeWav(empty, {});
    const struct {
        const char* name;
        double startDelay, endDelay;
        qint64 samples;
    } rows[] = {{"noDelay", 0, 0, 0}, {"startDelay", 100, 0, 4800}, {"silenceAtTheEnd", 0, -50, 2400}};
    for (const auto& r : rows) {
        const StreamRun run = runWav(input, {CrcMode::Ignored, r.startDelay, r.endDelay});
        ASSERT_TRUE(run.ok) << r.name;
        EXPECT_EQ(run.counts.written, r.samples) << r.name;
        EXPECT_EQ(run.counts.silence, r.samples) << r.name;
        EXPECT_EQ(readLe32(run.output, 40), quint32(r.samples * 4)) << r.name;
        EXPECT_EQ(readLe32(run.output, 4), quint32(run.output.size() - 8)) << r.name;
        EXPECT_EQ(run.output, input.left(44)
                                      .replace(4, 4, le32(quint32(run.output.size() - 8)))
                                      .replace(40, 4, le32(quint32(r.samples * 4))) +
                                  QByteArray(static_cast<qsizetype>(r.samples * 4), '\0') + empty.after)
            << r.name;
        EXPECT_EQ(run.log.at(run.log.size() - 2), QStringLiteral("Number of written samples = %1").arg(r.samples))
            << r.name;
    }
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

// An output that cannot seek back, as a pipe.
class PipeSink : public MemorySink {
public:
    bool writeAt(const quint8*, qint64, qint64) override { return false; }
    bool seekable() const override { return false; }
};

struct SinkRun {
    QByteArray output;
    QStringList log;
    bool ok = false;
};
// A run over `input` into `sink`, with the target the analysis of `analysed` gives: the same bytes,
// unless the file changed between analysis and run.
SinkRun runInto(MemorySink& sink, const QByteArray& analysed, const QByteArray& input, const Settings& settings,
                const WavLimits& limits = {}, const ProgressReport& progress = {},
                const std::atomic<bool>& abortFlag = std::atomic<bool>{false})
{
    MemorySource analysedSource(analysed);
    InputStream analysedStream(analysedSource);
    const Analysis analysis = analyseWav(analysedStream, limits);
    const Target target = computeTarget(analysis.info, settings);
    MemorySource source(input);
    InputStream in(source);
    MemorySink logBytes;
    SinkRun run;
    {
        OutputStream out(sink), logStream(logBytes);
        RunLog log(logStream);
        log.heading();
        run.ok = processWav(RunContext{in, out, log, analysis, target, CrcMode::Ignored, abortFlag, progress}, limits);
        log.closing();
    }
    run.output = sink.bytes;
    run.log = QString::fromUtf8(logBytes.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

quint64 readLe64(const QByteArray& b, int at)
{
    quint64 v = 0;
    std::memcpy(&v, b.constData() + at, sizeof v);
    return v;
}

const QByteArray listChunk = chunk("LIST", QByteArray("INFOINAM\x06\x00\x00\x00title\x00", 18));
const QByteArray junkForDs64 = chunk("JUNK", QByteArray(28, '\0'));

TEST(WavRun, TheDataHoldsTheWrittenFramesAndTheChunksAfterItFollow)
{
    WavShape odd8 = eightBitMono(), odd24 = eightBitMono(), junk, lists;
    odd8.after = listChunk;
    odd24.bits = 24;
    odd24.blockAlign = 3;
    odd24.byteRate = 144000;
    odd24.after = chunk("id3 ", QByteArray(11, 't'));
    junk.first = junkForDs64;
    lists.before = listChunk;
    lists.after = chunk("cue ", le32(1) + QByteArray(24, 'c')) + listChunk;
    const struct {
        const char* name;
        WavShape layout;
        int sampleBytes;
    } rows[] = {
        {"plain", {}, 4800},
        {"oddEightBitWithList", odd8, 4801},
        {"oddTwentyFourBitWithId3", odd24, 4803},
        {"junkReservedForDs64", junk, 4800},
        {"listsBeforeAndAfter", lists, 4800},
    };
    for (const auto& r : rows) {
        const QByteArray samples = samplesOf(r.sampleBytes);
        const QByteArray input = makeWav(r.layout, samples);
        const int align = r.layout.blockAlign;
        const char silent = r.layout.bits == 8 ? '\x80' : '\0';
        // A run without a change writes the file as it was, pad byte and chunks included.
        EXPECT_EQ(runWav(input).output, input) << r.name;

        // 10 ms of silence first; then 10 ms from 10 ms in.
        const struct {
            Settings settings;
            QByteArray data;
        } runs[] = {
            {{10, 0, 0, 0}, QByteArray(480 * align, silent) + samples},
            {{0, 0, 0.010, 0.020}, samples.mid(480 * align, 480 * align)},
        };
        for (const auto& run : runs) {
            const StreamRun done =
                runWav(input, {CrcMode::Ignored, run.settings.startDelayMs, 0, 1000 * run.settings.cutStartSeconds,
                               1000 * run.settings.cutEndSeconds});
            const QByteArray& out = done.output;
            const int header = done.info.headerSize;
            EXPECT_EQ(out.mid(8, header - 12), input.mid(8, header - 12)) << r.name;
            EXPECT_EQ(readLe32(out, header - 4), quint32(run.data.size())) << r.name;
            EXPECT_EQ(out.mid(header, run.data.size()), run.data) << r.name;
            EXPECT_EQ(out.mid(header + run.data.size()), QByteArray(run.data.size() % 2, '\0') + r.layout.after)
                << r.name;
            EXPECT_EQ(readLe32(out, 4), quint32(out.size() - 8)) << r.name;
            // And what the output says of itself.
            EXPECT_EQ(analyse(out).info.totalFrames, run.data.size() / align) << r.name;
        }
    }
}

TEST(WavRun, BeyondTheLargestRiffSizeTheOutputIsRf64)
{
    WavShape junk = eightBitMono(), rf64 = eightBitMono(), bw64 = eightBitMono();
    junk.first = junkForDs64;
    junk.after = listChunk;
    rf64.form = "RF64";
    rf64.ds64Table = 1;
    rf64.after = listChunk;
    bw64.form = "BW64";
    const struct {
        const char* name;
        WavShape layout;
        int sampleBytes;
        double startDelay;
        const char* form;
        int headerGrowth;  // a ds64 chunk put in
    } rows[] = {
        // RIFF size 36 + 4058: the largest plain RIFF.
        {"atTheLimit", eightBitMono(), 4058, 0, "RIFF", 0},
        {"oneFrameMore", eightBitMono(), 4059, 0, "RF64", 36},
        {"aDelayPassesTheLimit", eightBitMono(), 4000, 10, "RF64", 36},
        {"junkKeepsItsPlace", junk, 8000, 0, "RF64", 0},
        {"junkBelowTheLimit", junk, 2000, 0, "RIFF", 0},
        {"rf64StaysRf64", rf64, 8000, 10, "RF64", 0},
        {"rf64BelowTheLimit", rf64, 2000, 0, "RIFF", 0},
        {"bw64StaysBw64", bw64, 8000, 0, "BW64", 0},
    };
    for (const auto& r : rows) {
        const QByteArray samples = samplesOf(r.sampleBytes);
        const QByteArray input = makeWav(r.layout, samples);
        const StreamRun run =
            runStream(analyseWithSmallLimits, processWithSmallLimits, input, {CrcMode::Ignored, r.startDelay});
        ASSERT_TRUE(run.ok) << r.name;
        const QByteArray& out = run.output;
        const QByteArray data = QByteArray(qRound(r.startDelay * 48), '\x80') + samples;
        const int header = run.info.headerSize + r.headerGrowth;
        EXPECT_EQ(out.left(4), r.form) << r.name;
        EXPECT_EQ(out.mid(header - 8, 4), "data") << r.name;
        EXPECT_EQ(out.mid(header, data.size()), data) << r.name;
        EXPECT_EQ(out.mid(header + data.size()), QByteArray(data.size() % 2, '\0') + r.layout.after) << r.name;
        // The chunks from "fmt " to "data" as they were.
        const qsizetype fmt = input.indexOf("fmt ");
        EXPECT_EQ(out.mid(out.indexOf("fmt "), run.info.headerSize - 8 - fmt),
                  input.mid(fmt, run.info.headerSize - 8 - fmt))
            << r.name;
        const bool plain = std::string(r.form) == "RIFF";
        if (plain) {
            EXPECT_EQ(readLe32(out, 4), quint32(out.size() - 8)) << r.name;
            EXPECT_EQ(readLe32(out, header - 4), quint32(data.size())) << r.name;
            // A ds64 chunk becomes JUNK of its size; a JUNK chunk stays.
            if (!r.layout.first.isEmpty() || std::string(r.layout.form) != "RIFF") {
                EXPECT_EQ(out.mid(12, 4), "JUNK") << r.name;
            }
            if (r.startDelay == 0 && std::string(r.layout.form) == "RIFF") {
                EXPECT_EQ(out, input) << r.name;
            }
        } else {
            EXPECT_EQ(readLe32(out, 4), 0xFFFFFFFFu) << r.name;
            EXPECT_EQ(readLe32(out, header - 4), 0xFFFFFFFFu) << r.name;
            EXPECT_EQ(out.mid(12, 4), "ds64") << r.name;
            EXPECT_EQ(readLe64(out, 20), quint64(out.size() - 8)) << r.name;
            EXPECT_EQ(readLe64(out, 28), quint64(data.size())) << r.name;
            EXPECT_EQ(readLe64(out, 36), quint64(data.size())) << r.name;  // sample frames of one byte
            EXPECT_EQ(readLe32(out, 44), r.layout.ds64Table) << r.name;
        }
        EXPECT_EQ(run.log.join('\n').contains(QStringLiteral("written as %1").arg(r.form)), !plain) << r.name;
        // Read back without any lowered limit: the output says how many frames it holds.
        const Analysis back = analyse(out);
        EXPECT_EQ(back.info.totalFrames, data.size()) << r.name;
        EXPECT_EQ(back.info.headerSize, header) << r.name;
    }
}

TEST(WavRun, AnOutputThatCannotSeekGetsTheSameBytes)
{
    WavShape odd8 = eightBitMono(), junk = eightBitMono(), rf64;
    odd8.after = listChunk;
    junk.first = junkForDs64;
    rf64.form = "RF64";
    const struct {
        const char* name;
        QByteArray input;
        Settings settings;
        WavLimits limits;
    } rows[] = {
        {"delay", makeWav({}, samplesOf(40000)), {10, 0, 0, 0}, {}},
        {"cut", makeWav({}, samplesOf(40000)), {0, 0, 0.005, 0.015}, {}},
        {"endBeyondTheInput", makeWav({}, samplesOf(40000)), {0, -20, 0, 0}, {}},
        {"oddWithAChunkAfter", makeWav(odd8, samplesOf(4801)), {1, 0, 0, 0}, {}},
        {"rf64BelowTheLimit", makeWav(rf64, samplesOf(4800)), {-5, 0, 0, 0}, {}},
        {"rf64Inserted", makeWav(odd8, samplesOf(4801)), {10, 0, 0, 0}, smallLimits},
        {"rf64InTheJunksPlace", makeWav(junk, samplesOf(8000)), {0, 0, 0, 0}, smallLimits},
    };
    for (const auto& r : rows) {
        MemorySink file;
        PipeSink pipe;
        const SinkRun toFile = runInto(file, r.input, r.input, r.settings, r.limits);
        const SinkRun toPipe = runInto(pipe, r.input, r.input, r.settings, r.limits);
        EXPECT_TRUE(toFile.ok && toPipe.ok) << r.name;
        EXPECT_EQ(toPipe.output, toFile.output) << r.name;
        EXPECT_EQ(toPipe.log, toFile.log) << r.name;
    }
}

TEST(WavRun, ARunThatEndsEarlyStatesWhatItWrote)
{
    // The input lost its last 4000 bytes between analysis and run.
    WavShape withList;
    withList.after = listChunk;
    const QByteArray analysed = makeWav(withList, samplesOf(4 * 20000));
    const QByteArray shrunk = analysed.left(analysed.size() - listChunk.size() - 4000);
    MemorySink file;
    const SinkRun patched = runInto(file, analysed, shrunk, {});
    EXPECT_TRUE(patched.ok);
    EXPECT_EQ(patched.output, shrunk.left(4) + le32(static_cast<quint32>(shrunk.size() - 8)) + shrunk.mid(8, 32) +
                                  le32(static_cast<quint32>(shrunk.size() - 44)) + shrunk.mid(44));
    PipeSink pipe;
    const SinkRun streamed = runInto(pipe, analysed, shrunk, {});
    EXPECT_FALSE(streamed.ok);
    EXPECT_TRUE(streamed.log.join('\n').contains("ERROR: the input ended inside its sample data")) << streamed.log;

    // Aborted after about a third of an output planned beyond the limit: what was written fits a plain
    // RIFF, with JUNK where ds64 was to be, and the chunks after the data are there.
    const QByteArray big = makeWav(withList, samplesOf(4 * 6000000));
    const WavLimits limits{20000000, qint64(1) << 32};
    std::atomic<bool> abortFlag{false};
    MemorySink aborted;
    const SinkRun run = runInto(
        aborted, big, big, {}, limits,
        [&](qint32 v) {
            if (v >= 30) abortFlag = true;
        },
        abortFlag);
    const QByteArray& out = run.output;
    ASSERT_GT(out.size(), 80 + listChunk.size());
    EXPECT_LT(out.size(), 20000000);
    EXPECT_EQ(out.left(4), "RIFF");
    EXPECT_EQ(out.mid(12, 8), "JUNK" + le32(28));
    EXPECT_EQ(readLe32(out, 4), quint32(out.size() - 8));
    const qint64 dataBytes = out.size() - 80 - listChunk.size();
    EXPECT_EQ(readLe32(out, 76), quint32(dataBytes));
    EXPECT_EQ(out.mid(80, dataBytes), big.mid(44, dataBytes));
    EXPECT_TRUE(out.endsWith(listChunk));
}

// The analysis hands the run the layout it found: where the samples and the chunks after them lie.
TEST(WavAnalysis, TheLayoutGoesToTheRun)
{
    WavShape w;
    w.before = chunk("LIST", QByteArray(30, 'L'));
    w.after = listChunk;
    const QByteArray input = makeWav(w, samplesOf(4 * 1000 + 2));
    const Analysis a = analyse(input);
    ASSERT_TRUE(a.recognised());
    const WavLayout& layout = a.wav;
    EXPECT_EQ(layout.form, WavLayout::Form::Riff);
    EXPECT_EQ(layout.headerSize, 44 + 38);
    EXPECT_EQ(layout.dataBytes, 4002);
    EXPECT_EQ(layout.blockAlign, 4);
    EXPECT_EQ(layout.trailingOffset, 44 + 38 + 4002);
    EXPECT_EQ(layout.trailingBytes, listChunk.size());
    EXPECT_EQ(layout.fileSize, input.size());
    EXPECT_FALSE(layout.headerDigest.isEmpty());
}

// A file whose header changed between analysis and run is not the file analysed: the run writes
// nothing and says so. Other changes leave the layout as it was, and the run goes on.
TEST(WavRun, AHeaderChangedAfterTheAnalysisEndsTheRun)
{
    WavShape w;
    w.before = chunk("LIST", QByteArray(30, 'L'));
    const QByteArray analysed = makeWav(w, samplesOf(4 * 1000));
    QByteArray otherRate = analysed, otherList = analysed, otherSamples = analysed;
    otherRate[24] = '\x44';   // the sample rate, in "fmt "
    otherList[60] = 'X';      // inside the LIST chunk before "data"
    otherSamples[100] = 'S';  // a sample byte
    const struct {
        const char* name;
        QByteArray input;
        bool refused;
    } rows[] = {{"sampleRate", otherRate, true},
                {"listChunk", otherList, true},
                {"headerCutShort", analysed.left(50), true},
                {"sampleByte", otherSamples, false}};
    for (const auto& r : rows) {
        MemorySink sink;
        const SinkRun run = runInto(sink, analysed, r.input, {});
        EXPECT_EQ(run.ok, !r.refused) << r.name;
        const QStringList refusal = {"====== PROCESSING LOG ======================",
                                     "ERROR: the input is no longer the WAV file that was analysed.",
                                     "Number of written samples = 0", "Number of Errors= 0"};
        if (r.refused) {
            EXPECT_EQ(run.log, refusal) << r.name;
            EXPECT_TRUE(run.output.isEmpty()) << r.name;
        } else {
            EXPECT_EQ(run.output, r.input) << r.name;
        }
    }
}

}  // namespace
