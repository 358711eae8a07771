// E-AC3 (ATSC A/52 Annex E) elementary streams: syncframe header, the access-unit reader and
// writer, analysis, the silent unit, and the points the shared frame loop needs (sync 0x0B77,
// one CRC word at the end of every syncframe).

#include "eac3.h"

#include "../bitreader.h"
#include "../crc.h"
#include "../frameloop.h"
#include "../streams.h"
#include "ac3.h"
#include "eac3silence.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int headerBytes = 8;
// The shortest syncframe that holds its header and a CRC word.
constexpr int shortestSyncframe = 12;

bool isSync(const quint8* bytes)
{
    return bytes[0] == 0x0B && bytes[1] == 0x77;
}

// 2 x (frmsiz + 1): frmsiz is the 11 bits after strmtyp and substreamid.
int syncframeSize(const quint8* frame)
{
    return 2 * (((frame[2] & 0x07) << 8) | frame[3]) + 2;
}

// strmtyp 0 (independent) or 2 (independent, converted from AC3) with substreamid 0.
bool startsAccessUnit(const quint8* frame)
{
    const int strmtyp = frame[2] >> 6;
    const int substreamid = (frame[2] >> 3) & 0x07;
    return (strmtyp == 0 || strmtyp == 2) && substreamid == 0;
}

// The size of the syncframe whose header `next` lies `offset` bytes into a unit when it belongs
// to the unit: a syncframe of another substream, of at least a header's size, that fits the
// unit's largest size. Else 0.
int continuationSize(const quint8* next, int offset)
{
    if (offset + headerBytes > eac3LargestUnit) return 0;
    if (!isSync(next) || startsAccessUnit(next)) return 0;
    const int size = syncframeSize(next);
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
    const int size = available < headerBytes ? headerBytes : std::max(syncframeSize(bytes), headerBytes);
    wantedMore = size > available;
    return std::min(size, available);
}

// A unit: its first syncframe, then the syncframes of other substreams that follow; the first
// header that does not belong to the unit is the next unit's.
int eac3UnitExtent(const quint8* bytes, int available, bool& wantedMore)
{
    int n = eac3FrameExtent(bytes, available, wantedMore);
    if (wantedMore || n != syncframeSize(bytes) || !isSync(bytes)) return n;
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

// Audio blocks per syncframe by numblkscod; with fscod 3 the field is fscod2 and there are 6.
inline constexpr std::array<int, 4> eac3Blocks = {1, 2, 3, 6};
// Sample rate in Hz by fscod, and by fscod2 for fscod 3 (A/52 Annex E, Table E2.3: 24, 22.05 and
// 16 kHz; 3 is reserved).
inline constexpr std::array<int, 3> eac3SampleRate = {48000, 44100, 32000};
inline constexpr std::array<int, 4> eac3ReducedSampleRate = {24000, 22050, 16000, 0};

// bsid 11 to 16 is E-AC3 (A/52 Annex E); AC3 frames carry 10 or less.
constexpr int eac3FirstBsid = 11;
constexpr int eac3LastBsid = 16;

struct Eac3Header {
    qint32 strmtyp, substreamid, frmsiz, fscod, numblkscod, acmod, lfeon, bsid;
    int blocks() const { return fscod == 3 ? 6 : eac3Blocks[numblkscod]; }
    // The rate the frames are timed at; a reserved code counts as 48 kHz.
    int timingRate() const
    {
        const int rate = fscod == 3 ? eac3ReducedSampleRate[numblkscod] : eac3SampleRate[fscod];
        return rate > 0 ? rate : 48000;
    }
    // The rate shown: only 24 kHz among the reduced rates is named.
    double shownRateKHz() const
    {
        if (fscod < 3) return eac3SampleRate[fscod] / 1000.0;
        return numblkscod == 0 ? 24.0 : 0.0;
    }
};

Eac3Header readEac3Header(const quint8* frame)
{
    Eac3Header h{};
    BitReader bits(frame, headerBytes);
    const auto field = [&](int n) { return bits.readInt(n); };
    field(16);  // syncword
    h.strmtyp = field(2);
    h.substreamid = field(3);
    h.frmsiz = field(11);
    h.fscod = field(2);
    h.numblkscod = field(2);  // fscod2 when fscod is 3
    h.acmod = field(3);
    h.lfeon = field(1);
    h.bsid = field(5);
    return h;
}

class Eac3Format : public FrameFormat {
public:
    Eac3Format() = default;
    explicit Eac3Format(const Analysis& analysis)
        : unitBytes(analysis.index.found() ? static_cast<double>(analysis.index.firstLength)
                                           : analysis.info.bytesPerFrame),
          fscod(analysis.info.fscod),
          acmod(analysis.info.acmod)
    {
    }

    int syncLength() const override { return 2; }
    quint8 syncByte() const override { return 0x0B; }
    bool looksLikeSync(const quint8* bytes) const override { return isSync(bytes); }
    int minimumRead() const override { return 5; }
    int shortestFrame() const override { return shortestSyncframe; }
    int largestFrame() const override { return eac3LargestUnit; }
    // A unit starts with a syncframe of independent substream 0 (strmtyp 0 or 2) with an E-AC3
    // bsid and a sample rate; the syncframes of other substreams that follow belong to it.
    int frameLength(const quint8* header) const override
    {
        const Eac3Header h = readEac3Header(header);
        if (!startsAccessUnit(header) || h.bsid < eac3FirstBsid || h.bsid > eac3LastBsid) return 0;
        if (h.fscod == 3 && h.numblkscod == 3) return 0;  // fscod2 3 is reserved
        const int size = syncframeSize(header);
        return size >= shortestSyncframe ? size : 0;
    }
    int continuation(const quint8* header, int offset, int) const override { return continuationSize(header, offset); }
    // The sample rate (fscod, and fscod2 for the reduced rates) stays fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        const Eac3Header h = readEac3Header(header);
        const Eac3Header r = readEac3Header(reference);
        return h.fscod == r.fscod && (h.fscod != 3 || h.numblkscod == r.numblkscod);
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
        if (!startsAccessUnit(unit)) return false;
        const Eac3Header h = readEac3Header(unit);
        const double size = eac3UnitLength(unit);
        const double sizeTolerance = h.fscod == 1 ? 2.0 : 0.0;
        if (std::abs(size - unitBytes) <= sizeTolerance && h.fscod == fscod && h.acmod == acmod) return false;
        unitBytes = size;
        fscod = h.fscod;
        acmod = h.acmod;
        return true;
    }

    // Every syncframe of the unit ends in a CRC word over the frame after its sync word.
    void crcWords(const quint8* unit, int length, CrcWords& words) const override
    {
        for (int offset = 0; offset < length;) {
            const quint8* frame = unit + offset;
            const int size = syncframeSize(frame);
            words.push_back({"Crc", offset + size - 2, crc16(0, frame + 2, static_cast<size_t>(size - 4))});
            offset += size;
        }
    }

    qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const override
    {
        return lastFrameHadCrcError ? 2 - previousRead : 0;
    }

private:
    // The basic parameters of the latest unit: the first unit's size (not the average the
    // analysis shows) is what the next one compares with.
    double unitBytes = 0;
    int fscod = 0, acmod = 0;
};

}  // namespace

int readEac3Frame(InputStream& input, quint8* buffer)
{
    return readMeasured(input, buffer, eac3LargestUnit, 0, eac3FrameExtent);
}

int readEac3Unit(InputStream& input, quint8* buffer)
{
    return readMeasured(input, buffer, eac3LargestUnit, headerBytes, eac3UnitExtent);
}

int eac3UnitLength(const quint8* unit)
{
    int length = syncframeSize(unit);
    while (continuesUnit(unit, length)) length += syncframeSize(unit + length);
    return length;
}

Analysis analyzeEac3(InputStream& input)
{
    Eac3Format format;
    FrameIndex index = walkFrames(input, format);
    if (!index.found()) return Analysis::unrecognised();
    if (input.failed()) return Analysis::unreadable();
    std::vector<quint8> unit(eac3LargestUnit + FrameFormat::bufferSlack);
    input.seek(index.firstFrame());
    const int n = readEac3Unit(input, unit.data());
    const Eac3Header h = readEac3Header(unit.data());
    const int unitBytes = eac3UnitLength(unit.data());
    const int blocks = h.blocks();
    const qint64 fileSize = input.size();

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Eac3;
    info.fileType = QStringLiteral("eac3");
    // Shown only: the rate of 48 kHz frames of this many blocks.
    info.bitrate =
        static_cast<qint32>(((750u / static_cast<unsigned>(blocks)) * static_cast<unsigned>(unitBytes) * 8u) / 4000u);
    info.sampleRate = static_cast<qint32>(h.shownRateKHz() * 1000.0);
    info.layer = 0;
    info.fileSize = fileSize;
    // Timing from the stream itself: blocks of 256 samples at its sample rate.
    setWalkFigures(info, index, fileSize, h.timingRate(), blocks * 256);
    info.channelsMode = QString::fromLatin1(ac3ChannelsMode[static_cast<size_t>(h.acmod)]);
    info.lfe = lfeText(h.lfeon != 0);
    info.acmod = h.acmod;
    info.fscod = h.fscod;
    info.crcPresent = 1;
    info.paramsFrame = 1;

    // A silent unit of the same syncframes; where none can be built, the first unit itself.
    std::vector<quint8> silence = buildEac3SilentUnit(unit.data(), n);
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
