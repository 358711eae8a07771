// DTS elementary streams: core frame header, the DTS-HD extension substream after it, tables,
// the frame reader and writer, analysis, the silent frame, and the points the shared frame loop
// needs (sync 7F FE 80 01, no CRC check, resynchronisation from inside the previous frame).

#include "dts.h"

#include "../bitreader.h"
#include "../frameloop.h"
#include "../runlog.h"
#include "../streams.h"
#include "dtssilence.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr int headerBytes = 8;
// The bytes the header fields read here take, up to LFF.
constexpr size_t headerReadBytes = 12;
// The shortest frame taken as complete.
constexpr int shortestCoreFrame = 12;
// The extension substream's sync word and header fields, up to the longest substream size field.
constexpr int extensionHeaderBytes = 10;

bool isCoreSync(const quint8* b)
{
    return b[0] == 0x7F && b[1] == 0xFE && b[2] == 0x80 && b[3] == 0x01;
}
bool isExtensionSync(const quint8* b)
{
    return b[0] == 0x64 && b[1] == 0x58 && b[2] == 0x20 && b[3] == 0x25;
}

// FSIZE + 1, from the 14 bits at bit 46 (bytes 5 to 7).
int coreFrameSize(const quint8* frame)
{
    return (((frame[5] & 0x03) << 12) | (frame[6] << 4) | (frame[7] >> 4)) + 1;
}

// The size of the extension substream whose header `x` lies `offset` bytes into the frame, or 0
// when none starts there that fits the frame's largest size.
int extensionSize(const quint8* x, int offset)
{
    if (offset + extensionHeaderBytes > dtsLargestFrame) return 0;
    if (!isExtensionSync(x)) return 0;
    quint64 v = 0;  // the 48 bits after the sync word
    for (int i = 4; i < 10; ++i) v = (v << 8) | x[i];
    // UserDefinedBits (8), nExtSSIndex (2), bHeaderSizeType (1), then nuExtSSHeaderSize - 1 and
    // nuExtSSFsize - 1: 8 and 16 bits for header size type 0, 12 and 20 bits for type 1.
    const bool longSizes = (v >> 37) & 1;
    const int headerSize = static_cast<int>(longSizes ? (v >> 25) & 0xFFF : (v >> 29) & 0xFF) + 1;
    const int size = static_cast<int>(longSizes ? (v >> 5) & 0xFFFFF : (v >> 13) & 0xFFFF) + 1;
    if (size < extensionHeaderBytes || size < headerSize || offset + size > dtsLargestFrame) return 0;
    return size;
}

int extensionSizeAt(const quint8* frame, int offset)
{
    return extensionSize(frame + offset, offset);
}

// A frame: the 8 header bytes, the rest of the core's FSIZE + 1, and an extension substream right
// after the core, which belongs to the frame; bytes that start no extension are the next frame's.
int dtsFrameExtent(const quint8* bytes, int available, bool& wantedMore)
{
    const int core = available < headerBytes ? headerBytes : std::max(coreFrameSize(bytes), headerBytes);
    wantedMore = core > available;
    if (wantedMore || core != coreFrameSize(bytes)) return std::min(core, available);
    if (available - core < extensionHeaderBytes) {
        wantedMore = true;
        return core;
    }
    const int size = extensionSizeAt(bytes, core);
    wantedMore = core + size > available;
    return std::min(core + size, available);
}

// ETSI TS 102 114 Table 5-7, the RATE codes in kbit/s (1411.2 as 1411; open, variable and
// lossless rates as 0).
inline constexpr std::array<qint32, 32> dtsRateTable = {
    32,  56,   64,   96,   112,  128,  192,  224,  256,  320,  384,  448,  512,  576, 640, 768,
    960, 1024, 1152, 1280, 1344, 1408, 1411, 1472, 1536, 1920, 2048, 3072, 3840, 0,   0,   0};

// ETSI TS 102 114 Table 5-5, the SFREQ codes in Hz; 0 marks an invalid code.
inline constexpr std::array<qint32, 16> dtsSampleRate = {0,     8000, 16000, 32000, 0,     0,     11025, 22050,
                                                         44100, 0,    0,     12000, 24000, 48000, 0,     0};

// ETSI TS 102 114 Table 5-4, the channel arrangement by AMODE; 16 to 63 are user defined.
inline constexpr std::array<const char*, 16> dtsChannelsMode = {"Mono",
                                                                "A+B (Dual Mono)",
                                                                "L+R (Stereo)",
                                                                "(L+R) + (L-R): (Sum + Diff)",
                                                                "LT + RT ",
                                                                "C+L+R",
                                                                "L+R+S",
                                                                "C+L+R+S",
                                                                "L+R+SL+SR",
                                                                "C+L+R+SL+SR",
                                                                "CL+CR+L+R+SL+SR",
                                                                "C+L+R+LR+RR+OV",
                                                                "CF+CR+LF+RF+LR+RR",
                                                                "CL+C+CR+L+R+SL+SR",
                                                                "CL+CR+L+R+SL1+SL2+SR1+SR2",
                                                                "CL+C+CR+L+R+SL+S+SR"};

struct DtsHeader {
    qint32 ftype, shortBlocks, cpf, nblks, fsize, amode, sfreq, rate, lff;
    int samples() const { return (nblks + 1) * 32; }
};

// The smallest valid NBLKS and FSIZE (ETSI TS 102 114 section 5.3.1: 6 blocks, 96 bytes).
constexpr int dtsLeastNblks = 5;
constexpr int dtsLeastFsize = 95;

DtsHeader readDtsHeader(const quint8* frame)
{
    DtsHeader h{};
    BitReader bits(frame, headerReadBytes);
    const auto field = [&](int n) { return bits.readInt(n); };
    field(32);  // sync word
    h.ftype = field(1);
    h.shortBlocks = field(5);  // SHORT
    h.cpf = field(1);
    h.nblks = field(7);
    h.fsize = field(14);
    h.amode = field(6);
    h.sfreq = field(4);
    h.rate = field(5);
    field(10);  // MIX, DYNF, TIMEF, AUXF, HDCD, EXT_AUDIO_ID, EXT_AUDIO, ASPF
    h.lff = field(2);
    return h;
}

class DtsFormat : public FrameFormat {
public:
    int syncLength() const override { return 4; }
    quint8 syncByte() const override { return 0x7F; }
    bool looksLikeSync(const quint8* bytes) const override { return isCoreSync(bytes); }
    int minimumRead() const override { return 5; }
    int shortestFrame() const override { return shortestCoreFrame; }
    int largestFrame() const override { return dtsLargestFrame; }
    // A plausible core header: a frame size and a block count the standard allows, and a sample
    // rate of its table.
    int frameLength(const quint8* header) const override
    {
        const DtsHeader h = readDtsHeader(header);
        if (h.fsize < dtsLeastFsize || h.nblks < dtsLeastNblks || dtsSampleRate[h.sfreq] == 0) return 0;
        return h.fsize + 1;
    }
    // One extension substream right after the core belongs to the frame.
    int continuation(const quint8* header, int offset, int parts) const override
    {
        return parts == 1 ? extensionSize(header, offset) : 0;
    }
    // The sample rate stays fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        return readDtsHeader(header).sfreq == readDtsHeader(reference).sfreq;
    }
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        return dtsFrameExtent(bytes, available, wantedMore);
    }
    int announcedLength(const quint8* frame) const override { return dtsFrameLength(frame); }

    DtsFormat() = default;
    explicit DtsFormat(const StreamInfo& info)
        : extensionSubstream(info.extensionSubstream != 0), sfreq(info.fscod), amode(info.acmod), rate(info.bitrate)
    {
    }

    void beginRun(RunLog& log, OutputStream&) override
    {
        if (!extensionSubstream) return;
        log.line(
            QStringLiteral("Note: the stream carries DTS-HD extension substreams; the silent frames "
                           "written for delays and in their place are DTS core frames without one."));
    }

    // SFREQ, AMODE and the table rate; the frame size is not compared.
    bool parametersChanged(const quint8* frame) override
    {
        const DtsHeader h = readDtsHeader(frame);
        const qint32 r = dtsRateTable[h.rate];
        if (static_cast<qint32>(h.sfreq) == sfreq && static_cast<qint32>(h.amode) == amode && r == rate) return false;
        sfreq = static_cast<qint32>(h.sfreq);
        amode = static_cast<qint32>(h.amode);
        rate = r;
        return true;
    }

    // The core's CRC words cover only parts of the frame that are not read here.
    void crcWords(const quint8*, int, CrcWords&) const override {}

    // The search always starts four bytes into the previously read frame.
    qint64 resyncStart(bool, int previousRead) const override { return 4 - previousRead; }

private:
    bool extensionSubstream = false;
    // The basic parameters of the latest frame.
    qint32 sfreq = 0, amode = 0;
    qint64 rate = 0;
};

}  // namespace

int readDtsFrame(InputStream& input, quint8* buffer)
{
    return readMeasured(input, buffer, dtsLargestFrame, extensionHeaderBytes, dtsFrameExtent);
}

int dtsFrameLength(const quint8* frame)
{
    const int core = coreFrameSize(frame);
    return core + extensionSizeAt(frame, core);
}

Analysis analyzeDts(InputStream& input)
{
    DtsFormat format;
    FrameIndex index = walkFrames(input, format);
    if (!index.found()) return Analysis::unrecognised();
    if (input.failed()) return Analysis::unreadable();
    std::vector<quint8> frame(dtsLargestFrame + FrameFormat::bufferSlack);
    input.seek(index.firstFrame());
    const int n = readDtsFrame(input, frame.data());
    const DtsHeader h = readDtsHeader(frame.data());
    const qint32 tableRate = dtsRateTable[h.rate];
    const int core = coreFrameSize(frame.data());
    const int frameBytes = dtsFrameLength(frame.data());
    const qint64 fileSize = input.size();

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Dts;
    info.fileType = QStringLiteral("dts");
    info.bitrate = tableRate;
    // The header states the timing: NBLKS + 1 blocks of 32 samples at the rate of SFREQ.
    info.sampleRate = dtsSampleRate[static_cast<size_t>(h.sfreq)];
    info.layer = 0;
    info.fileSize = fileSize;
    setWalkFigures(info, index, fileSize, info.sampleRate, h.samples());
    info.channelsMode = h.amode < 16 ? QString::fromLatin1(dtsChannelsMode[h.amode]) : QStringLiteral("User defined");
    info.lfe = lfeText(h.lff != 0);
    info.acmod = h.amode;
    info.fscod = h.sfreq;
    info.crcPresent = h.cpf;
    info.paramsFrame = 1;
    info.extensionSubstream = frameBytes > core ? 1 : 0;

    // Silence in the stream's own layout; where none can be built, the core of the first frame.
    const int firstCore = std::min(n, core);
    std::vector<quint8> silence = dtsSilentFrameFor(frame.data(), firstCore);
    a.silenceRepeatsFirstFrame = silence.empty();
    if (silence.empty()) {
        silence.assign(dtsLargestFrame + FrameFormat::bufferSlack, 0);
        std::memcpy(silence.data(), frame.data(), static_cast<size_t>(firstCore));
        silence.resize(static_cast<size_t>(dtsFrameLength(silence.data())));
    }
    a.silentFrame = std::move(silence);
    a.index = std::move(index);
    return a;
}

bool processDts(const RunContext& context)
{
    DtsFormat format(context.analysis.info);
    return runFrameLoop(context, format);
}
