// SPDX-License-Identifier: GPL-3.0-or-later
// AAC in ADTS frames: the frames as the walk and the loop measure them, the analysis, and the
// points the shared frame loop needs: the sync word, the header fields that are basic parameters,
// each frame's raw data blocks walked through their syntax (a frame whose syntax breaks or ends
// elsewhere than its length says is damaged), and the crc_check words of protected frames. The
// header is adtsheader's, the blocks' syntax aacsyntax's, the frame's layout adtsframe's and the
// silent frame aacsilence's.

#include "formats/aac.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bytes/streams.h"
#include "formats/aacsilence.h"
#include "formats/adtsframe.h"
#include "formats/lookalikes.h"
#include "loop/frameloop.h"
#include "loop/runlog.h"

namespace {

// The shortest frame: a header and a block that holds only END.
constexpr int shortestAdtsFrame = adtsHeaderBytes + 1;

const char* const sbrNote =
    "Note: the stream is HE-AAC (its first frame carries SBR data), for which no silent frame is built.";

int adtsFrameExtent(const quint8* bytes, int available, bool& wantedMore)
{
    const int announced = available < adtsHeaderBytes ? 0 : readAdtsHeader(bytes).frameLength();
    const int frame = std::max(announced, adtsHeaderBytes);
    wantedMore = frame > available;
    return std::min(frame, available);
}

// The fields a change of which is a change of basic parameters: they set the decoder up.
bool sameParameters(const AdtsHeaderFields& a, const AdtsHeaderFields& b)
{
    return a.id == b.id && a.profile_ObjectType == b.profile_ObjectType &&
           a.sampling_frequency_index == b.sampling_frequency_index &&
           a.channel_configuration == b.channel_configuration &&
           a.number_of_raw_data_blocks_in_frame == b.number_of_raw_data_blocks_in_frame;
}

QString damageText(const AdtsFrameWalk& walk)
{
    QString text =
        walk.damage == AacDamage::NoEnd
            ? QStringLiteral("the syntax ends at byte %1, the frame at byte %2").arg(walk.syntaxEnd).arg(walk.frameEnd)
            : QStringLiteral("%1 in element %2")
                  .arg(QLatin1String(aacDamageText(walk.damage)))
                  .arg(walk.damagedElement + 1);
    if (walk.blocks > 1) text += QStringLiteral(" of raw data block %1").arg(walk.damagedBlock + 1);
    return text;
}

class AacFormat : public FrameFormat {
public:
    // Seeded with the analysis's first frame, whose basic parameters the first frame read is
    // compared with.
    explicit AacFormat(const AdtsHeader& first = {}, bool heAac = false, std::vector<quint8> programConfig = {})
        : latest(first.coded), sbr(heAac), pce(std::move(programConfig)), layoutWritten(pce.empty())
    {
    }

    int syncLength() const override { return 2; }
    quint8 syncByte() const override { return 0xFF; }
    bool looksLikeSync(const quint8* bytes) const override { return isAdtsSync(bytes); }
    int minimumRead() const override { return adtsHeaderBytes; }
    int shortestFrame() const override { return shortestAdtsFrame; }
    int largestFrame() const override { return adtsLargestFrame; }
    // A header of valid codes whose length holds it and a block.
    int frameLength(const quint8* header) const override
    {
        const AdtsHeader h = readAdtsHeader(header);
        return h.valid() && h.frameLength() > h.headerBytes() ? h.frameLength() : 0;
    }
    // Only the MPEG version stays fixed: the rest may change, as a change of basic parameters.
    bool agrees(const quint8* header, const quint8* reference) const override
    {
        return readAdtsHeader(header).coded.id == readAdtsHeader(reference).coded.id;
    }
    int frameExtent(const quint8* bytes, int available, bool& wantedMore) override
    {
        return adtsFrameExtent(bytes, available, wantedMore);
    }
    int announcedLength(const quint8* frame) const override { return readAdtsHeader(frame).frameLength(); }

    void beginRun(RunLog& log) override
    {
        runLog = &log;
        if (sbr) log.line(QString::fromLatin1(sbrNote));
    }

    // A decoder learns a layout of configuration 0 only from the program config element, which
    // only the stream's first frame (and the silent frames) carry: a run that starts with a later
    // frame puts the element in front of that frame's first block. Whole bytes in front of a
    // block leave every byte alignment after them where it was.
    bool rewrittenFrame(const quint8* frame, int, std::vector<quint8>& bytes) override
    {
        if (layoutWritten) return false;
        // A frame that carries the element itself lays the channels out as it is.
        if (carriesProgramConfig(frame)) {
            layoutWritten = true;
            return false;
        }
        const AdtsHeader h = readAdtsHeader(frame);
        const AacBlockConfig config = blockConfigOf(h);
        std::vector<std::vector<quint8>> blocks = adtsBlocks(frame, config);
        if (blocks.empty()) return false;
        blocks[0].insert(blocks[0].begin(), pce.begin(), pce.end());
        bytes = buildAdtsFrame(h.coded, h.protectedFrame(), blocks, config);
        if (bytes.empty()) return false;
        if (runLog)
            runLog->line(QStringLiteral(
                "Note: the first frame written gets the program config element of the stream's first frame, which "
                "lays out its channels and which only that frame carries; the frame is otherwise as read."));
        return true;
    }
    void frameWritten(const quint8* frame, int, qint64) override
    {
        if (!layoutWritten && carriesProgramConfig(frame)) layoutWritten = true;
    }

    bool parametersChanged(const quint8* frame) override
    {
        const AdtsHeader h = readAdtsHeader(frame);
        if (sameParameters(h.coded, latest)) return false;
        latest = h.coded;
        return true;
    }

    QString damage(const quint8* frame, int) override
    {
        walkAdtsFrame(frame, blockConfigOf(readAdtsHeader(frame)), walk);
        return walk.whole() ? QString() : damageText(walk);
    }

    // The words the walk of the same frame computed.
    void crcWords(const quint8*, int, CrcWords& words) const override { wordsOf(walk, words); }

    // The walk of each frame reads only the frame: frames are walked side by side.
    bool checksAlone() const override { return true; }
    // The walk decodes every codeword: it takes a dozen cores to keep up with a copy.
    int checkingCores() const override { return 12; }
    void checksOf(const quint8* frame, int, QString& damage, CrcWords& words) const override
    {
        thread_local AdtsFrameWalk own;
        walkAdtsFrame(frame, blockConfigOf(readAdtsHeader(frame)), own);
        if (own.whole())
            wordsOf(own, words);
        else
            damage = damageText(own);
    }

    qint64 resyncStart(bool lastFrameHadCrcError, int previousRead) const override
    {
        return lastFrameHadCrcError ? 2 - previousRead : 0;
    }

private:
    static void wordsOf(const AdtsFrameWalk& frameWalk, CrcWords& words)
    {
        for (int i = 0; i < frameWalk.crcCount; ++i)
            words.push_back({"Crc", frameWalk.crcs[i].offset, frameWalk.crcs[i].calculated});
    }
    // Whether the frame's first block lays the channels out, the element first in it or not.
    bool carriesProgramConfig(const quint8* frame)
    {
        walkAdtsFrame(frame, blockConfigOf(readAdtsHeader(frame)), layoutWalk);
        return layoutWalk.programConfig;
    }

    AdtsHeaderFields latest;
    bool sbr;
    std::vector<quint8> pce;
    bool layoutWritten;  // a frame that lays out the channels of configuration 0 was written
    RunLog* runLog = nullptr;
    AdtsFrameWalk walk;
    AdtsFrameWalk layoutWalk;  // of the frames written until one lays the channels out
};

QString channelsModeOf(const AdtsHeader& h, const AacBlockWalk& block)
{
    const quint32 configuration = h.coded.channel_configuration;
    if (configuration != 0) return QString::fromLatin1(aacChannelsMode[configuration]);
    if (!block.hasProgramConfig) return QStringLiteral("no program config element in the first frame");
    const AacProgramConfig& pce = block.programConfig;
    return QStringLiteral("%1/%2/%3: front/side/back (program config element)")
        .arg(AacProgramConfig::channels(pce.front))
        .arg(AacProgramConfig::channels(pce.side))
        .arg(AacProgramConfig::channels(pce.back));
}

QString layoutNameOf(const AdtsHeader& h, const AacBlockWalk& block)
{
    const quint32 configuration = h.coded.channel_configuration;
    if (configuration != 0) return QString::fromLatin1(aacLayoutNames[configuration]);
    if (!block.hasProgramConfig) return QStringLiteral("unknown");
    return QStringLiteral("%1 channels").arg(block.programConfig.channels());
}

bool lfePresent(const AdtsHeader& h, const AacBlockWalk& block)
{
    const quint32 configuration = h.coded.channel_configuration;
    if (configuration != 0) return configuration >= 6;
    return block.hasProgramConfig && !block.programConfig.lfe.empty();
}

}  // namespace

Analysis analyseAac(InputStream& input)
{
    return analyseAac(input, WalkPlan{});
}

Analysis analyseAac(InputStream& input, const WalkPlan& plan)
{
    AacFormat format;
    FrameIndex index = walkFrames(input, format, plan);
    if (!index.found()) return Analysis::unrecognised(input.failed() ? QString() : lookAlike(input));
    if (input.failed()) return Analysis::unreadable();
    std::vector<quint8> frame(adtsLargestFrame + FrameFormat::bufferSlack);
    input.seek(index.firstFrame());
    const int n = readMeasured(input, frame.data(), adtsLargestFrame, FrameFormat::bufferSlack, adtsFrameExtent);
    if (n <= 0 || input.failed()) return Analysis::unreadable();
    const AdtsHeader h = readAdtsHeader(frame.data());
    AdtsFrameWalk walk;
    walkAdtsFrame(frame.data(), blockConfigOf(h), walk);
    // The program config element that lays the channels out is the first block's: the walk keeps
    // the last block's, which of a frame of several blocks is walked once more.
    const AacBlockWalk* first = &walk.block;
    AacBlockWalk firstOfSeveral;
    if (walk.whole() && walk.blocks > 1) {
        walkAacBlock(frame.data() + walk.blockStart[0], walk.blockEnd[0] - walk.blockStart[0], blockConfigOf(h),
                     firstOfSeveral);
        first = &firstOfSeveral;
    }
    const qint64 fileSize = input.size();

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Aac;
    info.fileType = QStringLiteral("aac");
    // Each raw data block holds 1024 samples at the header's rate.
    info.sampleRate = h.sampleRate();
    info.fileSize = fileSize;
    setWalkFigures(info, index, fileSize, info.sampleRate, h.samples());
    // ADTS states no bit rate: the one the frames' sizes give.
    info.bitrate = std::llround(info.actualRate);
    info.profile = QString::fromLatin1(aacProfileNames[h.coded.profile_ObjectType]);
    info.channelConfiguration = static_cast<qint32>(h.coded.channel_configuration);
    info.channelsMode = channelsModeOf(h, *first);
    info.layoutName = layoutNameOf(h, *first);
    info.lfe = lfeText(lfePresent(h, *first));
    info.blocksPerFrame = h.blocks();
    info.sbr = walk.sbr ? 1 : 0;
    info.acmod = info.channelConfiguration;
    info.fscod = static_cast<qint32>(h.coded.sampling_frequency_index);
    info.crcPresent = h.protectedFrame() ? 1 : 0;
    info.paramsFrame = 1;

    // Silence of the stream's own kind; for HE-AAC, and where the layout is unknown, the first
    // frame stands in for it.
    const AacProgramConfig* pce = walk.whole() && first->hasProgramConfig ? &first->programConfig : nullptr;
    std::vector<quint8> silence = walk.whole() && !walk.sbr ? buildAacSilentFrame(h, pce) : std::vector<quint8>();
    a.silenceRepeatsFirstFrame = silence.empty();
    if (silence.empty()) silence.assign(frame.begin(), frame.begin() + n);
    a.silentFrame = std::move(silence);
    if (pce && h.coded.channel_configuration == 0) a.aacProgramConfig = aacProgramConfigAtBlockStart(*pce);
    a.index = std::move(index);
    return a;
}

bool processAac(const RunContext& context)
{
    const Analysis& analysis = context.analysis;
    AacFormat format(readAdtsHeader(analysis.index.firstHeader.data()), analysis.info.sbr != 0,
                     analysis.aacProgramConfig);
    return runFrameLoop(context, format);
}
