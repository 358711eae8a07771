// AC3 (ATSC A/52) elementary streams: tables, frame reader and writer, analysis, the silent
// frame, and the points the shared frame loop needs (sync 0x0B77, two CRC words per frame).

#include "ac3.h"

#include "../bitreader.h"
#include "../crc.h"
#include "../frameloop.h"
#include "../streams.h"
#include "ac3silence.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int ac3Codes = 38;

// ATSC A/52 Table 5.18: nominal bit rate (kbit/s) and words per syncframe at 48, 44.1 and 32 kHz.
inline constexpr std::array<quint16, ac3Codes> ac3NominalBitrate = {
    32,  32,  40,  40,  48,  48,  56,  56,  64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160,
    160, 192, 192, 224, 224, 256, 256, 320, 320, 384, 384, 448, 448, 512, 512, 576, 576, 640, 640};
inline constexpr std::array<std::array<quint16, ac3Codes>, 3> ac3WordsPerSyncframe = {{
    {64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160, 160, 192, 192,  224,  224,  256,  256,  320,
     320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
    {69,  70,  87,  88,  104, 105, 121, 122, 139, 140, 174, 175, 208, 209,  243,  244,  278,  279,  348,
     349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
    {96,  96,  120, 120, 144, 144, 168, 168, 192, 192,  240,  240,  288,  288,  336,  336,  384,  384,  480,
     480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
}};
constexpr quint32 invalidCodeWords = 64;

constexpr std::array<quint32, 256> makeFrameSizeTable()
{
    std::array<quint32, 256> t{};
    for (int fscod = 0; fscod < 4; ++fscod)
        for (int code = 0; code < 64; ++code)
            t[fscod * 64 + code] = fscod < 3 && code < ac3Codes ? ac3WordsPerSyncframe[fscod][code] : invalidCodeWords;
    return t;
}

constexpr std::array<quint32, 64> makeBitrateTable()
{
    std::array<quint32, 64> t{};
    for (int code = 0; code < 64; ++code) t[code] = code < ac3Codes ? ac3NominalBitrate[code] : 64;
    return t;
}

inline constexpr std::array<double, 4> ac3SampleRateKHz = {48.0, 44.1, 32.0, 0.0};
// Every syncframe holds 6 audio blocks of 256 samples (A/52 section 5.1).
constexpr int ac3SamplesPerFrame = 1536;
// bsid up to 8 is A/52 AC3, 9 and 10 its reduced sample rate forms; 11 to 16 is E-AC3.
constexpr int ac3LastBsid = 10;

constexpr int headerBytes = 8;
// The shortest frame that holds a header and both CRC words, and the longest (1920 words).
constexpr int ac3ShortestFrame = 12;
constexpr int ac3LargestFrame = 4096;

int frameLength(const quint8* frame)
{
    return 2 * static_cast<int>(ac3FrameSizeTable[frame[4]]);
}

// The 8 header bytes, then the rest of the length that byte 4 announces, valid or not.
int ac3FrameExtent(const quint8* bytes, int available, bool& wantedMore)
{
    const int n = available < headerBytes ? headerBytes : frameLength(bytes);
    wantedMore = n > available;
    return std::min(n, available);
}

bool isSync(const quint8* bytes)
{
    return bytes[0] == 0x0B && bytes[1] == 0x77;
}

// The header fields the tool uses, read in bit-stream order from bit 0 of the frame.
struct Ac3Header {
    qint32 fscod, frmsizecod, bsid, bsmod, acmod, lfeon;
};

Ac3Header readAc3Header(const quint8* frame, size_t size)
{
    Ac3Header h{};
    BitReader bits(frame, size);
    const auto field = [&](int n) { return bits.readInt(n); };
    field(16);  // syncword
    field(16);  // crc1
    h.fscod = field(2);
    h.frmsizecod = field(6);
    h.bsid = field(5);
    h.bsmod = field(3);
    h.acmod = field(3);
    if ((h.acmod & 1) && h.acmod != 1) field(2);  // cmixlev
    if (h.acmod & 4) field(2);                    // surmixlev
    if (h.acmod == 2) field(2);                   // dsurmod
    h.lfeon = field(1);
    field(5);                // dialnorm
    if (field(1)) field(8);  // compre, compr
    return h;
}

// Stores both CRC words of a frame of `words` 16-bit words, high byte first.
void storeAc3Crcs(quint8* frame, int words)
{
    const quint16 c1 = calc1(frame, words);
    const quint16 c2 = calc2(frame, words);
    frame[2] = static_cast<quint8>(c1 >> 8);
    frame[3] = static_cast<quint8>(c1 & 0xFF);
    frame[2 * words - 2] = static_cast<quint8>(c2 >> 8);
    frame[2 * words - 1] = static_cast<quint8>(c2 & 0xFF);
}

// The silent frame: a built-in silent image where one has the stream's layout and fits its frame
// length, else one built from the stream's header; either way with the stream's byte 4 and valid
// CRC words, and exactly the stream's frame length. Where none can be built it is the stream's own
// first frame, and `repeatsFirstFrame` says so.
std::vector<quint8> ac3SilentFrame(const quint8* first, int n, const Ac3Header& h, bool& repeatsFirstFrame)
{
    std::vector<quint8> frame(ac3LargestFrame + FrameFormat::bufferSlack, 0);
    repeatsFirstFrame = false;

    const int length48k = 2 * static_cast<int>(ac3FrameSizeTable[static_cast<size_t>(h.frmsizecod)]);
    // The rest of the frame after an image is zero: unused auxiliary bits, auxdatae 0. (None of
    // the first frame's audio may stay behind it, in frames over 2048 bytes.)
    const auto useImage = [&](const quint8* image, size_t size) {
        std::memcpy(frame.data(), image, size);
        frame[4] = static_cast<quint8>(((h.fscod << 6) + h.frmsizecod) & 0xFF);
    };
    if (h.acmod == 7 && h.lfeon == 1 && length48k >= static_cast<int>(ac3SilenceSurround.size())) {
        useImage(ac3SilenceSurround.data(), ac3SilenceSurround.size());
    } else if (h.acmod == 2 && h.lfeon == 0 && length48k >= static_cast<int>(ac3SilenceStereo.size())) {
        useImage(ac3SilenceStereo.data(), ac3SilenceStereo.size());
    } else if (const std::vector<quint8> built = buildAc3SilentFrame(first, n); !built.empty()) {
        std::memcpy(frame.data(), built.data(), built.size());
    } else {
        std::memcpy(frame.data(), first, static_cast<size_t>(n));
        repeatsFirstFrame = true;
    }

    storeAc3Crcs(frame.data(), static_cast<int>(ac3FrameSizeTable[static_cast<size_t>(h.fscod * 64 + h.frmsizecod)]));
    frame.resize(static_cast<size_t>(frameLength(frame.data())));
    return frame;
}

class Ac3Format : public FrameFormat {
public:
    Ac3Format() = default;
    explicit Ac3Format(const StreamInfo& info)
        : fscod(info.fscod), frmsizecod(info.frmsizecod), bsmod(info.bsmod), acmod(info.acmod)
    {
    }

    int syncLength() const override { return 2; }
    quint8 syncByte() const override { return 0x0B; }
    bool looksLikeSync(const quint8* bytes) const override { return isSync(bytes); }
    // A frame of the AC3 family with a sample rate and a frame size of A/52 Table 5.18.
    int frameLength(const quint8* header) const override
    {
        const Ac3Header h = readAc3Header(header, headerBytes);
        if (h.fscod == 3 || h.frmsizecod >= ac3Codes || h.bsid > ac3LastBsid) return 0;
        return 2 * static_cast<int>(ac3FrameSizeTable[header[4]]);
    }
    // The sample rate stays fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        return (header[4] >> 6) == (reference[4] >> 6);
    }
    int minimumRead() const override { return 5; }
    int shortestFrame() const override { return ac3ShortestFrame; }
    int largestFrame() const override { return ac3LargestFrame; }
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        return ac3FrameExtent(bytes, available, wantedMore);
    }
    int announcedLength(const quint8* frame) const override { return frameLength(frame); }

    // fscod, bsmod, acmod and frmsizecod but its lowest bit: the two frame sizes of one
    // 44.1 kHz bit rate differ only there. All four sit at fixed places, read straight from the
    // bytes: fscod and frmsizecod make byte 4, bsmod ends byte 5 (after bsid), acmod starts byte 6.
    bool parametersChanged(const quint8* frame) override
    {
        const int f = frame[4] >> 6;
        const int size = frame[4] & 0x3F;
        const int b = frame[5] & 0x07;
        const int a = frame[6] >> 5;
        if ((size >> 1) == (frmsizecod >> 1) && f == fscod && b == bsmod && a == acmod) return false;
        fscod = f;
        frmsizecod = size;
        bsmod = b;
        acmod = a;
        return true;
    }

    // crc1 in bytes 2-3, crc2 in the last two bytes. Both values come from the frame as read:
    // repairing crc1 does not change calc2.
    void crcWords(const quint8* frame, int, CrcWords& crcs) const override
    {
        const int words = static_cast<int>(ac3FrameSizeTable[frame[4]]);
        crcs.push_back({"Crc1", 2, calc1(frame, words)});
        crcs.push_back({"Crc2", 2 * words - 2, calc2(frame, words)});
    }

    // After a CRC failure the frame before may have been a false sync: search again from two
    // bytes into it. Otherwise from the start of the current frame.
    qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const override
    {
        return lastFrameHadCrcError ? 2 - previousRead : 0;
    }

private:
    // The basic parameters of the latest frame.
    int fscod = 0, frmsizecod = 0, bsmod = 0, acmod = 0;
};

}  // namespace

const std::array<quint32, 256> ac3FrameSizeTable = makeFrameSizeTable();
const std::array<quint32, 64> ac3BitrateTable = makeBitrateTable();

int readAc3Frame(InputStream& input, quint8* buffer)
{
    return readMeasured(input, buffer, ac3LargestFrame, 0, ac3FrameExtent);
}

Analysis analyzeAc3(InputStream& input)
{
    Ac3Format format;
    FrameIndex index = walkFrames(input, format);
    if (!index.found()) return Analysis::unrecognised();
    if (input.failed()) return Analysis::unreadable();
    std::array<quint8, ac3LargestFrame + FrameFormat::bufferSlack> frame{};
    input.seek(index.firstFrame());
    const int n = readAc3Frame(input, frame.data());

    const Ac3Header h = readAc3Header(frame.data(), frame.size());
    const auto bitrate = static_cast<qint32>(ac3BitrateTable[static_cast<size_t>(h.frmsizecod)]);
    const qint64 fileSize = input.size();

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Ac3;
    info.fileType = QStringLiteral("ac3");
    info.bitrate = bitrate;
    info.channelsMode = QString::fromLatin1(ac3ChannelsMode[static_cast<size_t>(h.acmod)]);
    info.lfe = lfeText(h.lfeon != 0);
    info.fileSize = fileSize;
    info.layer = 0;
    info.sampleRate = static_cast<qint32>(ac3SampleRateKHz[static_cast<size_t>(h.fscod)] * 1000.0);
    setWalkFigures(info, index, fileSize, info.sampleRate, ac3SamplesPerFrame);
    info.bsmod = h.bsmod;
    info.acmod = h.acmod;
    info.frmsizecod = h.frmsizecod;
    info.fscod = h.fscod;
    info.crcPresent = 1;
    info.paramsFrame = 1;

    a.silentFrame = ac3SilentFrame(frame.data(), n, h, a.silenceRepeatsFirstFrame);
    a.index = std::move(index);
    return a;
}

bool processAc3(const RunContext& context)
{
    Ac3Format format(context.analysis.info);
    return runFrameLoop(context, format);
}
