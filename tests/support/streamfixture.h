// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

#include "formats/adtsheader.h"
#include "loop/runcontext.h"
#include "values/analysis.h"
#include "values/bitreader.h"
#include "values/bitwriter.h"
#include "values/crcmode.h"
#include "values/runresult.h"
#include "values/streaminfo.h"
#include "values/target.h"

class InputStream;

// Reads the n-bit field at bit `position` of bytes a test holds whole, and moves past it.
inline quint32 readBitsAt(const quint8* data, quint32& position, int n)
{
    BitReader bits(data, (position + static_cast<quint32>(n)) / 8 + 1);
    bits.skip(static_cast<int>(position));
    position += static_cast<quint32>(n);
    return bits.read(n);
}

// The engine's bit writer, giving its bytes as a QByteArray for the tests.
class BitWriter {
public:
    void put(quint32 value, int bits) { writer.put(value, bits); }
    // The fields below are ints: their low bits, as the quint32 form writes them.
    void put(int value, int bits) { writer.put(static_cast<quint32>(value), bits); }
    QByteArray bytes() const
    {
        const std::vector<quint8>& b = writer.bytes();
        return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    }
    int bitsWritten() const { return static_cast<int>(writer.bitsWritten()); }

private:
    BitStreamWriter writer;
};

struct Ac3Fields {
    int fscod = 0;
    int frmsizecod = 0;  // 128-byte frames at 48 kHz
    int bsmod = 0;
    int acmod = 2;
    int lfeon = 0;
    quint32 seed = 1;  // fills the audio part
    int bsid = 8;      // 9 and 10: the reduced sample rates
};

// A syncframe with the given header, pseudo-random audio bytes and both CRC words valid.
QByteArray makeAc3Frame(const Ac3Fields& fields);
QByteArray makeAc3Stream(const Ac3Fields& fields, int frames);

struct Eac3Fields {
    int strmtyp = 0;  // 0 independent, 1 dependent
    int substreamid = 0;
    int bytes = 896;  // frame size, even
    int fscod = 0;
    int numblkscod = 3;  // 6 blocks
    int acmod = 2;
    int lfeon = 0;
    int bsid = 16;
    quint32 seed = 1;
};
// An E-AC3 syncframe: the header and a bsi without metadata, pseudo-random audio bytes and a
// valid CRC word.
QByteArray makeEac3Frame(const Eac3Fields& fields);
QByteArray makeEac3Stream(const Eac3Fields& fields, int frames);

struct DtsFields {
    int bytes = 1024;  // core frame size
    int nblks = 15;    // 512 samples
    int amode = 9;
    int sfreq = 13;  // 48 kHz
    int rate = 15;   // 768 kbit/s
    int lff = 2;
    int cpf = 0;
    quint32 seed = 1;
};
// A DTS core frame with pseudo-random audio bytes (no accidental sync words).
QByteArray makeDtsFrame(const DtsFields& fields);
QByteArray makeDtsStream(const DtsFields& fields, int frames);
// A DTS-HD extension substream of `bytes` bytes with a header of size type 0 (1 for long sizes).
QByteArray makeDtsExtension(int bytes, bool longSizes = false, quint32 seed = 1);

struct MpegFields {
    int layerCode = 2;          // 3 Layer I, 2 Layer II, 1 Layer III
    int protection = 1;         // protection_bit: 0 carries a CRC word
    int bitrateIndex = 10;      // Layer II: 192 kbit/s
    int samplingFrequency = 1;  // 48 kHz
    int padding = 0;
    int mode = 0;
    int modeExtension = 0;
    quint32 seed = 1;
    int version = 3;          // the bits after the 11-bit sync: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int freeFormatBytes = 0;  // bitrate_index 0: the frame length without padding
};
// An MPEG audio frame by the frame length rule, pseudo-random after the header (Layer II
// allocation fields included) and, when protected, with a valid CRC word for Layer II.
QByteArray makeMpegFrame(const MpegFields& fields);
QByteArray makeMpegStream(const MpegFields& fields, int frames);

// AAC in ADTS: the header fields of a stream (LC, 48 kHz unless given), a raw data block of
// configuration 1 (one SCE) or 2 (one CPE) of silent channels and a fill element of `fill` bytes
// that differ by `seed` (its extension_type EXT_FILL_DATA), and frames of such blocks with their
// crc_check words when protected.
AdtsHeaderFields aacHeaderFields(int configuration, int profile = 1, int frequencyIndex = 3);
std::vector<quint8> aacBlock(int configuration, int fill, quint32 seed);
QByteArray makeAacFrame(int configuration, bool protectedFrame, quint32 seed, int blocks = 1);
QByteArray makeAacStream(int configuration, bool protectedFrame, int frames, int blocks = 1);

// One run over `input` with the target the analysis and computeTarget give.
struct StreamRun {
    QByteArray output;
    QStringList log;  // the processing section's lines
    StreamInfo info;
    Analysis analysis;
    Target target;
    bool ok = false;   // what the processor returned
    RunCounts counts;  // what the run counted
};
struct RunSettings {
    CrcMode crcMode = CrcMode::Ignored;
    double startDelay = 0, endDelay = 0, cutStart = 0, cutEnd = 0;
    bool abortBefore = false;
    // When set, the abort flag goes up once the progress reaches this value.
    int abortAtProgress = -1;
    ProgressReport progress = {};
    // When set, reading the input fails once this many bytes were read.
    qint64 failAfter = -1;
    // Input and output as real files, so that the kernel may copy between them.
    bool throughFiles = false;
    // An output that cannot seek, as a pipe.
    bool unseekableOutput = false;
};
using Analyser = Analysis (*)(InputStream&);
using Processor = bool (*)(const RunContext&);
// The analysis of `bytes`.
Analysis analyseBytes(Analyser analyse, const QByteArray& bytes);
StreamRun runStream(Analyser analyse, Processor process, const QByteArray& input, const RunSettings& settings = {});
StreamRun runAc3(const QByteArray& input, const RunSettings& settings = {});
StreamRun runEac3(const QByteArray& input, const RunSettings& settings = {});
StreamRun runDts(const QByteArray& input, const RunSettings& settings = {});
StreamRun runMpa(const QByteArray& input, const RunSettings& settings = {});
StreamRun runWav(const QByteArray& input, const RunSettings& settings = {});
StreamRun runAac(const QByteArray& input, const RunSettings& settings = {});
