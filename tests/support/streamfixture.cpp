// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamfixture.h"

#include <cerrno>
#include <cstdio>

#include "bytes/streams.h"
#include "formats/aac.h"
#include "formats/ac3.h"
#include "formats/ac3header.h"
#include "formats/adtsframe.h"
#include "formats/dts.h"
#include "formats/eac3.h"
#include "formats/eac3header.h"
#include "formats/mpa.h"
#include "formats/wav.h"
#include "loop/runlog.h"
#include "values/crc.h"

namespace {

// Frames made from the same fields, each with its own seed for the audio bytes.
template <typename Fields>
QByteArray streamOf(QByteArray (*make)(const Fields&), const Fields& fields, int frames)
{
    QByteArray stream;
    Fields f = fields;
    for (int i = 0; i < frames; ++i) {
        // Seeds count up from the one given, so the first frame equals a single frame made from
        // the same fields: seed 1 and three frames use 1, 2 and 3.
        f.seed = fields.seed + static_cast<quint32>(i);
        stream += make(f);
    }
    return stream;
}

// Bytes in memory that fail to read once `limit` bytes were read, as a failing disk does.
class FailingSource : public MemorySource {
public:
    FailingSource(QByteArray content, qint64 failAfter) : MemorySource(std::move(content)), limit(failAfter) {}
    qint64 readAt(quint8* to, qint64 n, qint64 offset) override
    {
        // A read across the limit first gives the bytes before it, and the next one fails. With
        // limit 100, 64 bytes asked at offset 80 give 20, then a read at 100 sets EIO and returns
        // -1. A negative limit never fails.
        if (limit >= 0 && offset + n > limit) {
            if (offset < limit) return MemorySource::readAt(to, limit - offset, offset);
            errno = EIO;
            return -1;
        }
        return MemorySource::readAt(to, n, offset);
    }

private:
    qint64 limit;
};

}  // namespace

Analysis analyseBytes(Analyser analyse, const QByteArray& bytes)
{
    MemorySource source(bytes);
    InputStream input(source);
    return analyse(input);
}

QByteArray makeAc3Frame(const Ac3Fields& f)
{
    BitWriter w;
    w.put(0x0B77, 16);                               // syncword
    w.put(0, 16);                                    // crc1, filled below
    w.put(f.fscod, 2);                               // fscod
    w.put(f.frmsizecod, 6);                          // frmsizecod
    w.put(static_cast<quint32>(f.bsid), 5);          // bsid
    w.put(f.bsmod, 3);                               // bsmod
    w.put(f.acmod, 3);                               // acmod
    // Which level fields follow depends on acmod, and each one shifts the bits after it: 2 writes
    // only dsurmod, 7 writes cmixlev and surmixlev, 1 writes none of the three.
    if ((f.acmod & 1) && f.acmod != 1) w.put(0, 2);  // cmixlev
    if (f.acmod & 4) w.put(0, 2);                    // surmixlev
    if (f.acmod == 2) w.put(0, 2);                   // dsurmod
    w.put(f.lfeon, 1);                               // lfeon
    w.put(27, 5);                                    // dialnorm
    w.put(0, 1);                                     // compre
    QByteArray frame = w.bytes();
    // The table is indexed with fscod above the six bits of frmsizecod, so fscod 1 with frmsizecod
    // 2 reads entry 66. It counts 16-bit words, hence the doubling in the loop below.
    const int words = static_cast<int>(ac3FrameSizeTable[static_cast<size_t>((f.fscod << 6) | f.frmsizecod)]);
    quint32 x = f.seed * 2654435761u + 1;
    while (frame.size() < 2 * words) {
        // Unsigned arithmetic wraps by definition, so a seed gives the same frame on every run.
        // The byte comes from bits 16 to 23, as the low bits of such a generator repeat after
        // short periods.
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 16);
        // Keep accidental sync words out of the audio part, so that tests place them on purpose.
        if (c == 0x0B) c = 0x0C;
        frame.append(c);
    }
    // The CRC words cover the audio bytes, so they are stored last; changing a byte afterwards
    // makes them wrong.
    storeAc3Crcs(reinterpret_cast<quint8*>(frame.data()), words);
    return frame;
}

QByteArray makeAc3Stream(const Ac3Fields& fields, int frames)
{
    return streamOf(makeAc3Frame, fields, frames);
}

QByteArray makeEac3Frame(const Eac3Fields& f)
{
    BitWriter w;
    w.put(0x0B77, 16);           // syncword
    w.put(f.strmtyp, 2);         // strmtyp
    w.put(f.substreamid, 3);     // substreamid
    // The size is coded in 16-bit words less one: 896 bytes give 447. Eleven bits reach 4096
    // bytes, and an odd size would be rounded down here while the fill below still used it whole.
    w.put(f.bytes / 2 - 1, 11);  // frmsiz
    w.put(f.fscod, 2);           // fscod
    w.put(f.numblkscod, 2);      // numblkscod
    w.put(f.acmod, 3);           // acmod
    w.put(f.lfeon, 1);           // lfeon
    w.put(f.bsid, 5);            // bsid
    w.put(27, 5);                // dialnorm
    w.put(0, 1);                 // compre
    if (f.acmod == 0) {
        w.put(27, 5);  // dialnorm2
        w.put(0, 1);   // compr2e
    }
    if (f.strmtyp == 1) w.put(0, 1);                                       // chanmape
    w.put(0, 1);                                                           // mixmdate
    w.put(0, 1);                                                           // infomdate
    // With fscod 3 the two bits after it hold a reduced sample rate code instead of a block count,
    // and the frame has six blocks, so convsync is left out as it is for numblkscod 3.
    if (f.strmtyp == 0 && f.fscod != 3 && f.numblkscod != 3) w.put(0, 1);  // convsync
    w.put(0, 1);                                                           // addbsie
    QByteArray frame = w.bytes();
    quint32 x = f.seed * 2246822519u + 7;
    while (frame.size() < f.bytes) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 16);
        if (c == 0x0B) c = 0x0C;  // no accidental sync words
        frame.append(c);
    }
    // Unlike storeAc3Crcs above, this call takes the size in bytes.
    storeEac3Crc(reinterpret_cast<quint8*>(frame.data()), f.bytes);
    return frame;
}

QByteArray makeEac3Stream(const Eac3Fields& fields, int frames)
{
    return streamOf(makeEac3Frame, fields, frames);
}

namespace {

// Audio bytes without the first byte of any sync word, so that tests place sync words on purpose.
void fillPayload(QByteArray& frame, int bytes, quint32 seed)
{
    quint32 x = seed * 2654435761u + 11;
    // Only appends: a frame that is already `bytes` long or longer stays as it is.
    while (frame.size() < bytes) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 16);
        // These are the first bytes of the AC-3, DTS core and DTS extension sync words, so the
        // fill can start none of them.
        if (c == 0x0B || c == 0x7F || c == 0x64) c = 0x0C;
        frame.append(c);
    }
}

}  // namespace

QByteArray makeDtsFrame(const DtsFields& f)
{
    BitWriter w;
    w.put(0x7FFE8001, 32);   // sync word
    w.put(1, 1);             // FTYPE
    w.put(31, 5);            // SHORT
    w.put(f.cpf, 1);         // CPF
    w.put(f.nblks, 7);       // NBLKS
    // Coded as size less one, so 1024 bytes are written as 1023 and 14 bits reach 16384.
    w.put(f.bytes - 1, 14);  // FSIZE
    w.put(f.amode, 6);       // AMODE
    w.put(f.sfreq, 4);       // SFREQ
    w.put(f.rate, 5);        // RATE
    // Several fields go out as one number, of whose ten bits only the last is 1.
    w.put(1, 10);            // MIX .. ASPF
    w.put(f.lff, 2);         // LFF
    QByteArray frame = w.bytes();
    fillPayload(frame, f.bytes, f.seed);
    // The header alone takes 87 bits, so a smaller f.bytes is cut to size here, inside the header;
    // fillPayload would leave it too long.
    return frame.left(f.bytes);
}

QByteArray makeDtsStream(const DtsFields& fields, int frames)
{
    return streamOf(makeDtsFrame, fields, frames);
}

QByteArray makeDtsExtension(int bytes, bool longSizes, quint32 seed)
{
    BitWriter w;
    w.put(0x64582025, 32);                  // SYNCEXTSSH
    w.put(0, 8);                            // UserDefinedBits
    w.put(0, 2);                            // nExtSSIndex
    w.put(longSizes, 1);                    // bHeaderSizeType
    w.put(15, longSizes ? 12 : 8);          // nuExtSSHeaderSize - 1
    // The wide form is needed above 65536 bytes, the most that 16 bits hold as size less one; 20
    // bits reach 1048576. longSizes must be written before the two sizes, since it tells a reader
    // their widths.
    w.put(bytes - 1, longSizes ? 20 : 16);  // nuExtSSFsize - 1
    QByteArray ext = w.bytes();
    fillPayload(ext, bytes, seed);
    return ext;
}

QByteArray makeMpegFrame(const MpegFields& f)
{
    BitWriter w;
    w.put(0x7FF, 11);                     // syncword
    w.put(f.version, 2);                  // MPEG-2.5 bit, ID
    w.put(f.layerCode, 2);                // layer
    w.put(f.protection, 1);               // protection_bit
    w.put(f.bitrateIndex, 4);             // bitrate_index
    w.put(f.samplingFrequency, 2);        // sampling_frequency
    w.put(f.padding, 1);                  // padding_bit
    w.put(0, 1);                          // private_bit
    w.put(f.mode, 2);                     // mode
    w.put(f.modeExtension, 2);            // mode_extension
    w.put(0, 4);                          // copyright, original/copy, emphasis
    if (f.protection == 0) w.put(0, 16);  // crc_check, stored below
    QByteArray frame = w.bytes();
    const auto* header = reinterpret_cast<const quint8*>(frame.constData());
    // The length is worked out from the header bits just written. It has to be taken before the
    // fill, because appending may move the frame's bytes and leave `header` dangling.
    const int length = mpaFrameLength(header, f.freeFormatBytes);
    quint32 x = f.seed * 2654435761u + 3;
    while (frame.size() < std::max(length, 4)) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 16);
        // The character literal matters: where char is signed, a byte of all ones is -1 and would
        // never equal the int 0xFF.
        if (c == '\xFF') c = 0x0C;  // no accidental sync words
        frame.append(c);
    }
    // Bytes 4 and 5 hold the CRC word right after the four header bytes, so the frame must be at
    // least 6 long. Protected frames of the other layers keep the zero word written above.
    if (f.layerCode == 2 && f.protection == 0 && length >= 6) {
        // The CRC is computed over a copy with 16 zero bytes behind it, so that reading allocation
        // fields past the end of a very short frame stays within the buffer.
        QByteArray padded = frame + QByteArray(16, '\0');
        const quint16 crc = layer2Crc(reinterpret_cast<const quint8*>(padded.constData()), length);
        frame[4] = static_cast<char>(crc >> 8);
        frame[5] = static_cast<char>(crc & 0xFF);
    }
    return frame;
}

QByteArray makeMpegStream(const MpegFields& fields, int frames)
{
    return streamOf(makeMpegFrame, fields, frames);
}

StreamRun runMpa(const QByteArray& input, const RunSettings& s)
{
    return runStream(analyseMpa, processMpa, input, s);
}
StreamRun runDts(const QByteArray& input, const RunSettings& s)
{
    return runStream(analyseDts, processDts, input, s);
}
StreamRun runAc3(const QByteArray& input, const RunSettings& s)
{
    return runStream(analyseAc3, processAc3, input, s);
}
StreamRun runEac3(const QByteArray& input, const RunSettings& s)
{
    return runStream(analyseEac3, processEac3, input, s);
}
StreamRun runWav(const QByteArray& input, const RunSettings& s)
{
    return runStream(analyseWav, processWav, input, s);
}

// Analyses the input, derives the target from it and then processes the same bytes from a second,
// fresh source. Input that is not recognised returns early with ok false and with output and log
// empty.
StreamRun runStream(Analyser analyse, Processor process, const QByteArray& input, const RunSettings& s)
{
    StreamRun run;
    // This read has its own plain memory source, so failAfter touches only the processing.
    run.analysis = analyseBytes(analyse, input);
    run.info = run.analysis.info;
    if (!run.analysis.recognised()) return run;
    // The cuts are divided by 1000 while the delays pass unchanged: a cutStart of 1500 becomes
    // 1.5.
    run.target = computeTarget(run.info, Settings{s.startDelay, s.endDelay, s.cutStart / 1000.0, s.cutEnd / 1000.0});

    FailingSource memory(input, s.failAfter);
    // If no temporary file can be made, the pointer stays null and that side falls back to memory.
    // failAfter has no effect on a real input file, nor unseekableOutput on a real output file.
    FILE* inputFile = s.throughFiles ? std::tmpfile() : nullptr;
    FILE* outputFile = s.throughFiles ? std::tmpfile() : nullptr;
    // The flush is needed because FileSource reads through the descriptor and would not see bytes
    // still in the stdio buffer.
    if (inputFile)
        std::fwrite(input.constData(), 1, static_cast<size_t>(input.size()), inputFile), std::fflush(inputFile);
    FileSource file(inputFile ? fileno(inputFile) : -1);
    InputStream in(inputFile ? static_cast<ByteSource&>(file) : memory);
    // Collects the output; seekable unless the settings say otherwise.
    class OutputSink : public MemorySink {
    public:
        explicit OutputSink(bool seekableOutput) : canSeek(seekableOutput) {}
        bool seekable() const override { return canSeek; }

    private:
        bool canSeek;
    };
    OutputSink memoryOutput(!s.unseekableOutput);
    MemorySink logSink;
    FileSink fileOutput(outputFile ? fileno(outputFile) : -1);
    {
        // The streams and the log live only in this block, so they are gone before their sinks are
        // read below.
        OutputStream out(outputFile ? static_cast<ByteSink&>(fileOutput) : memoryOutput);
        OutputStream logStream(logSink);
        RunLog log(logStream);
        std::atomic<bool> abortFlag{s.abortBefore};
        const ProgressReport progress = [&](qint32 v) {
            // The flag is only ever raised here, never lowered, and goes up before the test's own
            // callback is called. The default of -1 switches this off.
            if (s.abortAtProgress >= 0 && v >= s.abortAtProgress) abortFlag = true;
            if (s.progress) s.progress(v);
        };
        log.heading();
        // A false result does not skip what follows: the closing lines are still logged and the
        // counts still taken.
        run.ok = process(RunContext{in, out, log, run.analysis, run.target, s.crcMode, abortFlag, progress});
        log.closing();
        run.counts = log.counts();
    }
    run.output = memoryOutput.bytes;
    if (outputFile) {
        // The sink wrote through the descriptor, whose position is shared with the FILE, so
        // reading has to go back to the start. memoryOutput stayed empty in this case, and the
        // file's bytes make up the whole output.
        std::rewind(outputFile);
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, outputFile)) > 0;)
            run.output.append(chunk, static_cast<qsizetype>(n));
        std::fclose(outputFile);
    }
    if (inputFile) std::fclose(inputFile);
    // Blank lines are dropped, so an index into run.log counts only lines with text.
    run.log = QString::fromUtf8(logSink.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

AdtsHeaderFields aacHeaderFields(int configuration, int profile, int frequencyIndex)
{
    AdtsHeaderFields f{};
    f.syncword = 0xFFF;
    f.profile_ObjectType = static_cast<quint32>(profile);
    f.sampling_frequency_index = static_cast<quint32>(frequencyIndex);
    f.channel_configuration = static_cast<quint32>(configuration);
    // All ones in this field is how ADTS marks a variable bit rate.
    f.adts_buffer_fullness = 0x7FF;
    return f;
}

std::vector<quint8> aacBlock(int configuration, int fill, quint32 seed)
{
    BitWriter w;
    const AacElementId id = configuration == 1 ? AacElementId::Sce : AacElementId::Cpe;
    w.put(static_cast<int>(id), 3);  // id_syn_ele
    w.put(0, 4);                     // element_instance_tag
    if (id == AacElementId::Cpe) {
        w.put(1, 1);   // common_window
        // With common_window set, both channels share this ics_info, so it is written once before
        // them; a single channel element carries its own after global_gain. As max_sfb is 0, no
        // section, scale factor or spectral data follows, which makes the channels silent.
        w.put(0, 11);  // ics_info: long window, max_sfb 0, no prediction
        w.put(0, 2);   // ms_mask_present
    }
    for (int channel = 0; channel < (id == AacElementId::Cpe ? 2 : 1); ++channel) {
        w.put(100, 8);  // global_gain
        if (id == AacElementId::Sce) w.put(0, 11);
        w.put(0, 3);  // pulse, tns, gain control data present
    }
    w.put(static_cast<int>(AacElementId::Fil), 3);  // id_syn_ele
    // A count of 15 would announce a further length byte, so `fill` must be 1 to 14. The type and
    // nibble below make up the first counted byte, which is why the loop starts at 1: fill 6
    // writes five more.
    w.put(fill, 4);                                 // count (below 15)
    w.put(1, 4);                                    // extension_type: EXT_FILL_DATA
    w.put(0, 4);                                    // fill_nibble
    for (int i = 1; i < fill; ++i) w.put(static_cast<int>((seed * 31 + static_cast<quint32>(i) * 7) & 0xFF), 8);
    w.put(static_cast<int>(AacElementId::End), 3);
    const QByteArray b = w.bytes();
    return std::vector<quint8>(b.begin(), b.end());
}

QByteArray makeAacFrame(int configuration, bool protectedFrame, quint32 seed, int blocks)
{
    const AdtsHeaderFields f = aacHeaderFields(configuration);
    std::vector<std::vector<quint8>> list;
    // Four seeds are set apart for each frame, matching the four blocks an ADTS frame can hold:
    // seed 1 uses 4 to 7, seed 2 uses 8 to 11, so no two blocks share one.
    for (int b = 0; b < blocks; ++b) list.push_back(aacBlock(configuration, 6, seed * 4 + static_cast<quint32>(b)));
    AdtsHeader h;
    h.coded = f;
    const std::vector<quint8> bytes = buildAdtsFrame(f, protectedFrame, list, blockConfigOf(h));
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray makeAacStream(int configuration, bool protectedFrame, int frames, int blocks)
{
    QByteArray s;
    for (int i = 0; i < frames; ++i)
        s += makeAacFrame(configuration, protectedFrame, static_cast<quint32>(i + 1), blocks);
    return s;
}

StreamRun runAac(const QByteArray& input, const RunSettings& settings)
{
    return runStream(analyseAac, processAac, input, settings);
}
