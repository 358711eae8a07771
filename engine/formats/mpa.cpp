// MPEG-1 audio (ISO/IEC 11172-3) elementary streams, Layers I to III: header fields, tables, the
// frame length rule, reader and writer, the Layer II CRC, analysis with the ID3 tags around the
// frames, the silent frame, and the points the shared frame loop needs (12-bit sync word, one CRC
// word in protected Layer II frames, resynchronisation from two bytes into the previous frame).

#include "mpa.h"

#include "../bitreader.h"
#include "../crc.h"
#include "../frameloop.h"
#include "../numbers.h"
#include "../runlog.h"
#include "../streams.h"
#include "../timetext.h"
#include "id3tags.h"
#include "mpasilence.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int headerBytes = 4;
// Frames are taken as complete from 12 bytes on; none is longer than 16384 bytes here.
constexpr int shortestMpaFrame = 12;
constexpr int largestMpaFrame = 16384;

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

struct MpaHeader {
    int layer;       // 1 to 3, 0 for the reserved code
    int protection;  // protection_bit: 0 means a CRC word follows the header
    int bitrateIndex;
    int bitrate;  // kbit/s from the tables, 0 for free format and forbidden
    int sampleRate;
    int padding;
    int mode;
    int modeExtension;
};

// The header fields in bit-stream order.
MpaHeader readMpaHeader(const quint8* frame)
{
    BitReader bits(frame, headerBytes);
    const auto field = [&](int n) { return bits.readInt(n); };
    field(12);  // syncword
    field(1);   // ID
    MpaHeader h{};
    h.layer = layerNumbers[bits.read(2)];
    h.protection = field(1);
    h.bitrateIndex = field(4);
    h.sampleRate = mpegSampleRates[bits.read(2)];
    h.padding = field(1);
    field(1);  // private_bit
    h.mode = field(2);
    h.modeExtension = field(2);
    field(1);  // copyright
    field(1);  // original/copy
    field(2);  // emphasis
    h.bitrate = mpegBitrates[static_cast<size_t>(h.layer)][static_cast<size_t>(h.bitrateIndex)];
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

class MpaFormat : public FrameFormat {
public:
    MpaFormat(InputStream& file, const Id3Tags& tags) : file(file), tags(tags) {}

    int syncLength() const override { return 2; }
    bool looksLikeSync(const quint8* bytes) const override { return isSync(bytes); }
    int minimumRead() const override { return 4; }
    int shortestFrame() const override { return shortestMpaFrame; }
    int largestFrame() const override { return largestMpaFrame; }
    int readFrame(InputStream& input, quint8* buffer) override { return readMpaFrame(input, buffer); }
    int announcedLength(const quint8* frame) const override { return mpaFrameLength(frame); }

    // The tags stand outside the frames: the leading one is copied first, the trailing one last.
    void beginRun(RunLog& log, OutputStream& output) override
    {
        if (tags.leading > 0 && copyBytes(file, 0, tags.leading, output))
            log.line(QStringLiteral("ID3v2 tag of %1 bytes copied.").arg(tags.leading));
    }
    void endRun(RunLog& log, OutputStream& output) override
    {
        if (tags.trailing > 0 && copyBytes(file, file.size() - tags.trailing, tags.trailing, output))
            log.line(QStringLiteral("ID3v1 tag of %1 bytes copied.").arg(tags.trailing));
    }

    // Sample rate, layer and bit rate (as the tables give it, 0 for free format).
    bool parametersChanged(const quint8* frame, StreamInfo& info) const override
    {
        const MpaHeader h = readMpaHeader(frame);
        if (h.sampleRate == info.sampleRate && h.layer == info.layer && h.bitrate == info.bitrate) return false;
        info.sampleRate = h.sampleRate;
        info.layer = h.layer;
        info.bitrate = h.bitrate;
        return true;
    }

    // Only Layer II frames that carry a CRC word are checked.
    CrcWords crcWords(const quint8* frame, int length) const override
    {
        const MpaHeader h = readMpaHeader(frame);
        if (h.layer != 2 || h.protection != 0) return {};
        return {{"Crc", 4, layer2Crc(frame, length)}};
    }

    // The search always starts two bytes into the previously read frame.
    qint64 resyncStart(bool, int previousRead) const override { return 2 - previousRead; }

private:
    InputStream& file;  // the whole file, tags included
    Id3Tags tags;
};

}  // namespace

int mpaFrameLength(const quint8* frame)
{
    const MpaHeader h = readMpaHeader(frame);
    const int length = h.layer == 1 ? 4 * ((h.bitrate * 1000 * 12) / h.sampleRate + h.padding)
                                    : (h.bitrate * 1000 * 144) / h.sampleRate + h.padding;
    return std::min(length, largestMpaFrame);
}

int readMpaFrame(InputStream& input, quint8* buffer)
{
    const auto got = static_cast<int>(input.read(buffer, headerBytes));
    if (got < headerBytes) return got;
    const int length = mpaFrameLength(buffer);
    if (length < headerBytes) return headerBytes;
    return headerBytes + static_cast<int>(input.read(buffer + headerBytes, length - headerBytes));
}

quint16 layer2Crc(const quint8* frame, int length)
{
    const MpaHeader h = readMpaHeader(frame);
    const int channels = h.mode == 3 ? 1 : 2;
    const AllocationLayout layout = layoutFor(h.sampleRate, h.mode == 3 ? h.bitrate : h.bitrate / 2);
    const int subbands = layout.fields4 + layout.fields3 + layout.fields2;
    // Joint stereo sends one allocation field for both channels from the bound that
    // mode_extension sets (subband 4, 8, 12 or 16) upward.
    const int bound = h.mode == 1 ? std::min(subbands, 4 * (h.modeExtension + 1)) : subbands;

    // The protected bits: every allocation field, and 2 bits of scale-factor selection for each
    // subband and channel whose allocation is not 0. The fields (at most 188 bits) are read from
    // a zero-padded copy, so that a frame cut short reads zeros past its end.
    std::array<quint8, 32> fields{};
    std::memcpy(fields.data(), frame + 6, static_cast<size_t>(std::clamp(length - 6, 0, 24)));
    int position = 0;
    const auto field = [&](int width) {
        quint64 window = 0;
        std::memcpy(&window, fields.data() + position / 8, sizeof window);
        window = qFromBigEndian(window) << (position % 8);
        position += width;
        return static_cast<unsigned>(window >> (64 - width));
    };
    int bits = 0;
    int sb = 0;
    for (const auto& [width, count] : {std::pair{4, layout.fields4}, {3, layout.fields3}, {2, layout.fields2}})
        for (const int last = sb + count; sb < last; ++sb) {
            if (sb < bound) {
                for (int ch = 0; ch < channels; ++ch)
                    if (field(width) != 0) bits += 2;
            } else if (field(width) != 0) {
                bits += 2 * channels;
            }
        }
    bits += position;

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

Analysis analyzeMpa(InputStream& input)
{
    const qint64 fileSize = input.size();
    const Id3Tags tags = findId3Tags(input);
    const qint64 frameBytes = fileSize - tags.leading - tags.trailing;  // what lies between the tags
    input.seek(tags.leading);
    if (scanForSync(input, 2, isSync) < 0 || input.position() >= fileSize - tags.trailing)
        return Analysis::unrecognised();
    std::array<quint8, largestMpaFrame + FrameFormat::bufferSlack> frame{};
    const int n = readMpaFrame(input, frame.data());
    const MpaHeader h = readMpaHeader(frame.data());
    const int bitrate = std::max(h.bitrate, 8);

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Mpa;
    info.fileType = QStringLiteral("mpeg 1 layer %1").arg(h.layer);
    info.bitrate = bitrate;
    info.actualRate = bitrate;
    info.mpegModeCode = h.mode;
    info.channelsMode = QString::fromLatin1(mpegChannelsMode[static_cast<size_t>(h.mode)]);
    info.lfe = lfeText(false);
    info.fileSize = fileSize;
    // The nominal frame length, without padding.
    info.bytesPerFrame =
        std::min(double(largestMpaFrame), bitrate * (h.layer == 1 ? 48000.0 : 144000.0) / h.sampleRate);
    info.totalFrames = truncToInt64(frameBytes / info.bytesPerFrame + 0.5);
    info.sizeRemainder = truncToInt64(std::fmod(static_cast<double>(frameBytes), info.bytesPerFrame));
    info.layer = h.layer;
    info.sampleRate = h.sampleRate;
    info.framesPerSecond = bitrate * 1000.0 / (info.bytesPerFrame * 8.0);
    info.frameDuration = 1000.0 / info.framesPerSecond;
    info.duration = timeText(frameBytes / (bitrate / 8));
    info.crcPresent = h.protection == 0 ? 1 : 0;
    info.paramsFrame = 1;

    // Real silence exists for Layer II at 48 kHz; other streams repeat their first frame.
    const quint8* image = h.layer == 2 && h.sampleRate == 48000 ? mpaSilentFrame(bitrate, h.mode == 3) : nullptr;
    std::vector<quint8> silence(frame.size(), 0);
    if (image) {
        std::memcpy(silence.data(), image, static_cast<size_t>(mpaFrameLength(image)));
    } else {
        std::memcpy(silence.data(), frame.data(), static_cast<size_t>(std::max(n, 0)));
    }
    silence.resize(static_cast<size_t>(std::max(mpaFrameLength(silence.data()), 0)));
    a.silentFrame = std::move(silence);
    return a;
}

bool processMpa(const RunContext& context)
{
    const Id3Tags tags = findId3Tags(context.input);
    // The loop runs over the frames between the tags only.
    InputStream frames(context.input.byteSource(), context.input.origin() + tags.leading,
                       context.input.origin() + context.input.size() - tags.trailing);
    MpaFormat format(context.input, tags);
    const RunContext framesOnly{frames,         context.output,  context.log,       context.analysis,
                                context.target, context.crcMode, context.abortFlag, context.progress};
    const bool ok = runFrameLoop(framesOnly, format);
    if (frames.failed()) context.input.fail(frames.failure());
    return ok && !context.input.failed();
}
