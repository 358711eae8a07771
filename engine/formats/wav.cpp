// WAV (RIFF/WAVE) files of uncompressed samples: the header found by its tags, analysis, and the
// run, which copies the header, writes the target range of sample frames in large blocks (zero
// blocks for silence) and patches the header's two size fields.

#include "wav.h"

#include "../numbers.h"
#include "../runlog.h"
#include "../streams.h"
#include "../target.h"
#include "../timetext.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

quint32 le32(const quint8* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const quint8* p)
{
    return static_cast<quint16>(p[0] | p[1] << 8);
}

bool isTag(const quint8* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

// The largest sample frame the run handles, and the size of its copy blocks.
constexpr int largestBlockAlign = 16384;
// A header rate far beyond any audio: a few milliseconds of delay would ask for terabytes.
constexpr quint32 largestSampleRate = 10000000;
constexpr qint64 copyBlockBytes = 1 << 20;
// Bytes per kernel copy, between which progress and abort are seen.
constexpr qint64 kernelCopyBytes = 1 << 22;
// A target that ends with the input's last sample frame copies until the input runs out.
constexpr qint64 unlimitedSamples = qint64(1) << 60;

// 8-bit WAV samples are unsigned, with silence at 0x80; wider ones are signed, silent at 0.
quint8 silenceByte(int bitsPerSample)
{
    return bitsPerSample == 8 ? 0x80 : 0x00;
}

void writeLe32(OutputStream& output, qint64 offset, quint32 v)
{
    const quint8 bytes[4] = {quint8(v), quint8(v >> 8), quint8(v >> 16), quint8(v >> 24)};
    output.writeAt(offset, bytes, 4);
}
void writeLe32(OutputStream& output, quint32 v)
{
    const quint8 bytes[4] = {quint8(v), quint8(v >> 8), quint8(v >> 16), quint8(v >> 24)};
    output.write(bytes, 4);
}

// One run: the target range as three parts, each written in blocks between which the progress is
// reported and the abort flag read.
class WavRun {
public:
    WavRun(const RunContext& c, const StreamInfo& info)
        : c(c),
          input(c.input),
          output(c.output),
          abortFlag(c.abortFlag),
          blockAlign(static_cast<int>(info.bytesPerFrame)),
          startSample(c.target.startFrame),
          samplesToProcess(c.target.endFrame - c.target.startFrame + 1),
          silent(silenceByte(info.bitsPerSample)),
          perBlock(std::max<qint64>(1, copyBlockBytes / blockAlign)),
          block(static_cast<size_t>(perBlock * blockAlign)),
          silentBlock(block.size(), silent)
    {
    }

    // Writes the sample frames from startSample up to `to`: silence before the input and from
    // `inputLimit` on, the input's frames in between. Returns the number written.
    qint64 run(qint64 to, qint64 inputLimit)
    {
        qint64 current = startSample;
        qint64 written = 0;
        // Each part ends the run early when it could not finish: the abort flag, or the input ran out.
        const auto part = [&](qint64 end, qint64 framesWritten) {
            written += framesWritten;
            current += framesWritten;
            return current >= end;
        };
        const qint64 prefixEnd = std::min<qint64>(to, 0);
        if (current < prefixEnd && !part(prefixEnd, silence(current, prefixEnd))) return written;
        const qint64 inputEnd = std::min(to, inputLimit);
        if (current < inputEnd && !part(inputEnd, copy(current, inputEnd))) return written;
        current = std::max(current, inputLimit);
        if (current < to) written += silence(current, to);
        return written;
    }

private:
    void progress(qint64 current)
    {
        const auto value =
            static_cast<qint32>((current - startSample) * 100 / (samplesToProcess != 0 ? samplesToProcess : 1));
        if (value != lastProgress) {
            lastProgress = value;
            c.reportProgress(value);
        }
    }

    // Silent sample frames from `from` up to `to`; returns the number written.
    qint64 silence(qint64 from, qint64 to)
    {
        qint64 written = 0;
        while (from + written < to && !abortFlag && !output.failed()) {
            progress(from + written);
            const qint64 n = std::min(perBlock, to - from - written);
            output.write(silentBlock.data(), n * blockAlign);
            written += n;
        }
        return written;
    }

    // Copies the input's sample frames [from, to) from the current input position; a frame the
    // input ends inside of (or the abort flag cuts) is filled up with silence. Between regular
    // files the kernel copies the bytes itself; where it declines, they go through a buffer, whose
    // stream then also sees any write error. Returns the number of frames written.
    qint64 copy(qint64 from, qint64 to)
    {
        // A target that runs to the input's end asks for "unlimited" frames: no byte count states it.
        const qint64 frames = to - from;
        const qint64 wanted = frames > std::numeric_limits<qint64>::max() / blockAlign
                                  ? std::numeric_limits<qint64>::max()
                                  : frames * blockAlign;
        qint64 bytes = 0;
        bool inputEnded = false;

        const int in = input.byteSource().descriptor(), out = output.byteSink().descriptor();
        if (in >= 0 && out >= 0 && output.flush()) {
            off64_t offset = input.origin() + input.position();
            while (bytes < wanted && !abortFlag) {
                progress(from + bytes / blockAlign);
                const qint64 chunk = std::min(kernelCopyBytes, wanted - bytes);
                const ssize_t n = copy_file_range(in, &offset, out, nullptr, static_cast<size_t>(chunk), 0);
                if (n < 0) break;
                if (n == 0) {
                    inputEnded = true;
                    break;
                }
                bytes += n;
                output.wroteDirectly(n);
            }
            // The input goes on from where the kernel left it.
            input.seek(offset - input.origin());
        }
        while (!inputEnded && bytes < wanted && !abortFlag && !output.failed()) {
            progress(from + bytes / blockAlign);
            const auto want = std::min<qint64>(static_cast<qint64>(block.size()), wanted - bytes);
            const qint64 got = input.read(block.data(), want);
            output.write(block.data(), got);
            bytes += got;
            inputEnded = got < want;
        }
        if (const qint64 partial = bytes % blockAlign; partial != 0)
            output.write(silentBlock.data(), blockAlign - partial);
        return (bytes + blockAlign - 1) / blockAlign;
    }

    const RunContext& c;
    InputStream& input;
    OutputStream& output;
    const std::atomic<bool>& abortFlag;
    const int blockAlign;
    const qint64 startSample;
    const qint64 samplesToProcess;
    const quint8 silent;
    const qint64 perBlock;  // sample frames per block
    std::vector<quint8> block;
    const std::vector<quint8> silentBlock;
    qint32 lastProgress = -1;
};

}  // namespace

WavSizes wavSizeFields(qint64 headerSize, qint64 dataBytes)
{
    const qint64 riffSize = headerSize + dataBytes - 8;
    if (riffSize > 0xFFFFFFFFll) return {0xFFFFFFFFu, 0xFFFFFFFFu, true};
    return {static_cast<quint32>(riffSize), static_cast<quint32>(dataBytes), false};
}

Analysis analyzeWav(InputStream& input)
{
    quint8 riff[12] = {};
    input.seek(0);
    if (input.read(riff, sizeof riff) != sizeof riff || !isTag(riff, "RIFF") || !isTag(riff + 8, "WAVE"))
        return Analysis::unrecognised();
    // The chunks are found by their tags, one byte position at a time.
    const auto findTag = [&](const char* tag) {
        return scanForSync(input, 4, [tag](const quint8* window) { return isTag(window, tag); }) >= 0;
    };
    quint8 fmt[24] = {};
    if (!findTag("fmt ")) return Analysis::unrecognised();
    if (input.read(fmt, sizeof fmt) < 8) return Analysis::unrecognised();
    if (!findTag("data")) return Analysis::unrecognised();
    const qint64 headerSize = input.position() + 8;
    quint8 data[8] = {};
    input.read(data, sizeof data);  // a file that ends inside it leaves zeros

    // Format chunk: tag, size, format tag, then the sample layout.
    const quint16 channels = le16(fmt + 10);
    const quint32 sampleRate = le32(fmt + 12);
    const quint32 byteRate = le32(fmt + 16);
    const quint16 blockAlign = le16(fmt + 20);
    const quint16 bitsPerSample = le16(fmt + 22);
    const quint32 dataSize = le32(data + 4);

    // Headers that describe no usable samples.
    QString problem;
    if (blockAlign == 0 || blockAlign > largestBlockAlign)
        problem = QStringLiteral("the WAV header's block align is %1 (1 to %2 bytes work)")
                      .arg(blockAlign)
                      .arg(largestBlockAlign);
    else if (sampleRate == 0)
        problem = QStringLiteral("the WAV header's sample rate is 0");
    else if (sampleRate > largestSampleRate)
        problem = QStringLiteral("the WAV header's sample rate is %1 Hz, beyond any audio").arg(sampleRate);
    else if (byteRate == 0)
        problem = QStringLiteral("the WAV header's byte rate is 0");
    else if (headerSize > std::numeric_limits<qint32>::max())
        problem = QStringLiteral("the WAV header is larger than 2 GiB");
    if (!problem.isEmpty()) return Analysis::unrecognised(problem);

    const qint64 fileSize = input.size();
    const qint64 available = std::max<qint64>(0, fileSize - headerSize);
    const qint64 dataBytes = std::min<qint64>(dataSize, available);

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Wav;
    info.fileType = QStringLiteral("wav");
    info.bitrate = qint64(sampleRate) * blockAlign * 8;
    info.byteRate = byteRate;
    info.headerSize = static_cast<qint32>(headerSize);
    info.actualRate = byteRate * 8.0;
    info.bitsPerSample = bitsPerSample;
    info.channelsMode = QStringLiteral("%1 Channels").arg(channels);
    info.fileSize = fileSize;
    info.totalFrames = dataBytes / blockAlign;
    info.sizeRemainder = dataBytes % blockAlign;
    info.bytesPerFrame = blockAlign;
    info.layer = 0;
    info.sampleRate = static_cast<qint32>(sampleRate);
    info.frameDuration = 1000.0 / sampleRate;
    info.framesPerSecond = sampleRate;
    // Every byte after the header counts, trailing chunks included, at the header's byte rate.
    info.duration = timeText(truncToInt64(available * 1000.0 / byteRate));
    info.acmod = 0;
    info.fscod = 0;
    info.crcPresent = 0;
    info.paramsFrame = 0;

    a.silentFrame.assign(blockAlign, silenceByte(bitsPerSample));
    return a;
}

bool processWav(const RunContext& c)
{
    const StreamInfo& info = c.analysis.info;
    const int blockAlign = static_cast<int>(info.bytesPerFrame);
    const qint64 headerSize = info.headerSize;
    c.log.line(QStringLiteral("====== PROCESSING LOG ======================"));
    // An output that cannot seek back (a pipe) gets the sizes of the target in its header, and
    // exactly that many sample frames.
    const bool patchAfter = c.output.seekable();
    if (patchAfter || headerSize < 16) {
        copyBytes(c.input, 0, headerSize, c.output);
    } else {
        const WavSizes sizes = wavSizeFields(headerSize, targetFrames(c.target) * blockAlign);
        copyBytes(c.input, 0, 4, c.output);
        writeLe32(c.output, sizes.riffSize);
        copyBytes(c.input, 8, headerSize - 12, c.output);
        writeLe32(c.output, sizes.dataSize);
        c.input.seek(headerSize);
    }

    qint64 writtenSamples = 0;
    if (blockAlign > 0 && blockAlign <= largestBlockAlign) {
        if (c.target.startFrame > 0 && !c.abortFlag) {
            c.log.line(QStringLiteral("Seeking...."));
            c.input.seek(c.target.startFrame * blockAlign + headerSize);
            c.log.line(QStringLiteral("Done."));
            c.log.line(QStringLiteral("Processing...."));
        }
        qint64 endSample = c.target.endFrame;
        qint64 inputLimit = info.totalFrames;
        if (endSample == info.totalFrames - 1 && patchAfter) endSample = inputLimit = unlimitedSamples;
        c.log.resume();
        writtenSamples = WavRun(c, info).run(endSample + 1, inputLimit);
    }

    // The two size fields, once the data is known; an output that cannot seek keeps the header's.
    const WavSizes sizes = wavSizeFields(headerSize, writtenSamples * blockAlign);
    if (patchAfter) {
        writeLe32(c.output, 4, sizes.riffSize);
        writeLe32(c.output, headerSize - 4, sizes.dataSize);
    }

    c.log.resume();
    if (sizes.tooLarge)
        c.log.line(
            QStringLiteral("Note: the output is larger than a WAV header can state; both size fields "
                           "read 0xFFFFFFFF (size unknown)."));
    c.log.line(QStringLiteral("Number of written samples = %1").arg(writtenSamples));
    c.log.line(QStringLiteral("Number of Errors= %1").arg(0));
    c.reportProgress(100);
    return !c.input.failed() && !c.output.failed();
}
