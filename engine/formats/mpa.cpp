// MPEG-1 audio (ISO/IEC 11172-3) elementary streams, Layers I to III: header fields, tables, the
// frame length rule, reader and writer, the Layer II CRC, analysis with the ID3 tags around the
// frames, the silent frame, and the points the shared frame loop needs (12-bit sync word, one CRC
// word in protected Layer II frames, resynchronisation from two bytes into the previous frame).

#include "mpa.h"

#include "../bitreader.h"
#include "../crc.h"
#include "../frameloop.h"
#include "../runlog.h"
#include "../streams.h"
#include "id3tags.h"
#include "mpasilence.h"

#include <array>
#include <cstring>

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
    int id;          // 1 for MPEG-1
    int layer;       // 1 to 3, 0 for the reserved code
    int protection;  // protection_bit: 0 means a CRC word follows the header
    int bitrateIndex;
    int bitrate;  // kbit/s from the tables, 0 for free format and forbidden
    int samplingFrequency;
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
    MpaHeader h{};
    h.id = field(1);
    h.layer = layerNumbers[bits.read(2)];
    h.protection = field(1);
    h.bitrateIndex = field(4);
    h.samplingFrequency = field(2);
    h.sampleRate = mpegSampleRates[static_cast<size_t>(h.samplingFrequency)];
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

// Samples per frame: 384 in Layer I, 1152 in Layers II and III (ISO/IEC 11172-3 section 2.4.2.1).
int samplesPerFrame(int layer)
{
    return layer == 1 ? 384 : 1152;
}

class MpaFormat : public FrameFormat {
public:
    MpaFormat(InputStream& file, const Id3Tags& tags) : file(file), tags(tags) {}

    int syncLength() const override { return 2; }
    quint8 syncByte() const override { return 0xFF; }
    bool looksLikeSync(const quint8* bytes) const override { return isSync(bytes); }
    // A header with a layer, a bit rate of the tables (free format states no length) and a sample
    // rate.
    int frameLength(const quint8* header) const override
    {
        const MpaHeader h = readMpaHeader(header);
        if (h.layer == 0 || h.bitrate == 0 || h.samplingFrequency == 3) return 0;
        return mpaFrameLength(header);
    }
    // The version, the layer and the sample rate stay fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        const MpaHeader h = readMpaHeader(header);
        const MpaHeader r = readMpaHeader(reference);
        return h.id == r.id && h.layer == r.layer && h.samplingFrequency == r.samplingFrequency;
    }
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
    // subband and channel whose allocation is not 0.
    BitReader allocation(frame, static_cast<size_t>(std::max(length, 0)));
    allocation.skip(48);  // the header and the CRC word
    int bits = 0;
    for (int sb = 0; sb < subbands; ++sb) {
        const int width = sb < layout.fields4 ? 4 : sb < layout.fields4 + layout.fields3 ? 3 : 2;
        const int fields = sb < bound ? channels : 1;
        for (int ch = 0; ch < fields; ++ch) {
            bits += width;
            if (allocation.read(width) != 0) bits += sb < bound ? 2 : 2 * channels;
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

Analysis analyzeMpa(InputStream& input)
{
    const qint64 fileSize = input.size();
    const Id3Tags tags = findId3Tags(input);
    // The walk runs over the frames between the tags, as the run does.
    InputStream frames(input.byteSource(), input.origin() + tags.leading, input.origin() + fileSize - tags.trailing);
    MpaFormat format(input, tags);
    FrameIndex index = walkFrames(frames, format);
    if (!index.found()) return Analysis::unrecognised();
    if (frames.failed() || input.failed()) return Analysis::unreadable();
    std::array<quint8, largestMpaFrame + FrameFormat::bufferSlack> frame{};
    frames.seek(index.firstFrame());
    const int n = readMpaFrame(frames, frame.data());
    const MpaHeader h = readMpaHeader(frame.data());
    const int bitrate = h.bitrate;

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Mpa;
    info.fileType = QStringLiteral("mpeg 1 layer %1").arg(h.layer);
    info.bitrate = bitrate;
    info.mpegModeCode = h.mode;
    info.channelsMode = QString::fromLatin1(mpegChannelsMode[static_cast<size_t>(h.mode)]);
    info.lfe = lfeText(false);
    info.fileSize = fileSize;
    setWalkFigures(info, index, frames.size(), h.sampleRate, samplesPerFrame(h.layer));
    info.layer = h.layer;
    info.sampleRate = h.sampleRate;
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
    a.index = std::move(index);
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
