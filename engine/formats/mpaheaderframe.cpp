// SPDX-License-Identifier: GPL-3.0-or-later
// The Xing/Info tag with its LAME tag, and the VBRI tag, as their authors document them: read
// from a header frame and written again for an output of other frames.

#include "formats/mpaheaderframe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "formats/mpaheader.h"
#include "values/crc.h"

namespace {

constexpr int crcBytes = 2;

// The VBRI tag starts 32 bytes after the frame header, whatever the mode.
constexpr int vbriOffset = mpaHeaderBytes + 32;

// Xing flags.
constexpr quint32 xingFrames = 0x1;
constexpr quint32 xingBytes = 0x2;
constexpr quint32 xingToc = 0x4;
constexpr quint32 xingQuality = 0x8;
constexpr int tocEntries = 100;

// LAME tag: 9 bytes of encoder version, then revision and VBR method, lowpass, peak (4), radio
// and audiophile replay gain (2 + 2), encoding flags, bit rate; delay and padding (12 bits each)
// at 21, misc, MP3 gain, preset and surround (2), music length (4) at 28, music CRC at 32 and the
// tag CRC at 34, over every byte of the frame before it.
constexpr int lameBytes = 36;
constexpr int lameDelayAndPadding = 21;
constexpr int lameMusicLength = 28;
constexpr int lameMusicCrc = 32;
constexpr int lameTagCrc = 34;

// The encoder names that stand where a LAME tag starts: LAME itself, and FFmpeg's muxer and
// encoder, which write the same layout.
inline constexpr std::array<const char*, 3> lameNames = {"LAME", "Lavf", "Lavc"};

quint32 read32(const quint8* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
int read16(const quint8* p)
{
    return (p[0] << 8) | p[1];
}
void write32(quint8* p, quint32 v)
{
    p[0] = static_cast<quint8>(v >> 24);
    p[1] = static_cast<quint8>(v >> 16);
    p[2] = static_cast<quint8>(v >> 8);
    p[3] = static_cast<quint8>(v);
}
void write16(quint8* p, int v)
{
    p[0] = static_cast<quint8>(v >> 8);
    p[1] = static_cast<quint8>(v);
}
// A value written as an unsigned field of `bytes` bytes, big-endian.
void writeField(quint8* p, int bytes, quint32 v)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<quint8>(v);
}

quint32 clamp32(quint64 v)
{
    return static_cast<quint32>(std::min<quint64>(v, 0xFFFFFFFFu));
}

bool startsWith(const std::vector<quint8>& frame, int at, const char* word)
{
    const auto n = static_cast<int>(std::strlen(word));
    return at >= 0 && at + n <= static_cast<int>(frame.size()) &&
           std::memcmp(frame.data() + at, word, static_cast<size_t>(n)) == 0;
}

std::optional<MpaHeaderFrame> parseXing(const std::vector<quint8>& frame, int at)
{
    const int length = static_cast<int>(frame.size());
    MpaHeaderFrame tag;
    tag.kind = MpaHeaderFrame::Kind::Xing;
    tag.name = startsWith(frame, at, "Xing") ? QStringLiteral("Xing") : QStringLiteral("Info");
    tag.tagOffset = at;
    if (at + 8 > length) return std::nullopt;
    const quint8* p = frame.data() + at;
    tag.flags = read32(p + 4);
    int next = at + 8;
    const auto take = [&](quint32 flag, int bytes) {
        if (!(tag.flags & flag)) return -1;
        const int field = next;
        next += bytes;
        return field;
    };
    const int framesAt = take(xingFrames, 4), bytesAt = take(xingBytes, 4);
    take(xingToc, tocEntries);
    const int qualityAt = take(xingQuality, 4);
    if (next > length) return std::nullopt;
    if (framesAt >= 0) tag.frames = read32(frame.data() + framesAt);
    if (bytesAt >= 0) tag.bytes = read32(frame.data() + bytesAt);
    if (qualityAt >= 0) tag.quality = read32(frame.data() + qualityAt);

    const bool lame = std::any_of(lameNames.begin(), lameNames.end(),
                                  [&](const char* name) { return startsWith(frame, next, name); });
    if (lame && next + lameBytes <= length) {
        const quint8* l = frame.data() + next;
        tag.lameOffset = next;
        tag.encoderDelay = (l[lameDelayAndPadding] << 4) | (l[lameDelayAndPadding + 1] >> 4);
        tag.endPadding = ((l[lameDelayAndPadding + 1] & 0x0F) << 8) | l[lameDelayAndPadding + 2];
        tag.musicLength = read32(l + lameMusicLength);
        tag.musicCrc = static_cast<quint16>(read16(l + lameMusicCrc));
        tag.tagCrc = static_cast<quint16>(read16(l + lameTagCrc));
    }
    return tag;
}

std::optional<MpaHeaderFrame> parseVbri(const std::vector<quint8>& frame)
{
    // "VBRI", version, delay, quality (2 bytes each), bytes, frames (4 each), then the table's
    // entry count, scale, entry size and frames per entry (2 each) and the table.
    const int at = vbriOffset;
    if (at + 26 > static_cast<int>(frame.size())) return std::nullopt;
    const quint8* p = frame.data() + at;
    MpaHeaderFrame tag;
    tag.kind = MpaHeaderFrame::Kind::Vbri;
    tag.name = QStringLiteral("VBRI");
    tag.tagOffset = at;
    tag.bytes = read32(p + 10);
    tag.frames = read32(p + 14);
    tag.vbriEntries = read16(p + 18);
    tag.vbriScale = read16(p + 20);
    tag.vbriEntryBytes = read16(p + 22);
    tag.vbriFramesPerEntry = read16(p + 24);
    if (tag.vbriEntryBytes < 1 || tag.vbriEntryBytes > 4 ||
        at + 26 + tag.vbriEntries * tag.vbriEntryBytes > static_cast<int>(frame.size()))
        return std::nullopt;
    return tag;
}

void rebuildXing(std::vector<quint8>& f, const MpaHeaderFrame& tag, const MpaOutputFrames& out)
{
    const auto frames = static_cast<quint32>(out.frames);
    const quint64 bytes = f.size() + out.audioBytes;
    int next = tag.tagOffset + 8;
    if (tag.flags & xingFrames) {
        write32(f.data() + next, frames);
        next += 4;
    }
    if (tag.flags & xingBytes) {
        write32(f.data() + next, clamp32(bytes));
        next += 4;
    }
    if (tag.flags & xingToc) {
        // Entry i: where the frame at i % of the play time starts, counted from the first audio
        // frame, in 256ths of the byte count.
        quint8* toc = f.data() + next;
        std::fill(toc, toc + tocEntries, quint8{0});
        for (int i = 0; i < tocEntries && frames > 0; ++i) {
            const quint64 offset = out.bytesBefore(static_cast<qint64>(quint64(i) * frames / tocEntries));
            toc[i] = static_cast<quint8>(std::min<quint64>(255, offset * 256 / bytes));
        }
    }
    if (tag.lameOffset < 0) return;
    quint8* l = f.data() + tag.lameOffset;
    const int padding = out.endsWithLastInputFrame ? tag.endPadding : 0;
    l[lameDelayAndPadding] = static_cast<quint8>(tag.encoderDelay >> 4);
    l[lameDelayAndPadding + 1] = static_cast<quint8>(((tag.encoderDelay & 0x0F) << 4) | (padding >> 8));
    l[lameDelayAndPadding + 2] = static_cast<quint8>(padding & 0xFF);
    write32(l + lameMusicLength, clamp32(bytes));
    write16(l + lameMusicCrc, out.musicCrc);
    write16(l + lameTagCrc, lameCrc16(0, f.data(), static_cast<size_t>(tag.lameOffset + lameTagCrc)));
}

void rebuildVbri(std::vector<quint8>& f, const MpaHeaderFrame& tag, const MpaOutputFrames& out)
{
    quint8* p = f.data() + tag.tagOffset;
    const auto frames = static_cast<size_t>(out.frames);
    write32(p + 10, clamp32(f.size() + out.audioBytes));
    write32(p + 14, static_cast<quint32>(frames));

    // The table keeps its room: as many entries as the input's at most, each over as few frames
    // as fit, the scale raised only when a stretch would not fit its entry.
    const int capacity = tag.vbriEntries;
    quint8* table = p + 26;
    std::fill(table, table + capacity * tag.vbriEntryBytes, quint8{0});
    if (capacity == 0 || frames == 0) return;
    const auto entries = static_cast<size_t>(capacity);
    const size_t perEntry = std::max<size_t>(1, (frames + entries - 1) / entries);
    std::vector<quint64> stretches;
    for (size_t first = 0; first < frames; first += perEntry)
        stretches.push_back(out.bytesBefore(static_cast<qint64>(std::min(frames, first + perEntry))) -
                            out.bytesBefore(static_cast<qint64>(first)));
    const quint64 largestEntry = (quint64(1) << (8 * tag.vbriEntryBytes)) - 1;
    const quint64 largestStretch = *std::max_element(stretches.begin(), stretches.end());
    auto scale = static_cast<quint64>(std::max(1, tag.vbriScale));
    if (largestStretch / scale > largestEntry) scale = (largestStretch + largestEntry - 1) / largestEntry;
    scale = std::min<quint64>(scale, 0xFFFF);
    write16(p + 18, static_cast<int>(stretches.size()));
    write16(p + 20, static_cast<int>(scale));
    write16(p + 24, static_cast<int>(std::min<size_t>(perEntry, 0xFFFF)));
    for (size_t i = 0; i < stretches.size(); ++i)
        writeField(table + i * static_cast<size_t>(tag.vbriEntryBytes), tag.vbriEntryBytes,
                   static_cast<quint32>(std::min(largestEntry, stretches[i] / scale)));
}

}  // namespace

MpaFrameRecord::MpaFrameRecord(qint64 firstInputFrame, qint64 lastInputFrame, InputFrameBytes inputFrameBytes,
                               size_t spacedMarkLimit)
    : firstInput(firstInputFrame),
      lastInput(lastInputFrame),
      measure(std::move(inputFrameBytes)),
      markLimit(spacedMarkLimit),
      nextOffset(firstInputFrame)
{
}

void MpaFrameRecord::frameWritten(int length, qint64 inputOffset)
{
    // A frame as read follows the one before when that was read too and ended where it starts;
    // one not read as it is follows others of its size.
    const bool asRead = inputOffset >= 0;
    const bool follows = count > 0 && (asRead ? lastOffset >= 0 && inputOffset == nextOffset
                                              : lastOffset < 0 && marks.back().size == length);
    if (!follows) {
        marks.push_back({count, bytes, inputOffset, asRead ? 0 : length, false});
    } else if (asRead && count - marks.back().frame >= spacing) {
        marks.push_back({count, bytes, inputOffset, 0, true});
        if (++spacedMarks > markLimit) thinSpacedMarks();
    }
    ++count;
    bytes += static_cast<quint64>(length);
    contiguous = contiguous && inputOffset >= 0 && inputOffset == nextOffset;
    nextOffset = inputOffset + length;
    lastOffset = inputOffset;
    readsAtLastFrame = reads;
}

// Every other spaced mark goes: those closer than the new spacing to the mark before them.
void MpaFrameRecord::thinSpacedMarks()
{
    spacing *= 2;
    std::vector<Mark> kept;
    kept.reserve(marks.size() / 2 + 1);
    spacedMarks = 0;
    for (const Mark& m : marks) {
        if (m.spaced && m.frame - kept.back().frame < spacing) continue;
        kept.push_back(m);
        if (m.spaced) ++spacedMarks;
    }
    marks = std::move(kept);
}

quint64 MpaFrameRecord::bytesBefore(qint64 frame) const
{
    if (frame >= count) return bytes;
    if (frame <= 0) return 0;
    const auto after =
        std::upper_bound(marks.begin(), marks.end(), frame, [](qint64 f, const Mark& m) { return f < m.frame; });
    const Mark& m = *(after - 1);
    const qint64 since = frame - m.frame;
    if (m.inputOffset < 0) return m.bytes + static_cast<quint64>(since) * static_cast<quint64>(m.size);
    quint64 measured = 0;
    if (since > 0 && !measure(m.inputOffset, since, measured)) failed = true;
    return m.bytes + measured;
}

MpaOutputFrames MpaFrameRecord::frames() const
{
    MpaOutputFrames f;
    f.frames = count;
    f.audioBytes = bytes;
    f.bytesBefore = [this](qint64 frame) { return bytesBefore(frame); };
    // Nothing that may start a frame was read after the last one written.
    f.endsWithLastInputFrame = lastOffset >= 0 && lastOffset == lastInput && reads == readsAtLastFrame;
    f.sameAsInput = f.endsWithLastInputFrame && contiguous && firstInput >= 0;
    return f;
}

quint16 lameCrc16(quint16 crc, const quint8* data, size_t length)
{
    return crc16Reflected(crc, data, length);
}

std::optional<MpaHeaderFrame> parseMpaHeaderFrame(const std::vector<quint8>& frame)
{
    if (frame.size() < static_cast<size_t>(mpaHeaderBytes)) return std::nullopt;
    const MpaHeader h = readMpaHeader(frame.data());
    const int sideInfo = layer3SideInfoBytes(h);
    // Encoders write the tag frame without a CRC word; where one is announced, the tag may follow it.
    std::optional<MpaHeaderFrame> tag;
    bool xing = false;
    for (const int at : {mpaHeaderBytes + sideInfo, mpaHeaderBytes + crcBytes + sideInfo}) {
        if (at != mpaHeaderBytes + sideInfo && !h.hasCrc()) break;
        xing = startsWith(frame, at, "Xing") || startsWith(frame, at, "Info");
        if (xing) {
            tag = parseXing(frame, at);
            break;
        }
    }
    if (!xing && startsWith(frame, vbriOffset, "VBRI")) tag = parseVbri(frame);
    if (tag) tag->data = frame;
    return tag;
}

std::vector<quint8> rebuildMpaHeaderFrame(const MpaHeaderFrame& tag, const MpaOutputFrames& output)
{
    std::vector<quint8> f = tag.data;
    if (tag.kind == MpaHeaderFrame::Kind::Xing)
        rebuildXing(f, tag, output);
    else
        rebuildVbri(f, tag, output);
    return f;
}
