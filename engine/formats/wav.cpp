// SPDX-License-Identifier: GPL-3.0-or-later
// WAV files of uncompressed samples.
//
// A RIFF/WAVE file is "RIFF", the RIFF size (the bytes after that field), "WAVE", then chunks: a
// four-character tag, a 32-bit body size, the body, and a pad byte when the size is odd. The
// "fmt " chunk holds the sample layout, the "data" chunk the samples; other chunks (LIST, fact,
// cue, id3, JUNK) stand before or after the data. The 64-bit forms RF64 (EBU Tech 3306) and BW64
// (ITU-R BS.2088) start with "RF64" or "BW64", put 0xFFFFFFFF in the 32-bit RIFF and data sizes
// and the real sizes in a "ds64" chunk, the first after "WAVE". A writer that may pass 4 GiB
// keeps that place with a JUNK chunk of the same size.
//
// The analysis finds "fmt " and "data" from chunk to chunk (by their tags where the chunk sizes
// lead nowhere), and works out the true size of the data and where the chunks after it lie: the
// layout it hands to the run. A run writes the header with the output's own sizes (RIFF, or RF64
// when they pass what 32 bits state), the target range of sample frames in large blocks (zero
// blocks for silence), the pad byte, and the chunks that followed the input's data.

#include "formats/wav.h"

#include "bytes/streams.h"
#include "loop/runlog.h"
#include "values/numbers.h"
#include "values/target.h"
#include "values/timetext.h"
#include "values/wavlayout.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

quint16 le16(const quint8* p)
{
    return static_cast<quint16>(p[0] | p[1] << 8);
}
quint32 le32(const quint8* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint64 le64(const quint8* p)
{
    return quint64(le32(p)) | quint64(le32(p + 4)) << 32;
}
void putLe32(QByteArray& to, quint32 v)
{
    for (int i = 0; i < 4; ++i) to.append(static_cast<char>(v >> (8 * i)));
}
void putLe64(QByteArray& to, quint64 v)
{
    putLe32(to, static_cast<quint32>(v));
    putLe32(to, static_cast<quint32>(v >> 32));
}

bool isTag(const quint8* p, const char* tag)
{
    return std::memcmp(p, tag, 4) == 0;
}

// The forms of the file: the tag at offset 0, and where the form is laid down.
using Form = WavLayout::Form;
struct FormTag {
    Form form;
    const char* tag;
    const char* standard;
};
constexpr std::array<FormTag, 3> formTags = {{
    {Form::Riff, "RIFF", "RIFF/WAVE"},
    {Form::Rf64, "RF64", "EBU Tech 3306"},
    {Form::Bw64, "BW64", "ITU-R BS.2088"},
}};

const FormTag& formTag(Form form)
{
    return *std::find_if(formTags.begin(), formTags.end(), [form](const FormTag& f) { return f.form == form; });
}

// "RIFF", the RIFF size and "WAVE"; then a chunk header: tag and body size.
constexpr qint64 riffHeaderBytes = 12;
constexpr qint64 chunkHeaderBytes = 8;
// The 32-bit size of RF64's RIFF and data chunks: the real one is in ds64. Streaming writers
// also use it for "not known yet".
constexpr quint32 sizeInDs64 = 0xFFFFFFFFu;
// The ds64 chunk's body (EBU Tech 3306): the 64-bit sizes, low word first, then tableLength
// entries of 12 bytes with the 64-bit sizes of other chunks.
struct Ds64 {
    quint64 riffSize = 0;
    quint64 dataSize = 0;
    quint64 sampleCount = 0;  // sample frames
    quint32 tableLength = 0;
};
constexpr qint64 ds64BodyBytes = 28;
constexpr qint64 ds64ChunkBytes = chunkHeaderBytes + ds64BodyBytes;

Ds64 readDs64(const quint8* body)
{
    Ds64 d;
    d.riffSize = le64(body);
    d.dataSize = le64(body + 8);
    d.sampleCount = le64(body + 16);
    d.tableLength = le32(body + 24);
    return d;
}
void putDs64(QByteArray& to, const Ds64& d)
{
    putLe64(to, d.riffSize);
    putLe64(to, d.dataSize);
    putLe64(to, d.sampleCount);
    putLe32(to, d.tableLength);
}

// Format codes of the "fmt " chunk (RFC 2361): samples side by side in whole bytes, integers or
// floating point, and the extensible form that names its coding in a SubFormat GUID.
constexpr quint16 waveFormatPcm = 0x0001;
constexpr quint16 waveFormatIeeeFloat = 0x0003;
constexpr quint16 waveFormatExtensible = 0xFFFE;
// The extensible format chunk's body: the 16 bytes of every format, cbSize, valid bits, channel
// mask and the 16-byte SubFormat.
constexpr qint64 extensibleFmtBytes = 40;

// The largest sample frame the run handles, and the size of its copy blocks.
constexpr int largestBlockAlign = 16384;
// A header rate far beyond any audio: a few milliseconds of delay would ask for terabytes.
constexpr quint32 largestSampleRate = 10000000;
constexpr qint64 copyBlockBytes = 1 << 20;
// Bytes per kernel copy, between which progress and abort are seen.
constexpr qint64 kernelCopyBytes = 1 << 22;
// Far beyond any file, and far enough from the 64-bit end for the sums of the sizes.
constexpr qint64 largestSize = qint64(1) << 62;

// Whether a sample frame is one sample of each channel side by side, each in whole bytes: PCM and
// IEEE float, also as the SubFormat of WAVE_FORMAT_EXTENSIBLE. Other codings have blocks of their own.
bool samplesSideBySide(const WavLayout& w)
{
    return w.sampleFormat == waveFormatPcm || w.sampleFormat == waveFormatIeeeFloat;
}
// The bytes of such a sample frame: a sample of fewer bits than its bytes hold fills them up.
int sampleFrameBytes(const WavLayout& w)
{
    return w.channels * ((w.bitsPerSample + 7) / 8);
}

// 8-bit WAV samples are unsigned, with silence at 0x80; wider ones are signed, silent at 0.
quint8 silenceByte(int bitsPerSample)
{
    return bitsPerSample == 8 ? 0x80 : 0x00;
}

// Chunk tags are four printable characters.
bool isChunkTag(const quint8* p)
{
    return std::all_of(p, p + 4, [](quint8 c) { return c >= 0x20 && c <= 0x7E; });
}

// A chunk tag and a body that fits in the file: the start of a chunk.
bool looksLikeChunk(InputStream& input, qint64 at, qint64 fileSize)
{
    quint8 h[chunkHeaderBytes] = {};
    input.seek(at);
    return input.read(h, sizeof h) == sizeof h && isChunkTag(h) && at + chunkHeaderBytes + le32(h + 4) <= fileSize;
}

// Where the "fmt " and "data" chunks start, stepping from chunk to chunk by their sizes; nothing
// when a step lands on no chunk, or "data" comes without "fmt " before it.
struct ChunkOffsets {
    qint64 fmt = -1;
    qint64 data = -1;
};
std::optional<ChunkOffsets> walkChunks(InputStream& input, qint64 fileSize)
{
    ChunkOffsets found;
    for (qint64 at = riffHeaderBytes;;) {
        quint8 h[chunkHeaderBytes] = {};
        input.seek(at);
        if (input.read(h, sizeof h) != sizeof h || !isChunkTag(h)) return std::nullopt;
        if (isTag(h, "data")) {
            if (found.fmt < 0) return std::nullopt;
            found.data = at;
            return found;
        }
        if (isTag(h, "fmt ") && found.fmt < 0) found.fmt = at;
        const qint64 size = le32(h + 4);
        at += chunkHeaderBytes + size + (size & 1);
        if (at > fileSize) return std::nullopt;
    }
}

// The "fmt " and "data" chunks, found by their sizes; where those lead nowhere (a damaged header),
// by their tags, one byte position at a time.
std::optional<ChunkOffsets> findChunks(InputStream& input, qint64 fileSize)
{
    if (const std::optional<ChunkOffsets> walked = walkChunks(input, fileSize)) return walked;
    input.seek(riffHeaderBytes);
    const auto findTag = [&](const char* tag) {
        return scanForSync(input, 4, [tag](const quint8* window) { return isTag(window, tag); }) >= 0;
    };
    ChunkOffsets searched;
    if (!findTag("fmt ")) return std::nullopt;
    searched.fmt = input.position();
    quint8 fields[24] = {};  // the search for "data" goes on after the format fields
    if (input.read(fields, sizeof fields) < 8 || !findTag("data")) return std::nullopt;
    searched.data = input.position();
    return searched;
}

// Whether data of `bytes` bytes from `start` ends where the file does, or where a chunk begins.
bool dataEndsThere(InputStream& input, qint64 start, qint64 bytes, qint64 fileSize)
{
    const qint64 end = start + bytes, pad = bytes & 1;
    return end == fileSize || end + pad == fileSize || looksLikeChunk(input, end, fileSize) ||
           (pad != 0 && looksLikeChunk(input, end + pad, fileSize));
}

std::optional<WavLayout> readWavLayout(InputStream& input, const WavLimits& limits)
{
    WavLayout w;
    w.fileSize = input.size();
    quint8 riff[riffHeaderBytes] = {};
    input.seek(0);
    if (input.read(riff, sizeof riff) != sizeof riff || !isTag(riff + 8, "WAVE")) return std::nullopt;
    const auto form =
        std::find_if(formTags.begin(), formTags.end(), [&](const FormTag& f) { return isTag(riff, f.tag); });
    if (form == formTags.end()) return std::nullopt;
    w.form = form->form;

    // The first chunk: ds64 with the 64-bit sizes, or a JUNK chunk that keeps its place.
    quint8 first[ds64ChunkBytes] = {};
    const bool firstRead = input.read(first, sizeof first) == sizeof first;
    const quint32 firstSize = le32(first + 4);
    w.hasDs64Place = firstRead && (isTag(first, "ds64") || isTag(first, "JUNK")) && firstSize >= ds64BodyBytes;
    w.ds64InPlace = w.hasDs64Place && isTag(first, "ds64");
    w.ds64PlaceSize = firstSize;
    const Ds64 ds64 = readDs64(first + chunkHeaderBytes);
    w.ds64TableLength = w.ds64InPlace ? ds64.tableLength : 0;

    const std::optional<ChunkOffsets> chunks = findChunks(input, w.fileSize);
    if (!chunks) return std::nullopt;
    quint8 fmt[chunkHeaderBytes + extensibleFmtBytes] = {};
    input.seek(chunks->fmt);
    if (input.read(fmt, sizeof fmt) < 8) return std::nullopt;
    const qint64 fmtOffset = chunks->fmt;
    w.headerSize = chunks->data + chunkHeaderBytes;
    quint8 data[8] = {};
    input.seek(chunks->data);
    input.read(data, sizeof data);  // a file that ends inside it leaves zeros
    // Tags found inside the first chunk leave it no place of its own.
    if (fmtOffset < riffHeaderBytes + chunkHeaderBytes + qint64(firstSize)) w.hasDs64Place = w.ds64InPlace = false;

    // Format chunk: tag, size, format tag, then the sample layout; WAVE_FORMAT_EXTENSIBLE goes on
    // with cbSize, the valid bits, the channel mask and the SubFormat GUID, whose first two bytes
    // are the format code of the samples.
    const quint16 formatTag = le16(fmt + 8);
    w.channels = le16(fmt + 10);
    w.sampleRate = le32(fmt + 12);
    w.byteRate = le32(fmt + 16);
    w.blockAlign = le16(fmt + 20);
    w.bitsPerSample = le16(fmt + 22);
    const bool hasSubFormat = formatTag == waveFormatExtensible && le32(fmt + 4) >= extensibleFmtBytes;
    w.sampleFormat = formatTag != waveFormatExtensible ? formatTag : hasSubFormat ? le16(fmt + 32) : 0;

    // The data size: the 32-bit field, or ds64's in RF64 and BW64. A ds64 of zeros is a
    // streaming writer's, which knew no sizes.
    const quint32 dataSizeField = le32(data + 4);
    qint64 stated = dataSizeField;
    bool known = dataSizeField != sizeInDs64;
    if (w.form != Form::Riff && !known && w.ds64InPlace && ds64.riffSize != 0) {
        known = ds64.dataSize <= quint64(largestSize);
        stated = static_cast<qint64>(std::min<quint64>(ds64.dataSize, largestSize));
    }
    const qint64 available = std::max<qint64>(0, w.fileSize - w.headerSize);
    // A size that wrapped at 32 bits leaves its end inside the samples: the true size is the
    // first larger one with the same low bits that ends where a chunk or the file does.
    if (known && stated <= available && !dataEndsThere(input, w.headerSize, stated, w.fileSize)) {
        qint64 wrapped = stated + limits.sizeFieldWrap;
        while (wrapped <= available && !dataEndsThere(input, w.headerSize, wrapped, w.fileSize))
            wrapped += limits.sizeFieldWrap;
        if (wrapped <= available)
            stated = wrapped;
        else if (stated + limits.sizeFieldWrap <= available)
            known = false;
    }
    if (!known || stated > available) {
        // No size, or one the file does not hold: the samples run to the end of the file, in whole
        // sample frames.
        w.dataBytes = w.blockAlign != 0 ? available - available % w.blockAlign : available;
        w.trailingOffset = w.fileSize;
        return w;
    }
    w.dataBytes = stated;
    // The pad byte after odd data, unless a writer left it out and the next chunk starts at once.
    const qint64 end = w.headerSize + stated;
    const bool padded = (stated & 1) != 0 && end < w.fileSize &&
                        !(looksLikeChunk(input, end, w.fileSize) && !looksLikeChunk(input, end + 1, w.fileSize));
    w.trailingOffset = end + (padded ? 1 : 0);
    w.trailingBytes = w.fileSize - w.trailingOffset;
    return w;
}

// The digest of the header's bytes, [0, headerSize), and of how many the input held.
QByteArray headerDigest(InputStream& input, qint64 headerSize)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    input.seek(0);
    quint8 chunk[65536];
    qint64 read = 0;
    while (read < headerSize) {
        const qint64 got = input.read(chunk, std::min<qint64>(headerSize - read, qint64(sizeof chunk)));
        if (got <= 0) break;
        hash.addData(QByteArrayView(chunk, got));
        read += got;
    }
    hash.addData(QByteArray::number(read));
    return hash.result();
}

// The output's layout, settled before its first byte from the target and the input's data: plain
// RIFF while its sizes fit 32 bits, else the 64-bit form with the sizes in ds64, which takes the
// place the input kept for it or is put in after "WAVE".
struct OutputLayout {
    Form form = Form::Riff;  // the form its sizes ask for
    bool insertsDs64 = false;
    bool rewritesFirstChunk = false;  // writes ds64, or JUNK over the input's ds64
    qint64 headerSize = 0;
};

// The sizes of an output that holds `frames` sample frames.
struct OutputSizes {
    qint64 frames = 0;
    qint64 dataBytes = 0;
    qint64 riffSize = 0;
};

OutputSizes outputSizes(const WavLayout& in, qint64 headerSize, qint64 frames, qint64 trailingBytes)
{
    const qint64 align = in.blockAlign;
    const qint64 dataBytes = frames > largestSize / align ? largestSize : frames * align;
    return {frames, dataBytes, headerSize - chunkHeaderBytes + dataBytes + (dataBytes & 1) + trailingBytes};
}

OutputLayout planOutput(const WavLayout& in, qint64 frames, const WavLimits& limits)
{
    OutputLayout out;
    out.headerSize = in.headerSize;
    if (outputSizes(in, in.headerSize, frames, in.trailingBytes).riffSize > limits.largestRiffSize) {
        out.form = in.form == Form::Riff ? Form::Rf64 : in.form;
        out.insertsDs64 = !in.hasDs64Place;
        if (out.insertsDs64) out.headerSize += ds64ChunkBytes;
    }
    out.rewritesFirstChunk = out.insertsDs64 || (in.hasDs64Place && (out.form != Form::Riff || in.ds64InPlace));
    return out;
}

// The form the sizes of a written output ask for: RIFF when they fit, else the planned one.
Form formFor(const OutputLayout& layout, const OutputSizes& sizes, const WavLimits& limits)
{
    return sizes.riffSize > limits.largestRiffSize ? layout.form : Form::Riff;
}

// The first twelve bytes: form tag, RIFF size, "WAVE".
QByteArray riffHeader(Form form, const OutputSizes& sizes)
{
    QByteArray b(formTag(form).tag, 4);
    putLe32(b, form == Form::Riff ? static_cast<quint32>(sizes.riffSize) : sizeInDs64);
    b.append("WAVE", 4);
    return b;
}

// The ds64 chunk, or the JUNK chunk that keeps its place in a RIFF output; `size` is the body
// size of the chunk it replaces. Only its first 28 body bytes are written.
QByteArray firstChunk(Form form, quint32 size, quint32 tableLength, const OutputSizes& sizes)
{
    QByteArray b(form == Form::Riff ? "JUNK" : "ds64", 4);
    putLe32(b, size);
    if (form == Form::Riff) return b + QByteArray(ds64BodyBytes, '\0');
    putDs64(b, {quint64(sizes.riffSize), quint64(sizes.dataBytes), quint64(sizes.frames), tableLength});
    return b;
}

QByteArray dataSizeField(Form form, const OutputSizes& sizes)
{
    QByteArray b;
    putLe32(b, form == Form::Riff ? static_cast<quint32>(sizes.dataBytes) : sizeInDs64);
    return b;
}

QByteArray firstChunkOf(const WavLayout& in, const OutputLayout& layout, Form form, const OutputSizes& sizes)
{
    if (layout.insertsDs64) return firstChunk(form, ds64BodyBytes, 0, sizes);
    return firstChunk(form, in.ds64PlaceSize, in.ds64TableLength, sizes);
}

// The header: the input's, with the output's form and sizes, and ds64 where it goes.
void writeHeader(const WavLayout& in, const OutputLayout& layout, const OutputSizes& sizes, Form form,
                 InputStream& input, OutputStream& output)
{
    output.write(riffHeader(form, sizes));
    qint64 copyFrom = riffHeaderBytes;
    if (layout.rewritesFirstChunk) {
        output.write(firstChunkOf(in, layout, form, sizes));
        if (!layout.insertsDs64) copyFrom += ds64ChunkBytes;
    }
    const qint64 dataSizeOffset = in.headerSize - 4;
    copyBytes(input, copyFrom, dataSizeOffset - copyFrom, output);
    output.write(dataSizeField(form, sizes));
}

// The same fields rewritten in a written output, for sizes other than the planned ones.
void patchHeader(const WavLayout& in, const OutputLayout& layout, const OutputSizes& sizes, Form form,
                 OutputStream& output)
{
    const auto at = [&](qint64 offset, const QByteArray& bytes) {
        output.writeAt(offset, reinterpret_cast<const quint8*>(bytes.constData()), bytes.size());
    };
    at(0, riffHeader(form, sizes));
    if (layout.rewritesFirstChunk) at(riffHeaderBytes, firstChunkOf(in, layout, form, sizes));
    at(layout.headerSize - 4, dataSizeField(form, sizes));
}

// One run: the target range as three parts, each written in blocks between which the progress is
// reported and the abort flag read.
class WavRun {
public:
    WavRun(const RunContext& context, const WavLayout& in, qint64 frameCount)
        : c(context),
          input(context.input),
          output(context.output),
          abortFlag(context.abortFlag),
          blockAlign(in.blockAlign),
          dataBytes(in.dataBytes),
          inputFrames(frameCount),
          startSample(context.target.startFrame),
          samplesToProcess(context.target.endFrame - context.target.startFrame + 1),
          silent(silenceByte(in.bitsPerSample)),
          perBlock(std::max<qint64>(1, copyBlockBytes / blockAlign)),
          block(static_cast<size_t>(perBlock * blockAlign)),
          silentBlock(block.size(), silent)
    {
    }

    // Writes the sample frames from startSample up to `to`: silence before the input and after its
    // data, the input's frames in between. Returns the number written.
    qint64 run(qint64 to)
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
        const qint64 inputEnd = std::min(to, inputFrames);
        if (current < inputEnd && !part(inputEnd, copy(current, inputEnd))) return written;
        current = std::max(current, inputFrames);
        if (current < to) written += silence(current, to);
        return written;
    }

    // Whether the input ended before the end of its data.
    bool inputEndedEarly() const { return inputEnded; }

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
        c.log.counts().silence += written;
        return written;
    }

    // Copies the input's sample frames [from, to) from the current input position, within the
    // data; a partial last frame (or one the abort flag cuts) is filled up with silence. Between
    // regular files the kernel copies the bytes itself; where it declines, they go through a
    // buffer, whose stream then also sees any write error. Returns the number of frames written.
    qint64 copy(qint64 from, qint64 to)
    {
        const qint64 wanted = std::min((to - from) * blockAlign, dataBytes - from * blockAlign);
        qint64 bytes = 0;
        while (bytes < wanted && !abortFlag) {
            progress(from + bytes / blockAlign);
            const qint64 n = copyByKernel(input, output, std::min(kernelCopyBytes, wanted - bytes));
            if (n < 0) break;
            if (n == 0) {
                inputEnded = true;
                break;
            }
            bytes += n;
        }
        while (!inputEnded && bytes < wanted && !abortFlag && !output.failed()) {
            progress(from + bytes / blockAlign);
            // The samples go out as they are: the reading threads write them as they read them.
            if (!output.mirrored()) startMirror(input, output, input.position());
            const auto want = std::min<qint64>(static_cast<qint64>(block.size()), wanted - bytes);
            const qint64 got = copyThrough(input, output, want);
            bytes += got;
            inputEnded = got < want;
        }
        output.stopMirror();
        if (const qint64 partial = bytes % blockAlign; partial != 0)
            output.write(silentBlock.data(), blockAlign - partial);
        return (bytes + blockAlign - 1) / blockAlign;
    }

    const RunContext& c;
    InputStream& input;
    OutputStream& output;
    const std::atomic<bool>& abortFlag;
    const int blockAlign;
    const qint64 dataBytes;
    const qint64 inputFrames;  // the input's sample frames; later ones are silence
    const qint64 startSample;
    const qint64 samplesToProcess;
    const quint8 silent;
    const qint64 perBlock;  // sample frames per block
    std::vector<quint8> block;
    const std::vector<quint8> silentBlock;
    qint32 lastProgress = -1;
    bool inputEnded = false;
};

}  // namespace

Analysis analyseWav(InputStream& input)
{
    return analyseWav(input, WavLimits{});
}

Analysis analyseWav(InputStream& input, const WavLimits& limits)
{
    const std::optional<WavLayout> file = readWavLayout(input, limits);
    if (!file) return Analysis::unrecognised();
    const WavLayout& w = *file;

    // Headers that describe no usable samples.
    QString problem;
    if (w.blockAlign == 0 || w.blockAlign > largestBlockAlign)
        problem = QStringLiteral("the WAV header's block align is %1 (1 to %2 bytes work)")
                      .arg(w.blockAlign)
                      .arg(largestBlockAlign);
    else if (samplesSideBySide(w) && w.blockAlign != sampleFrameBytes(w))
        // Any other size would take the samples apart wrongly, and count a delay in its frames.
        problem = QStringLiteral(
                      "the WAV header's block align is %1 bytes, but %2 channels of %3-bit samples take "
                      "%4 bytes")
                      .arg(w.blockAlign)
                      .arg(w.channels)
                      .arg(w.bitsPerSample)
                      .arg(sampleFrameBytes(w));
    else if (w.sampleRate == 0)
        problem = QStringLiteral("the WAV header's sample rate is 0");
    else if (w.sampleRate > largestSampleRate)
        problem = QStringLiteral("the WAV header's sample rate is %1 Hz, beyond any audio").arg(w.sampleRate);
    else if (w.byteRate == 0)
        problem = QStringLiteral("the WAV header's byte rate is 0");
    else if (w.headerSize > std::numeric_limits<qint32>::max())
        problem = QStringLiteral("the WAV header is larger than 2 GiB");
    if (!problem.isEmpty()) return Analysis::unrecognised(problem);

    const qint64 available = std::max<qint64>(0, w.fileSize - w.headerSize);

    Analysis a;
    a.outcome = Analysis::Outcome::Recognised;
    StreamInfo& info = a.info;
    info.format = FormatId::Wav;
    info.fileType = QStringLiteral("wav");
    info.bitrate = qint64(w.sampleRate) * w.blockAlign * 8;
    info.byteRate = w.byteRate;
    info.headerSize = static_cast<qint32>(w.headerSize);
    info.actualRate = w.byteRate * 8.0;
    info.bitsPerSample = w.bitsPerSample;
    info.channelsMode = QStringLiteral("%1 Channels").arg(w.channels);
    info.fileSize = w.fileSize;
    info.totalFrames = w.dataBytes / w.blockAlign;
    info.sizeRemainder = w.dataBytes % w.blockAlign;
    info.bytesPerFrame = w.blockAlign;
    info.layer = 0;
    info.sampleRate = static_cast<qint32>(w.sampleRate);
    info.frameDuration = 1000.0 / w.sampleRate;
    info.framesPerSecond = w.sampleRate;
    // Every byte after the header counts, trailing chunks included, at the header's byte rate.
    info.duration = timeText(truncToInt64(static_cast<double>(available) * 1000.0 / w.byteRate));
    info.acmod = 0;
    info.fscod = 0;
    info.crcPresent = 0;
    info.paramsFrame = 0;

    a.silentFrame.assign(w.blockAlign, silenceByte(w.bitsPerSample));
    a.wav = w;
    a.wav.headerDigest = headerDigest(input, w.headerSize);
    return a;
}

bool processWav(const RunContext& c)
{
    return processWav(c, WavLimits{});
}

bool processWav(const RunContext& c, const WavLimits& limits)
{
    const StreamInfo& info = c.analysis.info;
    const WavLayout& in = c.analysis.wav;
    c.log.counts().unit = RunCounts::Unit::SampleFrames;
    // The run takes the analysis's layout. The header, read again, tells that the file still is
    // the one analysed: the output's header is made of it.
    if (in.blockAlign == 0 || in.blockAlign > largestBlockAlign ||
        headerDigest(c.input, in.headerSize) != in.headerDigest) {
        // A read that failed is reported by the run as such; otherwise the file changed.
        if (!c.input.failed())
            c.log.line(QStringLiteral("ERROR: the input is no longer the WAV file that was analysed."));
        return false;
    }

    // A target that ends with the input's last whole sample frame takes a partial one after it too,
    // filled up with silence.
    qint64 endBound = c.target.endFrame + 1;
    qint64 inputFrames = info.totalFrames;
    if (c.target.endFrame == info.totalFrames - 1 && in.dataBytes % in.blockAlign != 0) inputFrames = ++endBound;
    const qint64 planned = std::max<qint64>(0, endBound - c.target.startFrame);

    // The header goes out first, with the sizes of the whole target, so that an output that
    // cannot seek gets its final sizes too.
    const OutputLayout layout = planOutput(in, planned, limits);
    const OutputSizes plannedSizes = outputSizes(in, layout.headerSize, planned, in.trailingBytes);
    writeHeader(in, layout, plannedSizes, layout.form, c.input, c.output);

    if (c.target.startFrame > 0 && !c.abortFlag) {
        c.log.line(QStringLiteral("Seeking...."));
        c.input.seek(in.headerSize + c.target.startFrame * in.blockAlign);
        c.log.line(QStringLiteral("Done."));
        c.log.line(QStringLiteral("Processing...."));
    } else {
        c.input.seek(in.headerSize);
    }
    c.log.resume();
    WavRun run(c, in, inputFrames);
    const qint64 writtenSamples = run.run(endBound);
    c.log.counts().written = writtenSamples;

    // The pad byte after odd data, then the chunks that followed the input's data, unless the
    // input ended inside its data: they went with the rest of it.
    const qint64 trailingBytes = run.inputEndedEarly() ? 0 : in.trailingBytes;
    const OutputSizes sizes = outputSizes(in, layout.headerSize, writtenSamples, trailingBytes);
    if ((sizes.dataBytes & 1) != 0) c.output.write(QByteArray(1, '\0'));
    copyBytes(c.input, in.trailingOffset, trailingBytes, c.output);

    // A run that wrote less (aborted, or the input ended early) states what it wrote, where the
    // output can seek.
    const Form form = formFor(layout, sizes, limits);
    const bool sizesDiffer = writtenSamples != planned || trailingBytes != in.trailingBytes;
    if (sizesDiffer && c.output.seekable()) patchHeader(in, layout, sizes, form, c.output);

    c.log.resume();
    if (form != Form::Riff)
        c.log.line(QStringLiteral("Note: the output is larger than 4 GiB and written as %1 (%2), its sizes in "
                                  "the ds64 chunk.")
                       .arg(QLatin1String(formTag(form).tag), QLatin1String(formTag(form).standard)));
    const bool headerWrong =
        sizesDiffer && !c.output.seekable() && !c.abortFlag && !c.input.failed() && !c.output.failed();
    if (headerWrong)
        c.log.line(
            QStringLiteral("ERROR: the input ended inside its sample data; the output cannot seek, so its header "
                           "states more samples than it holds."));
    c.reportProgress(100);
    return !headerWrong && !c.input.failed() && !c.output.failed();
}
