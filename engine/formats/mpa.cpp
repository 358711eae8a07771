// MPEG audio elementary streams, Layers I to III: MPEG-1 (ISO/IEC 11172-3), MPEG-2 at the low
// sampling frequencies (ISO/IEC 13818-3) and the MPEG-2.5 extension below them. The frames as the
// walk and the loop measure them (free format too), the analysis with the tags around the frames
// and the header frame in front of them, the silent frame, and the points the shared frame loop
// needs (the sync word, one CRC word in protected Layer II frames, resynchronisation from two
// bytes into the previous frame). The header itself, its tables and the CRC are mpaheader's.

#include "mpa.h"

#include "../crc.h"
#include "../frameindex.h"
#include "../frameloop.h"
#include "../runlog.h"
#include "../streams.h"
#include "id3tags.h"
#include "mpaheaderframe.h"
#include "mpasilence.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int headerBytes = mpaHeaderBytes;
// Frames are taken as complete from 12 bytes on.
constexpr int shortestMpaFrame = 12;
constexpr int largestMpaFrame = mpaLargestFrame;

inline constexpr std::array<const char*, 3> mpaVersionNames = {"1", "2", "2.5"};
// The channel arrangement by mode.
inline constexpr std::array<const char*, 4> mpegChannelsMode = {"Stereo", "Joint Stereo", "Dual Channel (Dual Mono)",
                                                                "Single Channel (Mono)"};

// The frames of a stream repeat their header bytes, but for the padding bit: the fields are read
// again only when the other bits differ from those of the frame before.
class MpaHeaderMemo {
public:
    MpaHeader of(const quint8* frame)
    {
        const quint32 word = qFromBigEndian<quint32>(frame);
        if ((word | paddingBit) != key) {
            key = word | paddingBit;
            header = readMpaHeader(frame);
        }
        header.coded.paddingBit = (word & paddingBit) != 0 ? 1 : 0;
        return header;
    }

private:
    static constexpr quint32 paddingBit = 0x200;
    quint32 key = 0;  // no header has all sync bits clear
    MpaHeader header{};
};

// Free format (bitrate_index 0) announces no length: it is the distance from the first frame to
// the next with the same header, less the first one's padding, confirmed by a third frame at that
// distance or by the end of the frames at `end`. Returns the length without padding, 0 for none.
int findFreeFormatLength(InputStream& input, qint64 first, qint64 end)
{
    std::vector<quint8> b(2 * static_cast<size_t>(largestMpaFrame) + 2 * headerBytes);
    input.seek(first);
    const qint64 got = input.read(b.data(), static_cast<qint64>(b.size()));
    if (got < headerBytes) return 0;
    // The same sync word, version, layer and protection, bit rate and sampling frequency, and mode.
    const auto sameHeader = [&](qint64 at) {
        const quint8* h = b.data() + at;
        return at + headerBytes <= got && h[0] == b[0] && h[1] == b[1] && (h[2] & 0xFC) == (b[2] & 0xFC) &&
               (h[3] & 0xC0) == (b[3] & 0xC0);
    };
    const MpaHeader h = readMpaHeader(b.data());
    const int slot = h.slotBytes();
    for (qint64 next = headerBytes + 1; next <= largestMpaFrame && next < got; ++next) {
        if (!sameHeader(next)) continue;
        const qint64 length = next - h.coded.paddingBit * slot;
        if (length <= headerBytes || length % slot != 0) continue;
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
    quint8 b[headerBytes] = {};
    input.seek(at);
    if (input.read(b, headerBytes) != headerBytes) return false;
    const MpaHeader h = readMpaHeader(b);
    if (!h.statesFrame() || h.freeFormat()) return false;
    const int length = mpaFrameLength(b);
    if (at + length == end) return true;
    quint8 n[headerBytes] = {};
    input.seek(at + length);
    return input.read(n, headerBytes) == headerBytes && isMpeg25Sync(n) && (n[1] & 0xFE) == (b[1] & 0xFE) &&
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

// Where the frames start and what they say there, as the analysis and the run both need it.
struct MpaStreamStart {
    qint64 firstFrame = -1;     // position of the first frame, -1 when there is none
    std::vector<quint8> first;  // its bytes as read
    // A header frame: only ever the very first frame, and not audio.
    std::optional<MpaHeaderFrame> tag;
    qint64 audioStart = 0;    // where the frames to process start: after the header frame
    MpaHeader audio{};        // the header of the first audio frame (of the header frame when none follows)
    int freeFormatBytes = 0;  // free format: the audio frames' length without padding
};

MpaStreamStart findStreamStart(InputStream& input, const Id3Tags& tags)
{
    MpaStreamStart s;
    const qint64 end = input.size() - tags.trailing;
    s.audioStart = tags.leading;
    s.firstFrame = findFirstFrame(input, tags.leading, end);
    if (s.firstFrame < 0) return s;
    s.first.resize(largestMpaFrame + FrameFormat::bufferSlack);
    input.seek(s.firstFrame);
    input.read(s.first.data(), headerBytes);
    s.audio = readMpaHeader(s.first.data());
    if (s.audio.freeFormat()) s.freeFormatBytes = findFreeFormatLength(input, s.firstFrame, end);
    input.seek(s.firstFrame);
    const int n = readMpaFrame(input, s.first.data(), s.freeFormatBytes);
    const bool complete = n >= shortestMpaFrame && n == mpaFrameLength(s.first.data(), s.freeFormatBytes);
    s.first.resize(static_cast<size_t>(std::max(n, 0)));
    if (s.firstFrame != tags.leading || s.audio.layer != 3 || !complete) return s;

    s.tag = parseMpaHeaderFrame(s.first);
    if (!s.tag) return s;
    s.audioStart = s.firstFrame + n;
    quint8 next[headerBytes] = {};
    input.seek(s.audioStart);
    if (input.read(next, headerBytes) == headerBytes && (isMpaSync(next) || isMpeg25Sync(next))) {
        const MpaHeader h = readMpaHeader(next);
        s.freeFormatBytes = h.freeFormat() ? findFreeFormatLength(input, s.audioStart, end) : 0;
        s.audio = h;
    }
    return s;
}

// Passes the audio frames of a run on to the output, and notes what the header frame will say
// about them: every frame's size, the music CRC and the last frame.
class FrameRecorder : public ByteSink {
public:
    FrameRecorder(OutputStream& audioOutput, int freeFormatLength)
        : output(audioOutput), freeFormatBytes(freeFormatLength)
    {
    }

    bool writeAll(const quint8* from, qint64 n) override
    {
        if (!output.write(from, n)) {
            errno = output.failure();
            return false;
        }
        frames.musicCrc = lameCrc16(frames.musicCrc, from, static_cast<size_t>(n));
        keepTail(from, n);
        // Every write of the loop is a whole frame of its announced length; the blocks that
        // arrive here are split at the same lengths.
        for (qint64 at = 0; at < n;) {
            if (headerHave < headerBytes) {
                const int take = static_cast<int>(std::min<qint64>(headerBytes - headerHave, n - at));
                std::memcpy(header + headerHave, from + at, static_cast<size_t>(take));
                headerHave += take;
                at += take;
                if (headerHave < headerBytes) continue;
                frameLength = std::max(mpaFrameLength(header, freeFormatBytes), headerBytes);
                remaining = frameLength - headerBytes;
            } else {
                const qint64 take = std::min<qint64>(remaining, n - at);
                remaining -= take;
                at += take;
            }
            if (remaining == 0) {
                frames.frameSizes.push_back(static_cast<quint16>(frameLength));
                headerHave = 0;
            }
        }
        return true;
    }
    bool writeAt(const quint8*, qint64, qint64) override { return false; }
    bool seekable() const override { return false; }

    // The last complete frame written, empty when there is none.
    std::vector<quint8> lastFrame() const
    {
        if (frames.frameSizes.empty() || headerHave != 0) return {};
        const size_t size = frames.frameSizes.back();
        return std::vector<quint8>(tail.end() - static_cast<qint64>(std::min(size, tail.size())), tail.end());
    }

    MpaOutputFrames frames;

private:
    // The last bytes written, enough for the longest frame.
    void keepTail(const quint8* from, qint64 n)
    {
        const auto keep = static_cast<size_t>(largestMpaFrame);
        const auto count = static_cast<size_t>(n);
        if (count >= keep) {
            tail.assign(from + count - keep, from + count);
            return;
        }
        tail.insert(tail.end(), from, from + count);
        if (tail.size() > keep) tail.erase(tail.begin(), tail.end() - static_cast<qint64>(keep));
    }

    OutputStream& output;
    int freeFormatBytes;
    quint8 header[headerBytes] = {};  // of the frame coming in
    int headerHave = 0;
    int frameLength = 0;
    qint64 remaining = 0;  // of that frame, after its header
    std::vector<quint8> tail;
};

// A frame: 4 header bytes, then the rest of the frame length (4 when the header gives less).
int mpaFrameExtent(const quint8* bytes, int available, bool& wantedMore, int freeFormatBytes, MpaHeaderMemo& headers)
{
    const int length = available < headerBytes
                           ? headerBytes
                           : std::max(mpaFrameLength(headers.of(bytes), freeFormatBytes), headerBytes);
    wantedMore = length > available;
    return std::min(length, available);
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
        const MpaHeader h = readMpaHeader(header);
        if (!h.statesFrame() || (h.freeFormat() && freeFormatBytes == 0)) return 0;
        return mpaFrameLength(h, freeFormatBytes);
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

class MpaFormat : public FrameFormat {
public:
    MpaFormat(const RunContext& runContext, InputStream& frameInput, const Id3Tags& id3Tags,
              const MpaStreamStart& streamStart, FrameRecorder* frameRecorder)
        : context(runContext),
          frames(frameInput),
          tags(id3Tags),
          start(streamStart),
          recorder(frameRecorder),
          mpeg25(streamStart.audio.version == MpaVersion::Mpeg25),
          freeFormatBitrate(streamStart.audio.freeFormat() ? static_cast<int>(runContext.analysis.info.bitrate) : 0),
          variableBitrate(streamStart.tag && streamStart.tag->name != QLatin1String("Info")),
          syntax(mpeg25, streamStart.freeFormatBytes)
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
    int minimumRead() const override { return 4; }
    int shortestFrame() const override { return shortestMpaFrame; }
    int largestFrame() const override { return largestMpaFrame; }
    // The header frame's rewrite needs to know where the last frame read lay.
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        const int n = mpaFrameExtent(bytes, available, wantedMore, start.freeFormatBytes, headers);
        if (recorder && n >= headerBytes) {
            lastReadAt = frames.position();
            lastReadLength = n;
        }
        return n;
    }
    int announcedLength(const quint8* frame) const override
    {
        return mpaFrameLength(headers.of(frame), start.freeFormatBytes);
    }

    // The tags stand outside the frames: the leading one is copied first, the trailing ones last.
    // The header frame follows the leading tag; it is rewritten once the frames are written.
    void beginRun(RunLog& log, OutputStream&) override
    {
        OutputStream& output = context.output;
        if (tags.leading > 0 && copyBytes(context.input, 0, tags.leading, output))
            log.line(QStringLiteral("ID3v2 tag of %1 bytes copied.").arg(tags.leading));
        if (!start.tag) return;
        if (output.seekable()) {
            headerFrameAt = output.position();
            output.write(start.first.data(), static_cast<qint64>(start.first.size()));
        } else {
            log.line(QStringLiteral("Note: the output cannot seek; the %1 header frame is left out, since what it "
                                    "says is known only once the frames are written.")
                         .arg(start.tag->name));
        }
    }
    void endRun(RunLog& log, OutputStream& frameOutput) override
    {
        frameOutput.flush();
        if (recorder && headerFrameAt >= 0) rewriteHeaderFrame(log);
        if (tags.trailing > 0 &&
            copyBytes(context.input, context.input.size() - tags.trailing, tags.trailing, context.output)) {
            if (tags.ape > 0) log.line(QStringLiteral("APEv2 tag of %1 bytes copied.").arg(tags.ape));
            if (tags.id3v1() > 0) log.line(QStringLiteral("ID3v1 tag of %1 bytes copied.").arg(tags.id3v1()));
        }
    }

    // Sample rate (which tells the version too), layer and bit rate (as the tables give it, and
    // the stream's own for free format). A stream whose header frame announces a variable bit
    // rate changes its rate at will: that is no event.
    bool parametersChanged(const quint8* frame) override
    {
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
        const MpaHeader h = headers.of(frame);
        if (h.layer == 2 && h.hasCrc()) words.push_back({"Crc", 4, layer2Crc(h, frame, length)});
    }

    // The search always starts two bytes into the previously read frame.
    qint64 resyncStart(bool, int previousRead) const override { return 2 - previousRead; }

private:
    // Whether a complete frame lies in the input from `position` on.
    bool frameFollows(qint64 position)
    {
        frames.seek(position);
        if (scanForSync(frames, 2, [this](const quint8* b) { return looksLikeSync(b); }) < 0) return false;
        std::vector<quint8> frame(largestMpaFrame + FrameFormat::bufferSlack);
        const int n = readMpaFrame(frames, frame.data(), start.freeFormatBytes);
        return n >= shortestMpaFrame && n == announcedLength(frame.data());
    }

    // The bytes of the last frame (or part of one) the loop read.
    std::vector<quint8> lastFrameRead()
    {
        std::vector<quint8> bytes(static_cast<size_t>(lastReadLength));
        frames.seek(lastReadAt);
        bytes.resize(static_cast<size_t>(std::max<qint64>(frames.read(bytes.data(), lastReadLength), 0)));
        return bytes;
    }

    // The header frame tells the output's frames, as the frames were written.
    void rewriteHeaderFrame(RunLog& log)
    {
        const MpaHeaderFrame& tag = *start.tag;
        MpaOutputFrames& written = recorder->frames;
        const Target& target = context.target;
        written.startsWithFirstInputFrame = target.startFrame == 0;
        written.endsWithLastInputFrame =
            !context.abortFlag && target.endFrame <= context.analysis.info.totalFrames - 1 && lastReadLength > 0 &&
            recorder->lastFrame() == lastFrameRead() && !frameFollows(lastReadAt + lastReadLength);
        const auto length = static_cast<qint64>(start.first.size());
        if (mpaHeaderFrameHolds(tag, static_cast<int>(length), written)) {
            log.line(QStringLiteral("%1 header frame of %2 bytes copied.").arg(tag.name).arg(length));
            return;
        }
        const std::vector<quint8> rebuilt = rebuildMpaHeaderFrame(start.first, tag, written);
        if (context.output.writeAt(headerFrameAt, rebuilt.data(), length))
            log.line(QStringLiteral("%1 header frame of %2 bytes copied and rewritten: %3 frames, %4 bytes.")
                         .arg(tag.name)
                         .arg(length)
                         .arg(written.frameSizes.size())
                         .arg(static_cast<quint64>(length) + written.audioBytes()));
    }

    const RunContext& context;
    InputStream& frames;  // the audio frames
    Id3Tags tags;
    const MpaStreamStart& start;
    FrameRecorder* recorder;  // set when there is a header frame to rewrite
    bool mpeg25;
    int freeFormatBitrate;  // what free-format frames count as, 0 for a stream of another kind
    bool variableBitrate;   // a Xing or VBRI tag (not Info) says so
    // The basic parameters of the latest frame.
    qint64 sampleRate = context.analysis.info.sampleRate;
    qint32 layer = context.analysis.info.layer;
    qint64 bitrate = context.analysis.info.bitrate;
    MpaSyntax syntax;
    qint64 headerFrameAt = -1;
    mutable MpaHeaderMemo headers;  // of the frame at hand
    qint64 lastReadAt = 0;          // where the last frame (or part of one) read lay in `frames`
    int lastReadLength = 0;
};

}  // namespace

int readMpaFrame(InputStream& input, quint8* buffer, int freeFormatBytes)
{
    MpaHeaderMemo headers;
    return readMeasured(input, buffer, largestMpaFrame, 0, [&](const quint8* b, int n, bool& more) {
        return mpaFrameExtent(b, n, more, freeFormatBytes, headers);
    });
}

Analysis analyzeMpa(InputStream& input)
{
    const qint64 fileSize = input.size();
    const Id3Tags tags = findId3Tags(input);
    const MpaStreamStart start = findStreamStart(input, tags);
    if (start.firstFrame < 0) return Analysis::unrecognised();
    MpaHeader h = start.audio;
    const bool freeFormat = h.freeFormat();
    if (freeFormat && start.freeFormatBytes == 0)
        return Analysis::unrecognised(
            QStringLiteral("a free-format MPEG audio stream (bit rate index 0) whose frame length cannot be found: "
                           "no frame with the same header follows the first at a distance the next frame confirms"));
    // The walk runs over the audio frames, as the run does: between the tags, after the header frame.
    InputStream frames(input.byteSource(), input.origin() + start.audioStart,
                       input.origin() + fileSize - tags.trailing);
    const MpaSyntax syntax(h.version == MpaVersion::Mpeg25, start.freeFormatBytes);
    FrameIndex index = walkFrames(frames, syntax);
    if (frames.failed() || input.failed()) return Analysis::unreadable();
    if (!index.found()) return Analysis::unrecognised();
    // The figures are those of the first frame the walk confirmed (the first sync word may have
    // been a false one).
    h = readMpaHeader(index.firstHeader.data());
    // Free format has the rate its frame length gives.
    const int samples = h.samplesPerFrame();
    const double freeRate = start.freeFormatBytes * 8.0 * h.sampleRate / (samples * 1000.0);
    const int bitrate = std::max(freeFormat ? qRound(freeRate) : h.bitrate, 8);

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
    if (start.tag && start.tag->name != QLatin1String("Info")) info.bitrate = std::max(qRound(info.actualRate), 8);
    info.crcPresent = h.hasCrc() ? 1 : 0;
    info.paramsFrame = 1;

    // Silence of the nominal frame length (the padding bit cleared) in the stream's own layout,
    // built from the first audio frame's header; where none can be built, the first frame stands
    // in (a header frame with its tag cleared, a frame without audio).
    MpaHeader header = readMpaHeader(index.firstHeader.data());
    header.coded.paddingBit = 0;
    std::vector<quint8> silence = mpaSilentFrameFor(header);
    if (!silence.empty() && mpaFrameLength(silence.data()) != static_cast<int>(silence.size())) silence.clear();
    a.silenceRepeatsFirstFrame = silence.empty();
    if (silence.empty()) {
        std::vector<quint8> first = start.first;
        if (start.tag) {
            std::fill(first.begin() + start.tag->tagOffset, first.end(), quint8{0});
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
        silence.assign(largestMpaFrame + FrameFormat::bufferSlack, 0);
        std::memcpy(silence.data(), first.data(), first.size());
        silence.resize(static_cast<size_t>(std::max(mpaFrameLength(silence.data(), start.freeFormatBytes), 0)));
    }
    a.silentFrame = std::move(silence);
    a.index = std::move(index);
    return a;
}

bool processMpa(const RunContext& context)
{
    const Id3Tags tags = findId3Tags(context.input);
    const MpaStreamStart start = findStreamStart(context.input, tags);
    // The loop runs over the audio frames only: between the tags, after the header frame.
    InputStream frames(context.input.byteSource(), context.input.origin() + start.audioStart,
                       context.input.origin() + context.input.size() - tags.trailing);
    // A header frame is rewritten from what the loop writes after it.
    std::optional<FrameRecorder> recorder;
    std::optional<OutputStream> recorded;
    if (start.tag) {
        recorder.emplace(context.output, start.freeFormatBytes);
        recorded.emplace(*recorder);
    }
    MpaFormat format(context, frames, tags, start, recorder ? &*recorder : nullptr);
    const RunContext framesOnly{frames,
                                recorded ? *recorded : context.output,
                                context.log,
                                context.analysis,
                                context.target,
                                context.crcMode,
                                context.abortFlag,
                                context.progress};
    const bool ok = runFrameLoop(framesOnly, format);
    if (frames.failed()) context.input.fail(frames.failure());
    return ok && !context.input.failed() && !context.output.failed();
}
