// SPDX-License-Identifier: GPL-3.0-or-later
#include "loop/framewalk.h"

#include <algorithm>
#include <cstring>

#include "bytes/streams.h"
#include "values/streaminfo.h"
#include "values/timetext.h"

namespace {

// Reads headers at offsets of the input and measures the frames they start.
class Walker {
public:
    Walker(InputStream& stream, const FrameSyntax& frameSyntax)
        : size(stream.size()), input(stream), syntax(frameSyntax)
    {
    }

    const qint64 size;

    // The length of the frame at `at`, its parts included, when its header is valid and, given a
    // reference, agrees with it; else 0. The header goes to `header` when asked for.
    qint64 lengthAt(qint64 at, const quint8* reference, FrameHeader* header = nullptr)
    {
        const FrameHeader h = headerAt(at);
        if (!syntax.looksLikeSync(h.data())) return 0;
        const int first = syntax.frameLength(h.data());
        if (first <= 0 || (reference && !syntax.agrees(h.data(), reference))) return 0;
        if (header) *header = h;
        qint64 length = first;
        for (int parts = 1; at + length < size; ++parts) {
            const int part = syntax.continuation(headerAt(at + length).data(), static_cast<int>(length), parts);
            if (part <= 0) break;
            length += part;
        }
        return length;
    }

    // A candidate counts when its frame ends at the input's end or where another frame that agrees
    // starts. Without a reference the candidate would be the stream's first frame, and it is
    // asked for more: the frames that follow it must agree with it up to firstFrameChain of them
    // (or up to the input's end, which may cut the last short), so that the odd pair of look-alike
    // headers in other data (PCM samples near zero hold many) is not taken for a stream.
    bool confirmed(qint64 at, const quint8* reference)
    {
        FrameHeader h{};
        qint64 length = lengthAt(at, reference, &h);
        if (length <= 0 || at + length > size) return false;
        const quint8* fixed = reference ? reference : h.data();
        const int successors = reference ? 1 : firstFrameChain;
        for (int i = 0; i < successors; ++i) {
            at += length;
            if (at == size) return true;
            length = lengthAt(at, fixed);
            if (length <= 0) return false;
            if (at + length > size) return true;
        }
        return true;
    }

    // Tests only the places that hold the sync word's first byte, in the bytes where they lie in
    // the input's block, so that long stretches of garbage cost no more than reading them once.
    // A test reads elsewhere (the frames after a candidate): the search then looks again from
    // the next place, which the input still holds or reads back without reading ahead anew.
    qint64 findConfirmed(qint64 from, const quint8* reference)
    {
        const int sync = syntax.syncLength();
        const auto first = static_cast<int>(syntax.syncByte());
        for (qint64 at = std::max<qint64>(from, 0);;) {
            input.seek(at);
            InputStream::Bytes bytes = input.peekSome(searchBlock);
            if (bytes.size < sync) bytes = input.peek(sync);  // a sync word across the block's end
            if (bytes.size < sync) return -1;
            const qint64 places = bytes.size - sync + 1;  // where a whole sync word fits
            const quint8* const end = bytes.data + places;
            const auto find = [&](const quint8* p) {
                return p < end ? static_cast<const quint8*>(std::memchr(p, first, static_cast<size_t>(end - p)))
                               : nullptr;
            };
            const quint8* p = find(bytes.data);
            while (p != nullptr && !syntax.looksLikeSync(p)) p = find(p + 1);
            if (p == nullptr) {
                at += places;
                continue;
            }
            const qint64 candidate = at + (p - bytes.data);
            if (confirmed(candidate, reference)) return candidate;
            at = candidate + 1;
        }
    }

    // After the frame at `at` of `length` bytes: the next frame's offset (and its length), or -1
    // when there is none. A hop that meets a complete frame takes it; otherwise the search skips
    // `gap` bytes to the next confirmed candidate.
    qint64 next(qint64 at, qint64& length, qint64& gap, const quint8* reference)
    {
        gap = 0;
        const qint64 hop = at + length;
        if (hop >= size) return -1;
        length = lengthAt(hop, nullptr);
        if (length > 0 && hop + length <= size) return hop;
        const qint64 found = findConfirmed(hop + 1, reference);
        if (found < 0) return -1;
        length = lengthAt(found, reference);
        gap = found - hop;
        return found;
    }

private:
    FrameHeader headerAt(qint64 at)
    {
        FrameHeader h{};
        input.seek(at);
        input.read(h.data(), frameHeaderBytes);
        return h;
    }

    static constexpr qint64 searchBlock = InputStream::peekLimit;
    static constexpr int firstFrameChain = 3;

    InputStream& input;
    const FrameSyntax& syntax;
};

// Counts frames from the one after the index's last until the input ends or `limit` are counted.
void walkOn(Walker& walker, FrameIndex& index, qint64 limit)
{
    qint64 length = index.lastLength;
    for (qint64 at = index.lastOffset;;) {
        qint64 gap = 0;
        at = walker.next(at, length, gap, index.firstHeader.data());
        if (at < 0) return;
        if (limit != WalkPlan::whole && index.frames >= limit) {
            index.complete = false;
            return;
        }
        if (gap > 0) {
            index.garbageBytes += gap;
            ++index.resyncs;
        }
        index.add(at, length);
    }
}

}  // namespace

FrameIndex walkFrames(InputStream& input, const FrameSyntax& syntax, const WalkPlan& plan)
{
    if (plan.counted) return *plan.counted;
    FrameIndex index;
    index.offsets.reserve(1024);
    Walker walker(input, syntax);
    const qint64 at = walker.findConfirmed(0, nullptr);
    if (at < 0) return index;
    const qint64 length = walker.lengthAt(at, nullptr, &index.firstHeader);
    index.firstLength = length;
    index.add(at, length);
    walkOn(walker, index, plan.frameLimit);
    return index;
}

void resumeWalk(InputStream& input, const FrameSyntax& syntax, FrameIndex& index)
{
    if (index.lastOffset < 0) {
        index = walkFrames(input, syntax);
        return;
    }
    Walker walker(input, syntax);
    index.complete = true;
    walkOn(walker, index, WalkPlan::whole);
}

qint64 walkedLength(const FrameSyntax& syntax, const quint8* bytes, qint64 available, qint64 remaining)
{
    // The header at `offset`, as the walk reads it: zeros past the input's end. Where a whole
    // header lies before both ends, it is read where it lies.
    FrameHeader h{};
    const quint8* header = nullptr;
    const auto headerAt = [&](qint64 offset) {
        if (offset + frameHeaderBytes <= std::min(available, remaining)) {
            header = bytes + offset;
            return true;
        }
        const qint64 real = std::min<qint64>(frameHeaderBytes, std::max<qint64>(remaining - offset, 0));
        if (offset + real > available) return false;
        h.fill(0);
        std::copy(bytes + offset, bytes + offset + real, h.begin());
        header = h.data();
        return true;
    };
    if (!headerAt(0)) return -1;
    if (!syntax.looksLikeSync(header)) return 0;
    const int first = syntax.frameLength(header);
    if (first <= 0) return 0;
    qint64 length = first;
    for (int parts = 1; length < remaining; ++parts) {
        if (!headerAt(length)) return -1;
        const int part = syntax.continuation(header, static_cast<int>(length), parts);
        if (part <= 0) break;
        length += part;
    }
    return length;
}

qint64 frameOffset(InputStream& input, const FrameSyntax& syntax, const FrameIndex& index, qint64 frame)
{
    Walker walker(input, syntax);
    if (index.offsets.empty() || frame >= index.frames) return walker.size;
    if (frame <= 0) return index.firstFrame();
    const size_t kept = std::min(static_cast<size_t>(frame / index.stride), index.offsets.size() - 1);
    qint64 at = index.offsets[kept];
    qint64 length = walker.lengthAt(at, nullptr);
    for (qint64 n = static_cast<qint64>(kept) * index.stride; n < frame && at >= 0; ++n) {
        qint64 gap = 0;
        at = walker.next(at, length, gap, index.firstHeader.data());
    }
    return at < 0 ? walker.size : at;
}

qint64 findConfirmedFrame(InputStream& input, const FrameSyntax& syntax, const quint8* reference, qint64 from)
{
    return Walker(input, syntax).findConfirmed(from, reference);
}

void setWalkFigures(StreamInfo& info, const FrameIndex& index, qint64 streamBytes, qint32 sampleRate,
                    qint32 samplesPerFrame)
{
    const qint64 frames = index.frames;
    info.totalFrames = frames;
    info.sizeRemainder = streamBytes - index.frameBytes;
    info.garbageBytes = index.garbageBytes;
    info.resyncs = index.resyncs;
    info.bytesPerFrame = frames > 0 ? static_cast<double>(index.frameBytes) / static_cast<double>(frames) : 0.0;
    if (sampleRate <= 0 || samplesPerFrame <= 0) return;
    info.framesPerSecond = static_cast<double>(sampleRate) / samplesPerFrame;
    info.frameDuration = 1000.0 / info.framesPerSecond;
    // The play time in whole milliseconds, in integers so that it is exact for any length.
    const qint64 samples = frames * samplesPerFrame;
    info.duration = timeText(samples / sampleRate * 1000 + samples % sampleRate * 1000 / sampleRate);
    // Both products are exact in doubles for streams below 20 GB, so that a stream of one frame
    // size shows its nominal rate exactly.
    if (frames > 0)
        info.actualRate = static_cast<double>(index.frameBytes) * 8.0 * sampleRate /
                          (static_cast<double>(frames) * samplesPerFrame * 1000.0);
}
