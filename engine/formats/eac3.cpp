// SPDX-License-Identifier: GPL-3.0-or-later
// E-AC3 (ATSC A/52 Annex E) elementary streams: the access-unit reader, the analysis with the
// silent unit it prepares, and the points the shared frame loop needs (sync 0x0B77, one CRC word
// at the end of every syncframe). The syncframe header and the tables are eac3header's.

#include "formats/eac3.h"

#include "bytes/streams.h"
#include "formats/eac3header.h"
#include "formats/eac3silence.h"
#include "loop/frameloop.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The header bytes a reader takes first: bytes 2 and 3 give the syncframe's size.
constexpr int headerBytes = 8;

// The size of the syncframe whose header `next` lies `offset` bytes into a unit when it belongs
// to the unit: a syncframe of another substream, of at least a header's size, that fits the
// unit's largest size. Else 0.
int continuationSize(const quint8* next, int offset)
{
    if (offset + headerBytes > eac3LargestUnit) return 0;
    if (!ac3HasSyncword(next) || eac3StartsAccessUnit(next)) return 0;
    const int size = eac3SyncframeBytes(next);
    return size >= headerBytes && offset + size <= eac3LargestUnit ? size : 0;
}

bool continuesUnit(const quint8* unit, int offset)
{
    return continuationSize(unit + offset, offset) > 0;
}

// A syncframe: its header, then the rest of the size it announces.
int eac3FrameExtent(const quint8* bytes, int available, bool& wantedMore)
{
    // A size below the header's takes nothing more, and the count then differs from the size.
    const int size = available < headerBytes ? headerBytes : std::max(eac3SyncframeBytes(bytes), headerBytes);
    wantedMore = size > available;
    return std::min(size, available);
}

// A unit: its first syncframe, then the syncframes of other substreams that follow; the first
// header that does not belong to the unit is the next unit's.
int eac3UnitExtent(const quint8* bytes, int available, bool& wantedMore)
{
    int n = eac3FrameExtent(bytes, available, wantedMore);
    if (wantedMore || n != eac3SyncframeBytes(bytes) || !ac3HasSyncword(bytes)) return n;
    while (n + headerBytes <= eac3LargestUnit) {
        if (available - n < headerBytes) {
            wantedMore = true;
            break;
        }
        if (!continuesUnit(bytes, n)) break;
        n += eac3FrameExtent(bytes + n, available - n, wantedMore);
        if (wantedMore) break;
    }
    return n;
}

// Reads one access unit into a buffer of eac3LargestUnit bytes and its slack; returns the bytes
// placed there. To know where the unit ends it reads the header after it and gives it back. The
// bytes after the unit are cleared, so that the unit's length can be read back from its headers.
int readEac3Unit(InputStream& input, quint8* buffer)
{
    return readMeasured(input, buffer, eac3LargestUnit, headerBytes, eac3UnitExtent);
}

class Eac3Format : public FrameFormat {
public:
    Eac3Format() = default;
    // The basic parameters start as those of the stream's first unit.
    explicit Eac3Format(const Analysis& analysis)
        : unitBytes(analysis.index.found() ? static_cast<double>(analysis.index.firstLength)
                                           : analysis.info.bytesPerFrame),
          fscod(eac3Fscod(analysis.index.firstHeader.data())),
          acmod(eac3Acmod(analysis.index.firstHeader.data()))
    {
    }

    int syncLength() const override { return 2; }
    quint8 syncByte() const override { return static_cast<quint8>(ac3Syncword >> 8); }
    bool looksLikeSync(const quint8* bytes) const override { return ac3HasSyncword(bytes); }
    int minimumRead() const override { return 5; }
    int shortestFrame() const override { return eac3ShortestSyncframe; }
    int largestFrame() const override { return eac3LargestUnit; }
    // A unit starts with a syncframe of independent substream 0 (strmtyp 0 or 2) with an E-AC3
    // bsid and a sample rate; the syncframes of other substreams that follow belong to it.
    int frameLength(const quint8* header) const override
    {
        if (!eac3StartsAccessUnit(header) ||
            !eac3CodesValid(eac3Strmtyp(header), eac3Fscod(header), eac3Fscod2(header), eac3Bsid(header)))
            return 0;
        const int size = eac3SyncframeBytes(header);
        return size >= eac3ShortestSyncframe ? size : 0;
    }
    int continuation(const quint8* header, int offset, int) const override { return continuationSize(header, offset); }
    // The sample rate (fscod, and fscod2 for the reduced rates) stays fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        return eac3Fscod(header) == eac3Fscod(reference) && eac3Fscod2(header) == eac3Fscod2(reference);
    }
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        return eac3UnitExtent(bytes, available, wantedMore);
    }
    int announcedLength(const quint8* unit) const override { return eac3UnitLength(unit); }

    // The unit's size and the fscod and acmod of its substream-0 frame. A unit without one (a
    // stream that starts with a dependent frame) has nothing to compare. At 44.1 kHz a frame
    // holds no whole number of 16-bit words' worth of the bit rate, so encoders alternate two
    // sizes one word apart: that is no change.
    bool parametersChanged(const quint8* unit) override
    {
        if (!eac3StartsAccessUnit(unit)) return false;
        const quint32 f = eac3Fscod(unit), a = eac3Acmod(unit);
        const double size = eac3UnitLength(unit);
        const double sizeTolerance = f == 1 ? 2.0 : 0.0;
        if (std::abs(size - unitBytes) <= sizeTolerance && f == fscod && a == acmod) return false;
        unitBytes = size;
        fscod = f;
        acmod = a;
        return true;
    }

    // Every syncframe of the unit ends in a CRC word over the frame after its sync word.
    void crcWords(const quint8* unit, int length, CrcWords& words) const override
    {
        for (int offset = 0; offset < length;) {
            const quint8* frame = unit + offset;
            const int size = eac3SyncframeBytes(frame);
            words.push_back({"Crc", offset + size - 2, eac3Crc(frame, size)});
            offset += size;
        }
    }
    bool checksAlone() const override { return true; }
    void checksOf(const quint8* unit, int length, QString&, CrcWords& words) const override
    {
        crcWords(unit, length, words);
    }

    qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const override
    {
        return lastFrameHadCrcError ? 2 - previousRead : 0;
    }

private:
    // The basic parameters of the latest unit: the first unit's size (not the average the
    // analysis shows) is what the next one compares with.
    double unitBytes = 0;
    quint32 fscod = 0, acmod = 0;
};

}  // namespace

int eac3UnitLength(const quint8* unit)
{
    int length = eac3SyncframeBytes(unit);
    while (continuesUnit(unit, length)) length += eac3SyncframeBytes(unit + length);
    return length;
}

Analysis analyseEac3(InputStream& input)
{
    return analyseEac3(input, WalkPlan{});
}

Analysis analyseEac3(InputStream& input, const WalkPlan& plan)
{
    Eac3Format format;
    FrameIndex index = walkFrames(input, format, plan);
    if (!index.found()) return Analysis::unrecognised();
    if (input.failed()) return Analysis::unreadable();
    std::vector<quint8> unit(eac3LargestUnit + FrameFormat::bufferSlack);
    input.seek(index.firstFrame());
    const int n = readEac3Unit(input, unit.data());
    if (n <= 0 || input.failed()) return Analysis::unreadable();
    const std::vector<Eac3Header> syncframes = readEac3UnitHeaders(unit.data(), n);
    const Eac3Header& h = syncframes.front();
    const int unitBytes = eac3UnitLength(unit.data());
    const qint64 fileSize = input.size();

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Eac3;
    info.fileType = QStringLiteral("eac3");
    // Shown only: the rate of 48 kHz frames of this many blocks.
    info.bitrate =
        static_cast<qint32>(((750u / static_cast<unsigned>(h.blocks)) * static_cast<unsigned>(unitBytes) * 8u) / 4000u);
    // Only 24 kHz among the reduced rates is shown.
    const bool shownRate = h.fscod != eac3ReducedRates || h.fscod2 == 0;
    info.sampleRate = shownRate ? h.sampleRate : 0;
    info.layer = 0;
    info.fileSize = fileSize;
    // Timing from the stream itself: blocks of 256 samples at its sample rate (a reserved one
    // counts as 48 kHz).
    setWalkFigures(info, index, fileSize, h.sampleRate > 0 ? h.sampleRate : ac3FscodSampleRate[0], h.blocks * 256);
    info.channelsMode = QString::fromLatin1(ac3ChannelsMode[h.acmod]);
    info.lfe = lfeText(h.lfeon != 0);
    info.acmod = static_cast<qint32>(h.acmod);
    info.fscod = static_cast<qint32>(h.fscod);
    info.crcPresent = 1;
    info.paramsFrame = 1;

    // A silent unit of the same syncframes; where none can be built, the first unit itself.
    std::vector<quint8> silence = buildEac3SilentUnit(syncframes);
    a.silenceRepeatsFirstFrame = silence.empty();
    if (silence.empty()) {
        silence.assign(unit.size(), 0);
        std::memcpy(silence.data(), unit.data(), static_cast<size_t>(n));
        silence.resize(static_cast<size_t>(eac3UnitLength(silence.data())));
    }
    a.silentFrame = std::move(silence);
    a.index = std::move(index);
    return a;
}

bool processEac3(const RunContext& context)
{
    Eac3Format format(context.analysis);
    return runFrameLoop(context, format);
}
