// SPDX-License-Identifier: GPL-3.0-or-later
// AC3 (ATSC A/52) elementary streams: the frame reader, the analysis with the silent frame it
// prepares, and the points the shared frame loop needs (sync 0x0B77, two CRC words per frame).
// The syncframe header and the tables are ac3header's.

#include "formats/ac3.h"

#include "bytes/streams.h"
#include "formats/ac3header.h"
#include "formats/ac3silence.h"
#include "loop/frameloop.h"
#include "values/crc.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The header bytes a reader takes first: byte 4 gives the frame's length.
constexpr int headerBytes = 8;
// The shortest frame that holds a header and both CRC words, and the longest (1920 words).
constexpr int ac3ShortestFrame = 12;
constexpr int ac3LargestFrame = 4096;

// The 8 header bytes, then the rest of the length that byte 4 announces, valid or not.
int ac3FrameExtent(const quint8* bytes, int available, bool& wantedMore)
{
    const int n = available < headerBytes ? headerBytes : 2 * ac3FrameSizeTable[bytes[4]];
    wantedMore = n > available;
    return std::min(n, available);
}

// Reads one frame: 8 header bytes, then the rest of the length byte 4 announces. Returns the
// bytes placed in the buffer (0 to 3840); fewer than announced means the input ended.
int readAc3Frame(InputStream& input, quint8* buffer)
{
    return readMeasured(input, buffer, ac3LargestFrame, 0, ac3FrameExtent);
}

// The silent frame: a built-in silent image where one has the stream's layout and fits its frame
// length, else one built from the stream's header; either way with the stream's byte 4 (and, at
// a reduced sample rate, its bsid, so that the frame lasts as long as the stream's) and valid
// CRC words, and exactly the stream's frame length. Where none can be built it is the stream's own
// first frame (`n` bytes of it at hand), and `repeatsFirstFrame` says so.
std::vector<quint8> ac3SilentFrame(const quint8* first, int n, const Ac3Header& h, bool& repeatsFirstFrame)
{
    std::vector<quint8> frame(ac3LargestFrame + FrameFormat::bufferSlack, 0);
    repeatsFirstFrame = false;

    const int length48k = 2 * ac3FrameWords(0, h.frmsizecod);
    // The rest of the frame after an image is zero: unused auxiliary bits, auxdatae 0. (None of
    // the first frame's audio may stay behind it, in frames over 2048 bytes.)
    const auto useImage = [&](const quint8* image, size_t size) {
        std::memcpy(frame.data(), image, size);
        frame[4] = static_cast<quint8>(((h.fscod << 6) + h.frmsizecod) & 0xFF);
        if (h.bsid > ac3LastFullRateBsid) frame[5] = static_cast<quint8>((h.bsid << 3) | ac3Bsmod(frame.data()));
    };
    if (h.acmod == 7 && h.lfeon == 1 && length48k >= static_cast<int>(ac3SilenceSurround.size())) {
        useImage(ac3SilenceSurround.data(), ac3SilenceSurround.size());
    } else if (h.acmod == 2 && h.lfeon == 0 && length48k >= static_cast<int>(ac3SilenceStereo.size())) {
        useImage(ac3SilenceStereo.data(), ac3SilenceStereo.size());
    } else if (const std::vector<quint8> built = buildAc3SilentFrame(h); !built.empty()) {
        std::memcpy(frame.data(), built.data(), built.size());
    } else {
        std::memcpy(frame.data(), first, static_cast<size_t>(n));
        repeatsFirstFrame = true;
    }

    storeAc3Crcs(frame.data(), h.frameWords);
    frame.resize(static_cast<size_t>(2 * h.frameWords));
    return frame;
}

class Ac3Format : public FrameFormat {
public:
    Ac3Format() = default;
    // The basic parameters start as those of the stream's first frame.
    explicit Ac3Format(const FrameHeader& first)
        : fscod(ac3Fscod(first.data())),
          rateShift(ac3RateShift(ac3Bsid(first.data()))),
          frmsizecod(ac3Frmsizecod(first.data())),
          bsmod(ac3Bsmod(first.data())),
          acmod(ac3Acmod(first.data()))
    {
    }

    int syncLength() const override { return 2; }
    quint8 syncByte() const override { return static_cast<quint8>(ac3Syncword >> 8); }
    bool looksLikeSync(const quint8* bytes) const override { return ac3HasSyncword(bytes); }
    // A frame of the AC3 family with a sample rate and a frame size of A/52 Table 5.18.
    int frameLength(const quint8* header) const override
    {
        if (!ac3CodesValid(ac3Fscod(header), ac3Frmsizecod(header), ac3Bsid(header))) return 0;
        return 2 * ac3FrameWords(ac3Fscod(header), ac3Frmsizecod(header));
    }
    // The sample rate (fscod, and bsid's reduction of it) stays fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        return ac3Fscod(header) == ac3Fscod(reference) &&
               ac3RateShift(ac3Bsid(header)) == ac3RateShift(ac3Bsid(reference));
    }
    int minimumRead() const override { return 5; }
    int shortestFrame() const override { return ac3ShortestFrame; }
    int largestFrame() const override { return ac3LargestFrame; }
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        return ac3FrameExtent(bytes, available, wantedMore);
    }
    int announcedLength(const quint8* frame) const override { return 2 * ac3FrameSizeTable[frame[4]]; }

    // The sample rate (fscod and bsid's reduction of it), bsmod, acmod and frmsizecod but its
    // lowest bit: the two frame sizes of one 44.1 kHz bit rate differ only there.
    bool parametersChanged(const quint8* frame) override
    {
        const quint32 f = ac3Fscod(frame), shift = ac3RateShift(ac3Bsid(frame)), size = ac3Frmsizecod(frame),
                      b = ac3Bsmod(frame), a = ac3Acmod(frame);
        if ((size >> 1) == (frmsizecod >> 1) && f == fscod && shift == rateShift && b == bsmod && a == acmod)
            return false;
        fscod = f;
        rateShift = shift;
        frmsizecod = size;
        bsmod = b;
        acmod = a;
        return true;
    }

    // crc1 in bytes 2-3, crc2 in the last two bytes. Both values come from the frame as read:
    // repairing crc1 does not change calc2.
    void crcWords(const quint8* frame, int, CrcWords& crcs) const override
    {
        const int words = ac3FrameSizeTable[frame[4]];
        crcs.push_back({"Crc1", 2, calc1(frame, words)});
        crcs.push_back({"Crc2", 2 * words - 2, calc2(frame, words)});
    }
    bool checksAlone() const override { return true; }
    void checksOf(const quint8* frame, int length, QString&, CrcWords& crcs) const override
    {
        crcWords(frame, length, crcs);
    }

    // After a CRC failure the frame before may have been a false sync: search again from two
    // bytes into it. Otherwise from the start of the current frame.
    qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const override
    {
        return lastFrameHadCrcError ? 2 - previousRead : 0;
    }

private:
    // The basic parameters of the latest frame.
    quint32 fscod = 0, rateShift = 0, frmsizecod = 0, bsmod = 0, acmod = 0;
};

}  // namespace

Analysis analyseAc3(InputStream& input)
{
    return analyseAc3(input, WalkPlan{});
}

Analysis analyseAc3(InputStream& input, const WalkPlan& plan)
{
    Ac3Format format;
    FrameIndex index = walkFrames(input, format, plan);
    if (!index.found()) return Analysis::unrecognised();
    if (input.failed()) return Analysis::unreadable();
    std::array<quint8, ac3LargestFrame + FrameFormat::bufferSlack> frame{};
    input.seek(index.firstFrame());
    const int n = readAc3Frame(input, frame.data());
    if (n <= 0 || input.failed()) return Analysis::unreadable();

    const Ac3Header h = readAc3Header(frame.data(), n);
    const qint64 fileSize = input.size();

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Ac3;
    info.fileType = QStringLiteral("ac3");
    info.bitrate = h.bitrate;
    info.channelsMode = QString::fromLatin1(ac3ChannelsMode[h.acmod]);
    info.lfe = lfeText(h.lfeon != 0);
    info.fileSize = fileSize;
    info.layer = 0;
    info.sampleRate = h.sampleRate;
    setWalkFigures(info, index, fileSize, info.sampleRate, ac3SamplesPerFrame);
    info.bsmod = static_cast<qint32>(h.bsmod);
    info.acmod = static_cast<qint32>(h.acmod);
    info.frmsizecod = static_cast<qint32>(h.frmsizecod);
    info.fscod = static_cast<qint32>(h.fscod);
    info.crcPresent = 1;
    info.paramsFrame = 1;

    a.silentFrame = ac3SilentFrame(frame.data(), n, h, a.silenceRepeatsFirstFrame);
    a.index = std::move(index);
    return a;
}

bool processAc3(const RunContext& context)
{
    Ac3Format format(context.analysis.index.firstHeader);
    return runFrameLoop(context, format);
}
