// MPEG-1 audio (ISO/IEC 11172-3) elementary streams, Layers I to III: header fields, tables, the
// frame length rule, reader and writer, the Layer II CRC, analysis with the ID3 tags around the
// frames, the silent frame, and the points the shared frame loop needs (12-bit sync word, one CRC
// word in protected Layer II frames, resynchronisation from two bytes into the previous frame).

#include "mpa.h"

#include "../bitreader.h"
#include "../crc.h"
#include "../frameloop.h"
#include "../inputfile.h"
#include "../inputwindow.h"
#include "../numbers.h"
#include "../streamengine.h"
#include "../timetext.h"
#include "id3tags.h"
#include "mpasilence.h"

#include <array>
#include <cmath>
#include <cstring>

namespace {

constexpr int headerBytes = 4;

bool isSync(const quint8* b)
{
    return b[0] == 0xFF && (b[1] & 0xF0) == 0xF0;
}

// ISO/IEC 11172-3 Table 3-B.1 bit rates for ID 1 in kbit/s, by bitrate_index; free format (0) and
// the forbidden index (15) give 0. Indexed by layer number 1 to 3.
inline constexpr std::array<std::array<int, 16>, 4> mpegBitrates = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // the reserved layer code
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
}};
// sampling_frequency 0 to 3; the reserved code reads as 44.1 kHz.
inline constexpr std::array<int, 4> mpegSampleRates = {44100, 48000, 32000, 44100};
// The layer code of the header (11 Layer I, 10 Layer II, 01 Layer III, 00 reserved) as a number.
inline constexpr std::array<int, 4> layerNumbers = {0, 3, 2, 1};

inline constexpr std::array<const char*, 4> mpegChannelsMode = {"Stereo", "Joint Stereo", "Dual Channel (Dual Mono)",
                                                                "Single Channel (Mono)"};

struct MpegHeader {
    int layer;       // 1 to 3, 0 for the reserved code
    int protection;  // protection_bit: 0 means a CRC word follows the header
    int bitrateIndex;
    int bitrate;  // kbit/s from the tables, 0 for free format and forbidden
    int sampleRate;
    int padding;
    int mode;
    int modeExtension;
};

// The header from bytes 1 to 3, as the frame length rule and the CRC need it.
MpegHeader headerOf(const quint8* f)
{
    MpegHeader h{};
    h.layer = layerNumbers[(f[1] >> 1) & 0x03];
    h.protection = f[1] & 0x01;
    h.bitrateIndex = f[2] >> 4;
    h.bitrate = mpegBitrates[h.layer][h.bitrateIndex];
    h.sampleRate = mpegSampleRates[(f[2] >> 2) & 0x03];
    h.padding = (f[2] >> 1) & 0x01;
    h.mode = f[3] >> 6;
    h.modeExtension = (f[3] >> 4) & 0x03;
    return h;
}

// The header fields in bit-stream order, with the engine's bit reader.
MpegHeader readMpegHeader(StreamEngine& engine, const quint8* frame)
{
    const auto field = [&](int bits) { return static_cast<int>(engine.readBits(frame, bits)); };
    engine.bitPosition = 0;
    field(12);  // syncword
    field(1);   // ID
    const int layerCode = field(2);
    MpegHeader h{};
    h.layer = layerNumbers[layerCode];
    h.protection = field(1);
    h.bitrateIndex = field(4);
    h.sampleRate = mpegSampleRates[field(2)];
    h.padding = field(1);
    field(1);  // private_bit
    h.mode = field(2);
    h.modeExtension = field(2);
    field(1);                          // copyright
    field(1);                          // original/copy
    field(2);                          // emphasis
    if (h.protection == 0) field(16);  // crc_check
    h.bitrate = mpegBitrates[h.layer][h.bitrateIndex];
    return h;
}

// The bit allocation layouts of ISO/IEC 11172-3 Tables 3-B.2a to 3-B.2d: how many subbands have
// allocation fields of 4, 3 and 2 bits.
struct AllocationLayout {
    int fields4, fields3, fields2;
};
inline constexpr AllocationLayout layoutB2a{11, 12, 4};
inline constexpr AllocationLayout layoutB2b{11, 12, 7};
inline constexpr AllocationLayout layoutB2c{2, 6, 0};
inline constexpr AllocationLayout layoutB2d{2, 10, 0};

// The layout by sample rate and bit rate per channel.
AllocationLayout layoutFor(int sampleRate, int ratePerChannel)
{
    if (ratePerChannel <= 48) return sampleRate == 32000 ? layoutB2d : layoutB2c;
    if (sampleRate == 48000 || ratePerChannel <= 80) return layoutB2a;
    return layoutB2b;
}

class MpaPoints : public FrameFormat {
public:
    MpaPoints(StreamEngine& engine, FILE* input, const Id3Tags& tags, qint64 fileSize)
        : engine(engine), input(input), tags(tags), fileSize(fileSize)
    {
    }

    int syncLength() const override { return 2; }
    bool looksLikeSync(const quint8* bytes) const override { return isSync(bytes); }
    int minimumRead() const override { return 4; }
    int readFrame(FILE* in, quint8* buffer) override { return readMpegFrame(engine, in, buffer); }
    int announcedLength(const quint8* frame) const override { return mpegFrameLength(frame); }
    void writeFrame(FILE* output, const quint8* frame) const override { writeMpegFrame(output, frame); }

    // The tags stand outside the frames: the leading one is copied first, the trailing one last.
    void beginRun(FrameLoop& loop) override
    {
        if (loop.streamInfo().silenceRepeatsFirstFrame) loop.writeLogLine(noSilentFrameNote());
        if (tags.leading > 0 && copyBytes(input, 0, tags.leading, loop.outputFile()))
            loop.writeLogLine(QStringLiteral("ID3v2 tag of %1 bytes copied.").arg(tags.leading));
    }
    void endRun(FrameLoop& loop) override
    {
        if (tags.trailing > 0 && copyBytes(input, fileSize - tags.trailing, tags.trailing, loop.outputFile()))
            loop.writeLogLine(QStringLiteral("ID3v1 tag of %1 bytes copied.").arg(tags.trailing));
    }

    // Sample rate, layer and bit rate (as the tables give it, 0 for free format).
    bool parametersChanged(const quint8* frame, StreamInfo& info) override
    {
        const MpegHeader h = readMpegHeader(engine, frame);
        if (h.sampleRate == info.sampleRate && h.layer == info.layer && h.bitrate == info.bitrate) return false;
        info.sampleRate = h.sampleRate;
        info.layer = h.layer;
        info.bitrate = h.bitrate;
        return true;
    }

    // Only Layer II frames that carry a CRC word are checked.
    bool checkCrc(FrameLoop& loop, quint8* frame, int length) override
    {
        const MpegHeader h = headerOf(frame);
        if (h.layer != 2 || h.protection != 0) return false;
        return loop.checkCrcWord("Crc", frame + 4, layer2Crc(frame, length));
    }

    // The search always starts two bytes into the previously read frame.
    qint64 resyncStart(bool, int previousRead) const override { return 2 - previousRead; }

private:
    StreamEngine& engine;
    FILE* input;
    Id3Tags tags;
    qint64 fileSize;
};

}  // namespace

int mpegFrameLength(const quint8* frame)
{
    const MpegHeader h = headerOf(frame);
    const int length = h.layer == 1 ? 4 * ((h.bitrate * 1000 * 12) / h.sampleRate + h.padding)
                                    : (h.bitrate * 1000 * 144) / h.sampleRate + h.padding;
    return std::min(length, 16384);
}

int readMpegFrame(StreamEngine& engine, FILE* input, quint8* buffer)
{
    engine.bitPosition = 0;
    const auto got = static_cast<int>(std::fread(buffer, 1, headerBytes, input));
    if (got < headerBytes) return got;
    const int length = mpegFrameLength(buffer);
    if (length < headerBytes) return headerBytes;
    return headerBytes +
           static_cast<int>(std::fread(buffer + headerBytes, 1, static_cast<size_t>(length - headerBytes), input));
}

void writeMpegFrame(FILE* output, const quint8* frame)
{
    std::fwrite(frame, 1, static_cast<size_t>(mpegFrameLength(frame)), output);
}

quint16 layer2Crc(const quint8* frame, int length)
{
    const MpegHeader h = headerOf(frame);
    const int channels = h.mode == 3 ? 1 : 2;
    const AllocationLayout layout = layoutFor(h.sampleRate, h.mode == 3 ? h.bitrate : h.bitrate / 2);
    const int subbands = layout.fields4 + layout.fields3 + layout.fields2;
    // Joint stereo sends one allocation field for both channels from the bound that
    // mode_extension sets (subband 4, 8, 12 or 16) upward.
    const int bound = h.mode == 1 ? std::min(subbands, 4 * (h.modeExtension + 1)) : subbands;

    // The protected bits: every allocation field, and 2 bits of scale-factor selection for each
    // subband and channel whose allocation is not 0.
    quint32 position = 48;  // after the header and the CRC word
    int bits = 0;
    for (int sb = 0; sb < subbands; ++sb) {
        const int width = sb < layout.fields4 ? 4 : sb < layout.fields4 + layout.fields3 ? 3 : 2;
        const int fields = sb < bound ? channels : 1;
        for (int ch = 0; ch < fields; ++ch) {
            bits += width;
            if (readBitsAt(frame, position, width) != 0) bits += sb < bound ? 2 : 2 * channels;
        }
    }

    quint16 s = crc16(0xFFFF, frame + 2, 2);
    const int whole = bits / 8;
    const int rest = bits % 8;
    if (6 + whole + (rest > 0 ? 1 : 0) > length) return s;  // a frame too short covers the header only
    s = crc16(s, frame + 6, static_cast<size_t>(whole));
    unsigned v = s;
    for (int i = 0; i < rest; ++i) {
        const unsigned bit = (frame[6 + whole] >> (7 - i)) & 1;
        const unsigned top = (v >> 15) & 1;
        v = (v << 1) & 0xFFFF;
        if (top != bit) v ^= crcPolynomial;
    }
    return static_cast<quint16>(v);
}

int StreamEngine::analyzeMpa(FILE* input, StreamInfo& info)
{
    const qint64 fileSize = openFileSize(input);
    const Id3Tags tags = findId3Tags(input, fileSize);
    const qint64 frameBytes = fileSize - tags.leading - tags.trailing;  // what lies between the tags
    std::clearerr(input);
    fseeko(input, tags.leading, SEEK_SET);
    if (scanForSync(input, 2, isSync) < 0 || ftello(input) >= fileSize - tags.trailing) return -1;
    FrameBuffer frame{};
    const int n = readMpegFrame(*this, input, frame.data());
    const MpegHeader h = readMpegHeader(*this, frame.data());
    const int bitrate = std::max(h.bitrate, 8);

    info.fileType = QStringLiteral("mpeg 1 layer %1").arg(h.layer);
    info.bitrate = bitrate;
    info.actualRate = bitrate;
    info.mpegModeCode = h.mode;
    info.channelsMode = QString::fromLatin1(mpegChannelsMode[h.mode]);
    info.lfe = lfeText(false);
    info.fileSize = fileSize;
    // The nominal frame length, without padding.
    info.bytesPerFrame = std::min(16384.0, bitrate * (h.layer == 1 ? 48000.0 : 144000.0) / h.sampleRate);
    info.totalFrames = truncToInt64(frameBytes / info.bytesPerFrame + 0.5);
    info.sizeRemainder = truncToInt64(std::fmod(static_cast<double>(frameBytes), info.bytesPerFrame));
    info.layer = h.layer;
    info.sampleRate = h.sampleRate;
    info.framesPerSecond = bitrate * 1000.0 / (info.bytesPerFrame * 8.0);
    info.frameDuration = 1000.0 / info.framesPerSecond;
    info.duration = timeText(frameBytes / (bitrate / 8));
    info.crcPresent = h.protection == 0 ? 1 : 0;
    info.paramsFrame = 1;

    // Silence of the nominal frame length (the padding bit cleared) in the stream's own layout,
    // written with the length the frame rule gives its header; where none can be built, the
    // first frame.
    std::array<quint8, headerBytes> header{};
    std::memcpy(header.data(), frame.data(), header.size());
    header[2] &= 0xFD;  // padding_bit
    std::vector<quint8> silence = mpaSilentFrameFor(header.data(), static_cast<int>(header.size()));
    if (!silence.empty() && mpegFrameLength(silence.data()) != static_cast<int>(silence.size())) silence.clear();
    info.silenceRepeatsFirstFrame = silence.empty();
    silenceBuffer.fill(0);
    silenceFrame = silenceBuffer.data();
    if (silence.empty()) {
        std::memcpy(silenceBuffer.data(), frame.data(), static_cast<size_t>(std::max(n, 0)));
    } else {
        std::memcpy(silenceBuffer.data(), silence.data(), silence.size());
    }
    return 0;
}

bool StreamEngine::processMpa(FILE* input, FILE* output, FILE* log, StreamInfo& info, const QString& crcMode,
                              const std::atomic<bool>& abortFlag)
{
    const qint64 fileSize = openFileSize(input);
    const Id3Tags tags = findId3Tags(input, fileSize);
    std::clearerr(input);
    fseeko(input, 0, SEEK_SET);
    if (tags.leading > 0 || tags.trailing > 0) {
        // The loop runs over the frames between the tags only.
        InputWindow frames(input, tags.leading, fileSize - tags.trailing);
        if (frames.stream()) {
            MpaPoints points(*this, input, tags, fileSize);
            FrameLoop(*this, points, frames.stream(), output, log, info, crcMode, abortFlag).run();
            return true;
        }
    }
    MpaPoints points(*this, input, Id3Tags{}, fileSize);
    FrameLoop(*this, points, input, output, log, info, crcMode, abortFlag).run();
    return true;
}
