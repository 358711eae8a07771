// E-AC3 (ATSC A/52 Annex E) elementary streams: syncframe header, the access-unit reader and
// writer, analysis, the silent unit, and the points the shared frame loop needs (sync 0x0B77,
// one CRC word at the end of every syncframe).

#include "eac3.h"

#include "../crc.h"
#include "../frameloop.h"
#include "../inputfile.h"
#include "../numbers.h"
#include "../streamengine.h"
#include "../timetext.h"
#include "ac3.h"
#include "eac3silence.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int headerBytes = 8;
constexpr int shortestFrame = 12;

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

// Whether the syncframe at `offset` belongs to the unit that starts the buffer: a syncframe of
// another substream, of at least a header's size, that fits the unit's largest size.
bool continuesUnit(const quint8* unit, int offset)
{
    if (offset + headerBytes > eac3LargestUnit) return false;
    const quint8* next = unit + offset;
    if (!isSync(next) || startsAccessUnit(next)) return false;
    const int size = syncframeSize(next);
    return size >= headerBytes && offset + size <= eac3LargestUnit;
}

// Audio blocks per syncframe by numblkscod; with fscod 3 the field is fscod2 and there are 6.
inline constexpr std::array<int, 4> eac3Blocks = {1, 2, 3, 6};
// Sample rate in Hz by fscod, and by fscod2 for fscod 3 (A/52 Annex E, Table E2.3: 24, 22.05 and
// 16 kHz; 3 is reserved).
inline constexpr std::array<int, 3> eac3SampleRate = {48000, 44100, 32000};
inline constexpr std::array<int, 4> eac3ReducedSampleRate = {24000, 22050, 16000, 0};

struct Eac3Header {
    qint32 strmtyp, substreamid, frmsiz, fscod, numblkscod, acmod, lfeon;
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

Eac3Header readEac3Header(StreamEngine& engine, const quint8* frame)
{
    Eac3Header h{};
    const auto field = [&](int bits) { return static_cast<qint32>(engine.readBits(frame, bits)); };
    engine.bitPosition = 0;
    field(16);  // syncword
    h.strmtyp = field(2);
    h.substreamid = field(3);
    h.frmsiz = field(11);
    h.fscod = field(2);
    h.numblkscod = field(2);  // fscod2 when fscod is 3
    h.acmod = field(3);
    h.lfeon = field(1);
    return h;
}

class Eac3Points : public FrameFormat {
public:
    explicit Eac3Points(StreamEngine& engine) : engine(engine), reader(engine) {}

    int syncLength() const override { return 2; }
    bool looksLikeSync(const quint8* bytes) const override { return isSync(bytes); }
    int minimumRead() const override { return 5; }
    int largestFrame() const override { return eac3LargestUnit; }
    int readFrame(FILE* input, quint8* buffer) override { return reader.readEac3Unit(buffer, input); }
    void putBack(FILE* input) override { reader.putBack(input); }
    int announcedLength(const quint8* unit) const override { return eac3UnitLength(unit); }
    void writeFrame(FILE* output, const quint8* unit) const override { writeEac3Frame(unit, output); }

    void beginRun(FrameLoop& loop) override
    {
        if (loop.streamInfo().silenceRepeatsFirstFrame) loop.writeLogLine(noSilentFrameNote());
    }

    // The unit's size and the fscod and acmod of its substream-0 frame. A unit without one (a
    // stream that starts with a dependent frame) has nothing to compare. At 44.1 kHz a frame
    // holds no whole number of 16-bit words' worth of the bit rate, so encoders alternate two
    // sizes one word apart: that is no change.
    bool parametersChanged(const quint8* unit, StreamInfo& info) override
    {
        if (!startsAccessUnit(unit)) return false;
        const Eac3Header h = readEac3Header(engine, unit);
        const double size = eac3UnitLength(unit);
        const double sizeTolerance = h.fscod == 1 ? 2.0 : 0.0;
        if (std::abs(size - info.bytesPerFrame) <= sizeTolerance && h.fscod == info.fscod && h.acmod == info.acmod)
            return false;
        info.bytesPerFrame = size;
        info.fscod = h.fscod;
        info.acmod = h.acmod;
        return true;
    }

    // Every syncframe of the unit ends in a CRC word over the frame after its sync word.
    bool checkCrc(FrameLoop& loop, quint8* unit, int length) override
    {
        bool bad = false;
        for (int offset = 0; offset < length;) {
            quint8* frame = unit + offset;
            const int size = syncframeSize(frame);
            const quint16 calculated = crc16(0, frame + 2, static_cast<size_t>(size - 4));
            if (loop.checkCrcWord("Crc", frame + size - 2, calculated)) bad = true;
            offset += size;
        }
        return bad;
    }

    qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const override
    {
        return lastFrameHadCrcError ? 2 - previousRead : 0;
    }

private:
    StreamEngine& engine;
    Eac3Reader reader;
};

}  // namespace

int Eac3Reader::readEac3Frame(quint8* buffer, FILE* input)
{
    engine.bitPosition = 0;
    const int got = ahead.read(buffer, headerBytes, input);
    if (got < headerBytes) return got;
    // A size below the header's reads nothing more, and the count then differs from the size.
    const int size = syncframeSize(buffer);
    if (size <= headerBytes) return headerBytes;
    return headerBytes + ahead.read(buffer + headerBytes, size - headerBytes, input);
}

int Eac3Reader::readEac3Unit(quint8* buffer, FILE* input)
{
    int n = readEac3Frame(buffer, input);
    if (n >= headerBytes && n == syncframeSize(buffer) && isSync(buffer)) {
        // Gather the syncframes of other substreams that follow; the first header that does not
        // belong to the unit is kept for the next read.
        while (n + headerBytes <= eac3LargestUnit) {
            const int got = ahead.read(buffer + n, headerBytes, input);
            if (got < headerBytes || !continuesUnit(buffer, n)) {
                ahead.keep(buffer + n, got);
                break;
            }
            const int rest = syncframeSize(buffer + n) - headerBytes;
            const int delivered = ahead.read(buffer + n + headerBytes, rest, input);
            n += headerBytes + delivered;
            if (delivered < rest) break;
        }
    }
    std::memset(buffer + std::max(n, 0), 0, headerBytes);
    return n;
}

int eac3UnitLength(const quint8* unit)
{
    int length = syncframeSize(unit);
    while (continuesUnit(unit, length)) length += syncframeSize(unit + length);
    return length;
}

void writeEac3Frame(const quint8* unit, FILE* output)
{
    std::fwrite(unit, 1, static_cast<size_t>(eac3UnitLength(unit)), output);
}

int StreamEngine::analyzeEac3(FILE* input, StreamInfo& info)
{
    std::vector<quint8> unit(eac3LargestUnit + frameBufferSlack);
    Eac3Reader reader(*this);
    fseeko(input, 0, SEEK_SET);
    // The first syncframe of independent substream 0; one cut short by the end of the file counts.
    qint64 start = 0;
    for (;;) {
        start = ftello(input);
        const int n = reader.readEac3Frame(unit.data(), input);
        const bool synced = n >= 2 && isSync(unit.data());
        const bool candidate = n >= shortestFrame && synced && startsAccessUnit(unit.data());
        if (candidate && n == syncframeSize(unit.data())) break;
        if (atInputEnd(input)) {
            if (candidate) break;
            return -1;
        }
        // Scan on from the candidate's first byte, or from its second when it began with a sync
        // word, so that it is not found again.
        fseeko(input, start + (synced ? 1 : 0), SEEK_SET);
        if (scanForSync(input, 2, isSync) < 0) return -1;
    }
    // The unit it starts, with the syncframes of other substreams that follow it.
    std::clearerr(input);
    fseeko(input, start, SEEK_SET);
    const int n = reader.readEac3Unit(unit.data(), input);
    const Eac3Header h = readEac3Header(*this, unit.data());
    const int unitBytes = eac3UnitLength(unit.data());
    const int blocks = h.blocks();
    const qint64 fileSize = openFileSize(input);

    info.fileType = QStringLiteral("eac3");
    // Shown only: the rate of 48 kHz frames of this many blocks.
    info.bitrate =
        static_cast<qint32>(((750u / static_cast<unsigned>(blocks)) * static_cast<unsigned>(unitBytes) * 8u) / 4000u);
    info.actualRate = info.bitrate;
    info.sampleRate = static_cast<qint32>(h.shownRateKHz() * 1000.0);
    info.layer = 0;
    info.fileSize = fileSize;
    info.totalFrames = fileSize / unitBytes;
    info.sizeRemainder = fileSize % unitBytes;
    info.bytesPerFrame = unitBytes;
    // Timing from the stream itself: blocks of 256 samples at its sample rate.
    info.framesPerSecond = h.timingRate() / (blocks * 256.0);
    info.frameDuration = 1000.0 / info.framesPerSecond;
    info.duration = timeText(truncToInt64(static_cast<double>(fileSize) * info.frameDuration / unitBytes));
    info.channelsMode = QString::fromLatin1(ac3ChannelsMode[h.acmod]);
    info.lfe = lfeText(h.lfeon != 0);
    info.acmod = h.acmod;
    info.fscod = h.fscod;
    info.crcPresent = 1;
    info.paramsFrame = 1;

    // A silent unit of the same syncframes; where none can be built, the first unit itself.
    const std::vector<quint8> silent = buildEac3SilentUnit(unit.data(), n);
    silenceBuffer.fill(0);
    info.silenceRepeatsFirstFrame = silent.empty() || silent.size() > static_cast<size_t>(silenceBufferSize);
    if (info.silenceRepeatsFirstFrame)
        std::memcpy(silenceBuffer.data(), unit.data(), static_cast<size_t>(n));
    else
        std::memcpy(silenceBuffer.data(), silent.data(), silent.size());
    silenceFrame = silenceBuffer.data();
    return 0;
}

bool StreamEngine::processEac3(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                               const std::atomic<bool>& abortFlag)
{
    Eac3Points points(*this);
    FrameLoop(*this, points, input, output, log, info, crcMode, abortFlag).run();
    return true;
}
