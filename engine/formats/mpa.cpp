// SPDX-License-Identifier: GPL-3.0-or-later
// MPEG audio elementary streams, Layers I to III: MPEG-1 (ISO/IEC 11172-3), MPEG-2 at the low
// sampling frequencies (ISO/IEC 13818-3) and the MPEG-2.5 extension below them. The frames as the
// walk and the loop measure them (free format too), the analysis with the tags around the frames
// and the header frame in front of them (the file's layout), the silent frame, and the points the
// shared frame loop needs (the sync word, one CRC word in protected Layer II frames,
// resynchronisation from two bytes into the previous frame, the tags and the header frame around
// the frames). The header itself, its tables and the CRC are mpaheader's.

#include "formats/mpa.h"

#include "bytes/streams.h"
#include "formats/id3tags.h"
#include "formats/mpaheaderframe.h"
#include "formats/mpasilence.h"
#include "loop/crcbehind.h"
#include "loop/frameloop.h"
#include "loop/framewalk.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Frames are taken as complete from 12 bytes on.
constexpr int shortestMpaFrame = 12;

inline constexpr std::array<const char*, 3> mpaVersionNames = {"1", "2", "2.5"};
// The channel arrangement by mode.
inline constexpr std::array<const char*, 4> mpegChannelsMode = {"Stereo", "Joint Stereo", "Dual Channel (Dual Mono)",
                                                                "Single Channel (Mono)"};

// The frames of a stream repeat their header bytes, but for the padding bit and, at a variable
// bit rate, bitrate_index: the fields are read once for each bit rate, and again only when the
// other bits differ from those of the frame before.
class MpaHeaderMemo {
public:
    MpaHeader of(const quint8* frame)
    {
        const quint32 word = qFromBigEndian<quint32>(frame);
        const quint32 rest = word | paddingBit | bitrateBits;
        if (rest != key) {
            key = rest;
            known = 0;
        }
        const auto rate = (word & bitrateBits) >> 12;
        MpaHeader& header = headers[rate];
        if ((known & (1u << rate)) == 0) {
            known |= 1u << rate;
            header = readMpaHeader(frame);
        }
        header.coded.paddingBit = (word & paddingBit) != 0 ? 1 : 0;
        return header;
    }

private:
    static constexpr quint32 paddingBit = 0x200;
    static constexpr quint32 bitrateBits = 0xF000;
    quint32 key = 0;    // no header has all sync bits clear
    quint32 known = 0;  // the bit rates read for the key
    std::array<MpaHeader, 16> headers{};
};

// A frame: 4 header bytes, then the rest of the frame length (4 when the header gives less).
int mpaFrameExtent(const quint8* bytes, int available, bool& wantedMore, int freeFormatBytes)
{
    const int length =
        available < mpaHeaderBytes ? mpaHeaderBytes : std::max(mpaFrameLength(bytes, freeFormatBytes), mpaHeaderBytes);
    wantedMore = length > available;
    return std::min(length, available);
}

// Reads one frame from the current position: 4 header bytes, then the rest of the frame length.
// Returns the bytes placed in the buffer (4 when the header gives a length below 4).
int readMpaFrame(InputStream& input, quint8* buffer, int freeFormatBytes = 0)
{
    return readMeasured(input, buffer, mpaLargestFrame, 0, [&](const quint8* b, int n, bool& more) {
        return mpaFrameExtent(b, n, more, freeFormatBytes);
    });
}

// The frames as the walk and the loop measure them: the stream's version decides its sync word,
// and free-format frames have the length found for them.
class MpaSyntax : public FrameSyntax {
public:
    MpaSyntax(bool isMpeg25, int freeFormatLength) : mpeg25(isMpeg25), freeFormatBytes(freeFormatLength) {}

    int syncLength() const override { return 2; }
    quint8 syncByte() const override { return 0xFF; }
    // The sync word of the stream's version: MPEG-2.5 frames keep 11 bits of it.
    bool looksLikeSync(const quint8* bytes) const override
    {
        return isMpaSync(bytes) || (mpeg25 && isMpeg25Sync(bytes));
    }
    // A header with a layer, a bit rate of the tables (or the free-format length found) and a
    // sample rate.
    int frameLength(const quint8* header) const override
    {
        // The layer code, bitrate_index and sampling_frequency of the header's second and third bytes.
        const int layerCode = (header[1] >> 1) & 3;
        const int bitrateIndex = header[2] >> 4;
        const int samplingFrequency = (header[2] >> 2) & 3;
        if (layerCode == 0 || bitrateIndex == 15 || samplingFrequency == 3 ||
            (bitrateIndex == 0 && freeFormatBytes == 0))
            return 0;
        return mpaFrameLength(header, freeFormatBytes);
    }
    // The version, the layer and the sample rate stay fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        const MpaHeader h = readMpaHeader(header);
        const MpaHeader r = readMpaHeader(reference);
        return h.version == r.version && h.layer == r.layer && h.sampleRate == r.sampleRate;
    }

private:
    bool mpeg25;
    int freeFormatBytes;
};

// Free format (bitrate_index 0) announces no length: it is the distance from the first frame to
// the next with the same header, less the first one's padding, confirmed by a third frame at that
// distance or by the end of the frames at `end`. Returns the length without padding, 0 for none.
int findFreeFormatLength(InputStream& input, qint64 first, qint64 end)
{
    std::vector<quint8> b(2 * static_cast<size_t>(mpaLargestFrame) + 2 * mpaHeaderBytes);
    input.seek(first);
    const qint64 got = input.read(b.data(), static_cast<qint64>(b.size()));
    if (got < mpaHeaderBytes) return 0;
    // The same sync word, version, layer and protection, bit rate and sampling frequency, and mode.
    const auto sameHeader = [&](qint64 at) {
        const quint8* h = b.data() + at;
        return at + mpaHeaderBytes <= got && h[0] == b[0] && h[1] == b[1] && (h[2] & 0xFC) == (b[2] & 0xFC) &&
               (h[3] & 0xC0) == (b[3] & 0xC0);
    };
    const MpaHeader h = readMpaHeader(b.data());
    const int slot = h.slotBytes();
    for (qint64 next = mpaHeaderBytes + 1; next <= mpaLargestFrame && next < got; ++next) {
        if (!sameHeader(next)) continue;
        const qint64 length = next - h.coded.paddingBit * slot;
        if (length <= mpaHeaderBytes || length % slot != 0) continue;
        const qint64 third = next + length + readMpaHeader(b.data() + next).coded.paddingBit * slot;
        if (first + third == end || sameHeader(third)) return static_cast<int>(length);
    }
    return 0;
}

// Two bytes 0xFF 0xE0 to 0xE7 are common in other data: an MPEG-2.5 frame counts when its header
// is valid and the next frame of its version, layer and sampling frequency follows where it ends
// (or the frames end there). Free format is not taken for MPEG-2.5.
bool isConfirmedMpeg25Frame(InputStream& input, qint64 at, qint64 end)
{
    quint8 b[mpaHeaderBytes] = {};
    input.seek(at);
    if (input.read(b, mpaHeaderBytes) != mpaHeaderBytes) return false;
    const MpaHeader h = readMpaHeader(b);
    if (!h.statesFrame() || h.freeFormat()) return false;
    const int length = mpaFrameLength(h);
    if (at + length == end) return true;
    quint8 n[mpaHeaderBytes] = {};
    input.seek(at + length);
    return input.read(n, mpaHeaderBytes) == mpaHeaderBytes && isMpeg25Sync(n) && (n[1] & 0xFE) == (b[1] & 0xFE) &&
           (n[2] & 0x0C) == (b[2] & 0x0C);
}

// The first frame from `from` on: a 12-bit sync word, or a confirmed MPEG-2.5 frame. Returns its
// position, or -1 when none starts before `end`.
qint64 findFirstFrame(InputStream& input, qint64 from, qint64 end)
{
    input.seek(from);
    for (;;) {
        if (scanForSync(input, 2, [](const quint8* b) { return isMpaSync(b) || isMpeg25Sync(b); }) < 0) return -1;
        const qint64 at = input.position();
        if (at >= end) return -1;
        quint8 b[2] = {};
        input.read(b, 2);
        if (isMpaSync(b) || isConfirmedMpeg25Frame(input, at, end)) return at;
        input.seek(at + 1);
    }
}

// Where the frames start and what they say there: the layout so far, the first frame's bytes as
// read and the header of the first audio frame (of the header frame when none follows).
struct StreamStart {
    MpaLayout layout;
    std::vector<quint8> first;
    MpaHeader audio{};
};

StreamStart findStreamStart(InputStream& input, const Id3Tags& tags)
{
    StreamStart s;
    MpaLayout& layout = s.layout;
    layout.id3v2Bytes = tags.leading;
    layout.apeBytes = tags.ape;
    layout.id3v1Bytes = tags.id3v1();
    layout.audioStart = tags.leading;
    layout.audioEnd = input.size() - tags.trailing;
    const qint64 end = layout.audioEnd;
    layout.firstFrame = findFirstFrame(input, tags.leading, end);
    if (layout.firstFrame < 0) return s;
    s.first.resize(mpaLargestFrame + FrameFormat::bufferSlack);
    input.seek(layout.firstFrame);
    input.read(s.first.data(), mpaHeaderBytes);
    s.audio = readMpaHeader(s.first.data());
    if (s.audio.freeFormat()) layout.freeFormatBytes = findFreeFormatLength(input, layout.firstFrame, end);
    input.seek(layout.firstFrame);
    const int n = readMpaFrame(input, s.first.data(), layout.freeFormatBytes);
    const bool complete = n >= shortestMpaFrame && n == mpaFrameLength(s.first.data(), layout.freeFormatBytes);
    s.first.resize(static_cast<size_t>(std::max(n, 0)));
    layout.mpeg25 = s.audio.version == MpaVersion::Mpeg25;
    // A header frame: only ever the very first frame, and not audio.
    if (layout.firstFrame != tags.leading || s.audio.layer != 3 || !complete) return s;

    layout.headerFrame = parseMpaHeaderFrame(s.first);
    if (!layout.headerFrame) return s;
    layout.audioStart = layout.firstFrame + n;
    quint8 next[mpaHeaderBytes] = {};
    input.seek(layout.audioStart);
    if (input.read(next, mpaHeaderBytes) == mpaHeaderBytes && (isMpaSync(next) || isMpeg25Sync(next))) {
        const MpaHeader h = readMpaHeader(next);
        layout.freeFormatBytes = h.freeFormat() ? findFreeFormatLength(input, layout.audioStart, end) : 0;
        s.audio = h;
        layout.mpeg25 = h.version == MpaVersion::Mpeg25;
    }
    return s;
}

// The header of the silent frames of a stream whose header frame announces a variable bit rate:
// the first audio frame's at the lowest bit rate that its mode may take and that holds the silent
// frame, the smallest valid frame.
std::optional<MpaHeader> lowestRateHeader(const MpaHeader& header)
{
    for (int index = 1; index < 15; ++index) {
        MpaHeaderFields coded = header.coded;
        coded.bitrateIndex = index;
        const MpaHeader lowest = mpaHeaderOf(coded);
        if (mpaModeAllowed(lowest) && !buildMpaSilentFrame(lowest).empty()) return lowest;
    }
    return std::nullopt;
}

// The silent frame: silence in the stream's own layout, built from the header of the first audio
// frame with its padding bit cleared: of the nominal frame length, or, where the header frame
// announces a variable bit rate, of the smallest frame the header takes. Where none can be built
// it is the first frame (a header frame with its tag cleared, a frame without audio), and
// `repeatsFirstFrame` says so.
std::vector<quint8> mpaSilence(const FrameHeader& firstAudioFrame, const StreamStart& s, bool& repeatsFirstFrame)
{
    MpaHeaderFields coded = readMpaHeader(firstAudioFrame.data()).coded;
    coded.paddingBit = 0;
    MpaHeader header = mpaHeaderOf(coded);
    if (s.layout.headerFrame && s.layout.headerFrame->variableBitrate() && !header.freeFormat())
        header = lowestRateHeader(header).value_or(header);
    std::vector<quint8> silence = mpaSilentFrameFor(header);
    if (!silence.empty() && mpaFrameLength(silence.data()) != static_cast<int>(silence.size())) silence.clear();
    repeatsFirstFrame = silence.empty();
    if (!repeatsFirstFrame) return silence;

    std::vector<quint8> first = s.first;
    if (const auto& tag = s.layout.headerFrame) {
        std::fill(first.begin() + tag->tagOffset, first.end(), quint8{0});
        // A CRC word covers the last 16 header bits and the side information, which the tag may
        // overlap (ISO/IEC 11172-3 2.4.3.1).
        const MpaHeader t = readMpaHeader(first.data());
        const int sideInfo = layer3SideInfoBytes(t);
        if (t.hasCrc() && static_cast<int>(first.size()) >= 6 + sideInfo) {
            const quint16 crc = mpaCrcCheck(first.data(), 8 * sideInfo);
            first[4] = static_cast<quint8>(crc >> 8);
            first[5] = static_cast<quint8>(crc & 0xFF);
        }
    }
    silence.assign(mpaLargestFrame + FrameFormat::bufferSlack, 0);
    std::memcpy(silence.data(), first.data(), first.size());
    silence.resize(static_cast<size_t>(std::max(mpaFrameLength(silence.data(), s.layout.freeFormatBytes), 0)));
    return silence;
}

// The loop's plug-in. Around the frames the loop copies the tags, and writes the header frame in
// front of them, which is rewritten from what the frames written were.
class MpaFormat : public FrameFormat {
public:
    MpaFormat(const Analysis& analysis, InputStream& wholeInput, const FrameIndex* walkCounted)
        : input(wholeInput),
          countedWalk(walkCounted),
          layout(analysis.mpa),
          syntax(layout.mpeg25, layout.freeFormatBytes),
          freeFormatBitrate(layout.freeFormatBytes > 0 ? static_cast<int>(analysis.info.bitrate) : 0),
          variableBitrate(layout.headerFrame && layout.headerFrame->variableBitrate()),
          sampleRate(analysis.info.sampleRate),
          layer(analysis.info.layer),
          bitrate(analysis.info.bitrate)
    {
    }

    int syncLength() const override { return syntax.syncLength(); }
    quint8 syncByte() const override { return syntax.syncByte(); }
    bool looksLikeSync(const quint8* bytes) const override { return syntax.looksLikeSync(bytes); }
    int frameLength(const quint8* header) const override { return syntax.frameLength(header); }
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        return syntax.agrees(header, reference);
    }
    int minimumRead() const override { return mpaHeaderBytes; }
    int shortestFrame() const override { return shortestMpaFrame; }
    int largestFrame() const override { return mpaLargestFrame; }
    // The header frame's rewrite needs to know whether anything that may be a frame was read
    // after the last frame written.
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        const int n = mpaFrameExtent(bytes, available, wantedMore, layout.freeFormatBytes);
        if (record && n >= mpaHeaderBytes) record->frameRead();
        return n;
    }
    int announcedLength(const quint8* frame) const override { return mpaFrameLength(frame, layout.freeFormatBytes); }

    // The audio frames lie between the tags, after the header frame; the tags are copied as they
    // are, the leading one first and the trailing ones last.
    FrameStretch frameStretch() const override
    {
        FrameStretch s;
        s.start = layout.audioStart;
        if (layout.apeBytes + layout.id3v1Bytes > 0) s.end = layout.audioEnd;
        if (layout.id3v2Bytes > 0)
            s.before.push_back(
                {0, layout.id3v2Bytes, QStringLiteral("ID3v2 tag of %1 bytes copied.").arg(layout.id3v2Bytes)});
        if (layout.apeBytes > 0)
            s.after.push_back({layout.audioEnd, layout.apeBytes,
                               QStringLiteral("APEv2 tag of %1 bytes copied.").arg(layout.apeBytes)});
        if (layout.id3v1Bytes > 0)
            s.after.push_back({layout.audioEnd + layout.apeBytes, layout.id3v1Bytes,
                               QStringLiteral("ID3v1 tag of %1 bytes copied.").arg(layout.id3v1Bytes)});
        return s;
    }

    // The header frame follows the leading tag; what it says is known once the frames are written.
    HeaderBytes headerInFront(bool seekable) override
    {
        if (!layout.headerFrame) return {};
        if (!seekable)
            return {{},
                    QStringLiteral("Note: the output cannot seek; the %1 header frame is left out, since what it "
                                   "says is known only once the frames are written.")
                        .arg(layout.headerFrame->name)};
        record.emplace(layout.firstAudioFrame - layout.audioStart, layout.lastAudioFrame - layout.audioStart,
                       [this](qint64 at, qint64 count, quint64& bytes) { return measureFrames(at, count, bytes); });
        music.emplace(lameCrc16, quint16{0});
        return {layout.headerFrame->data, {}};
    }
    void frameWritten(const quint8*, int length, qint64 inputOffset) override
    {
        if (record) record->frameWritten(length, inputOffset);
    }
    // The music CRC is taken in on a thread of its own: it reads every byte of every frame.
    void bytesWritten(const quint8* bytes, qint64 n, const BlockLease& keep) override
    {
        if (music) music->add(bytes, n, keep);
    }
    // The header frame tells the output's frames, as they were written. Where they are the input's
    // frames as they were, it stays as it was, byte for byte: a music CRC that does not match
    // damaged audio keeps saying so.
    HeaderBytes rewrittenHeader() override
    {
        const MpaHeaderFrame& tag = *layout.headerFrame;
        // A run that counted the walk knows the input's last frame only now.
        if (countedWalk) record->setLastInputFrame(countedWalk->lastOffset);
        MpaOutputFrames written = record->frames();
        written.musicCrc = music->value();
        const auto length = static_cast<qint64>(tag.data.size());
        if (written.sameAsInput)
            return {{}, QStringLiteral("%1 header frame of %2 bytes copied.").arg(tag.name).arg(length)};
        return {rebuildMpaHeaderFrame(tag, written),
                QStringLiteral("%1 header frame of %2 bytes copied and rewritten: %3 frames, %4 bytes.")
                    .arg(tag.name)
                    .arg(length)
                    .arg(written.frames)
                    .arg(static_cast<quint64>(length) + written.audioBytes)};
    }

    // Sample rate (which tells the version too), layer and bit rate (as the tables give it, and
    // the stream's own for free format). A stream whose header frame announces a variable bit
    // rate changes its rate at will: that is no event.
    bool parametersChanged(const quint8* frame) override
    {
        // What the answer depends on (the version, layer, bit rate and sampling frequency bits),
        // as the frame before had it: the same bits give the same answer, no change.
        const quint32 key = qFromBigEndian<quint32>(frame) & (variableBitrate ? 0x001F0C00 : 0x001FFC00);
        if (key == lastKey) return false;
        lastKey = key;
        const MpaHeader h = headers.of(frame);
        const int rate = h.freeFormat() && freeFormatBitrate > 0 ? freeFormatBitrate : h.bitrate;
        if (h.sampleRate == sampleRate && h.layer == layer && (rate == bitrate || variableBitrate)) {
            bitrate = rate;
            return false;
        }
        sampleRate = h.sampleRate;
        layer = h.layer;
        bitrate = rate;
        return true;
    }

    // Only Layer II frames that carry a CRC word are checked.
    void crcWords(const quint8* frame, int length, CrcWords& words) const override
    {
        // The layer bits 10 and protection_bit 0, before the header is read.
        if ((frame[1] & 0x07) != 0x04) return;
        const MpaHeader h = headers.of(frame);
        if (h.layer == 2 && h.hasCrc()) words.push_back({"Crc", 4, layer2Crc(h, frame, length)});
    }

    // The search always starts two bytes into the previously read frame.
    qint64 resyncStart(bool, int previousRead) const override { return 2 - previousRead; }

    // Whether the header frame's tables could not be made exact.
    bool measureFailed() const { return record && record->measureFailed(); }

private:
    // The bytes of `count` frames that follow one another in the frames' stretch from `at` on,
    // each of its announced length as the loop wrote it: read again, a header at a time.
    bool measureFrames(qint64 at, qint64 count, quint64& bytes) const
    {
        ByteSource& source = input.byteSource();
        const qint64 base = input.origin() + layout.audioStart;
        std::vector<quint8> block(1 << 16);
        qint64 blockStart = 0, blockBytes = 0;
        bytes = 0;
        for (qint64 frame = 0; frame < count; ++frame) {
            if (at < blockStart || at + mpaHeaderBytes > blockStart + blockBytes) {
                blockStart = at;
                blockBytes = source.readAt(block.data(), static_cast<qint64>(block.size()), base + at);
                if (blockBytes < mpaHeaderBytes) return false;
            }
            const quint8* header = block.data() + (at - blockStart);
            if (!isMpaSync(header) && !isMpeg25Sync(header)) return false;
            const int length = mpaFrameLength(header, layout.freeFormatBytes);
            if (length <= 0) return false;
            bytes += static_cast<quint64>(length);
            at += length;
        }
        return true;
    }

    InputStream& input;             // the whole input, the frames' stretch within it
    const FrameIndex* countedWalk;  // the walk the run counts, where it counts it
    const MpaLayout& layout;
    MpaSyntax syntax;
    int freeFormatBitrate;  // what free-format frames count as, 0 for a stream of another kind
    bool variableBitrate;   // a Xing or VBRI tag (not Info) says so
    // The basic parameters of the latest frame.
    qint64 sampleRate;
    qint32 layer;
    qint64 bitrate;
    quint32 lastKey = ~0u;                 // the bits they come from; none at first
    mutable MpaHeaderMemo headers;         // of the frame at hand
    std::optional<MpaFrameRecord> record;  // while a header frame waits for its rewrite
    std::optional<CrcBehind> music;        // the music CRC of the frames written, meanwhile
};

}  // namespace

Analysis analyseMpa(InputStream& input)
{
    return analyseMpa(input, WalkPlan{});
}

Analysis analyseMpa(InputStream& input, const WalkPlan& plan)
{
    const qint64 fileSize = input.size();
    StreamStart start = findStreamStart(input, findId3Tags(input));
    MpaLayout& layout = start.layout;
    if (layout.firstFrame < 0) return Analysis::unrecognised();
    if (start.audio.freeFormat() && layout.freeFormatBytes == 0)
        return Analysis::unrecognised(
            QStringLiteral("a free-format MPEG audio stream (bit rate index 0) whose frame length cannot be found: "
                           "no frame with the same header follows the first at a distance the next frame confirms"));
    // The walk runs over the audio frames, as the run does: between the tags, after the header frame.
    InputStream frames(input.byteSource(), input.origin() + layout.audioStart, input.origin() + layout.audioEnd);
    const MpaSyntax syntax(layout.mpeg25, layout.freeFormatBytes);
    FrameIndex index = walkFrames(frames, syntax, plan);
    if (frames.failed() || input.failed()) return Analysis::unreadable();
    if (!index.found()) return Analysis::unrecognised();
    layout.firstAudioFrame = layout.audioStart + index.firstFrame();
    layout.lastAudioFrame = layout.audioStart + frameOffset(frames, syntax, index, index.frames - 1);
    if (frames.failed()) return Analysis::unreadable();
    // The figures are those of the first frame the walk confirmed (the first sync word may have
    // been a false one).
    const MpaHeader h = readMpaHeader(index.firstHeader.data());
    // Free format has the rate its frame length gives.
    const int samples = h.samplesPerFrame();
    const double freeRate = layout.freeFormatBytes * 8.0 * h.sampleRate / (samples * 1000.0);
    const int bitrate = std::max(start.audio.freeFormat() ? qRound(freeRate) : h.bitrate, 8);

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Mpa;
    info.fileType = QStringLiteral("mpeg %1 layer %2")
                        .arg(QLatin1String(mpaVersionNames[static_cast<size_t>(h.version)]))
                        .arg(h.layer);
    info.bitrate = bitrate;
    info.mpegModeCode = h.coded.mode;
    info.channelsMode = QString::fromLatin1(mpegChannelsMode[static_cast<size_t>(h.coded.mode)]);
    info.lfe = lfeText(false);
    info.fileSize = fileSize;
    info.layer = h.layer;
    info.sampleRate = h.sampleRate;
    setWalkFigures(info, index, frames.size(), h.sampleRate, samples);
    // A header frame that announces a variable bit rate: the rate shown is the average.
    if (layout.headerFrame && layout.headerFrame->variableBitrate())
        info.bitrate = std::max(qRound(info.actualRate), 8);
    info.crcPresent = h.hasCrc() ? 1 : 0;
    info.paramsFrame = 1;

    a.silentFrame = mpaSilence(index.firstHeader, start, a.silenceRepeatsFirstFrame);
    a.index = std::move(index);
    a.mpa = std::move(layout);
    return a;
}

bool processMpa(const RunContext& context)
{
    MpaFormat format(context.analysis, context.input, context.countedWalk);
    const bool ok = runFrameLoop(context, format);
    // The frames it measured again could not be read: the header frame's tables are not exact.
    if (format.measureFailed()) context.input.fail(EIO);
    return ok && !format.measureFailed();
}
