// SPDX-License-Identifier: GPL-3.0-or-later
// DTS elementary streams: the frame reader, the analysis, and the points the shared frame loop
// needs (sync 7F FE 80 01, no CRC check, resynchronisation from inside the previous frame). The
// headers and tables are dtsheader's, the silent frame is dtssilence's.

#include "formats/dts.h"

#include "bytes/streams.h"
#include "formats/dtsheader.h"
#include "formats/dtssilence.h"
#include "loop/frameloop.h"
#include "loop/runlog.h"

#include <algorithm>
#include <vector>

namespace {

// The shortest frame taken as complete: its header holds the fields up to LFF.
constexpr int shortestCoreFrame = 12;

// A frame: the header bytes up to FSIZE, the rest of the core's FSIZE + 1, and an extension
// substream right after the core, which belongs to the frame; bytes that start no extension are
// the next frame's.
int dtsFrameExtent(const quint8* bytes, int available, bool& wantedMore)
{
    const int announced = available < dtsFsizeBytes ? 0 : readDtsHeader(bytes, dtsFsizeBytes).coreBytes();
    const int core = std::max(announced, dtsFsizeBytes);
    wantedMore = core > available;
    if (wantedMore || core != announced) return std::min(core, available);
    if (available - core < dtsExtensionHeaderBytes) {
        wantedMore = true;
        return core;
    }
    const int size = dtsExtensionSize(bytes + core, core);
    wantedMore = core + size > available;
    return std::min(core + size, available);
}

class DtsFormat : public FrameFormat {
public:
    // Seeded with the analysis's first frame, whose basic parameters the first frame read is
    // compared with.
    explicit DtsFormat(const DtsHeader& first = {}, bool extensionSubstream = false)
        : latest(first), hasExtensions(extensionSubstream)
    {
    }

    int syncLength() const override { return 4; }
    quint8 syncByte() const override { return static_cast<quint8>(dtsCoreSync >> 24); }
    bool looksLikeSync(const quint8* bytes) const override { return isDtsCoreSync(bytes); }
    int minimumRead() const override { return 5; }
    int shortestFrame() const override { return shortestCoreFrame; }
    int largestFrame() const override { return dtsLargestFrame; }
    // A plausible core header: a frame size and a block count the standard allows, and a sample
    // rate of its table.
    int frameLength(const quint8* header) const override
    {
        const DtsHeader h = readDtsHeader(header, frameHeaderBytes);
        if (h.coreBytes() < dtsSmallestCoreFrame || h.blocks() < dtsFewestBlocks || h.sampleRate() == 0) return 0;
        return h.coreBytes();
    }
    // One extension substream right after the core belongs to the frame.
    int continuation(const quint8* header, int offset, int parts) const override
    {
        return parts == 1 ? dtsExtensionSize(header, offset) : 0;
    }
    // The sample rate stays fixed through a stream.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        return readDtsHeader(header, frameHeaderBytes).sfreq == readDtsHeader(reference, frameHeaderBytes).sfreq;
    }
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        return dtsFrameExtent(bytes, available, wantedMore);
    }
    int announcedLength(const quint8* frame) const override { return dtsFrameLength(frame); }

    void beginRun(RunLog& log) override
    {
        if (!hasExtensions) return;
        log.line(
            QStringLiteral("Note: the stream carries DTS-HD extension substreams; the silent frames "
                           "written for delays and in their place are DTS core frames without one."));
    }

    // SFREQ, AMODE and the table rate; the frame size is not compared.
    bool parametersChanged(const quint8* frame) override
    {
        const DtsHeader h = readDtsHeader(frame, shortestCoreFrame);
        if (h.sfreq == latest.sfreq && h.amode == latest.amode && h.bitRate() == latest.bitRate()) return false;
        latest = h;
        return true;
    }

    // The core's CRC words cover only parts of the frame that are not read here.
    void crcWords(const quint8*, int, CrcWords&) const override {}

    // The search always starts four bytes into the previously read frame.
    qint64 resyncStart(bool, int previousRead) const override { return 4 - previousRead; }

private:
    // The header whose basic parameters the next frame is compared with.
    DtsHeader latest;
    bool hasExtensions;
};

}  // namespace

int readDtsFrame(InputStream& input, quint8* buffer)
{
    return readMeasured(input, buffer, dtsLargestFrame, dtsExtensionHeaderBytes, dtsFrameExtent);
}

Analysis analyseDts(InputStream& input)
{
    return analyseDts(input, WalkPlan{});
}

Analysis analyseDts(InputStream& input, const WalkPlan& plan)
{
    DtsFormat format;
    FrameIndex index = walkFrames(input, format, plan);
    if (!index.found()) return Analysis::unrecognised();
    if (input.failed()) return Analysis::unreadable();
    std::vector<quint8> frame(dtsLargestFrame + FrameFormat::bufferSlack);
    input.seek(index.firstFrame());
    readDtsFrame(input, frame.data());
    const DtsHeader h = readDtsHeader(frame.data(), dtsHeaderBytesWithCrc);
    const int frameBytes = dtsFrameLength(frame.data());
    const qint64 fileSize = input.size();

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Dts;
    info.fileType = QStringLiteral("dts");
    info.bitrate = h.bitRate();
    // The header states the timing: NBLKS + 1 blocks of 32 samples at the rate of SFREQ.
    info.sampleRate = h.sampleRate();
    info.layer = 0;
    info.fileSize = fileSize;
    setWalkFigures(info, index, fileSize, info.sampleRate, h.samples());
    info.channelsMode = h.amode < dtsChannelsMode.size() ? QString::fromLatin1(dtsChannelsMode[h.amode])
                                                         : QStringLiteral("User defined");
    info.lfe = lfeText(h.lff != 0);
    info.acmod = static_cast<qint32>(h.amode);
    info.fscod = static_cast<qint32>(h.sfreq);
    info.crcPresent = static_cast<qint32>(h.cpf);
    info.paramsFrame = 1;
    info.extensionSubstream = frameBytes > h.coreBytes() ? 1 : 0;

    // Silence in the stream's own layout; where none can be built, the core of the first frame.
    std::vector<quint8> silence = dtsSilentFrameFor(h);
    a.silenceRepeatsFirstFrame = silence.empty();
    if (silence.empty()) silence.assign(frame.begin(), frame.begin() + h.coreBytes());
    a.silentFrame = std::move(silence);
    a.index = std::move(index);
    return a;
}

bool processDts(const RunContext& context)
{
    const FrameIndex& index = context.analysis.index;
    DtsFormat format(readDtsHeader(index.firstHeader.data(), frameHeaderBytes),
                     context.analysis.info.extensionSubstream != 0);
    return runFrameLoop(context, format);
}
