// SPDX-License-Identifier: GPL-3.0-or-later
// The walk of an AAC raw data block: the codebooks' decoding tables against the codewords of the
// standard, blocks built field by field (every element, window kind and tool) walked to their
// END with their CRC regions, a table of damaged blocks with the damage each must show, and
// blocks cut short at every byte, read from buffers of their exact size so that ASan sees any
// byte read past them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "formats/aaccodebooks.h"
#include "formats/aacsyntax.h"
#include "values/bitwriter.h"

// Regions compare and print as their three figures.
static bool operator==(const AacCrcRegion& a, const AacCrcRegion& b)
{
    return a.start == b.start && a.bits == b.bits && a.padTo == b.padTo;
}
static std::ostream& operator<<(std::ostream& os, const AacCrcRegion& r)
{
    return os << "{" << r.start << ", " << r.bits << ", " << r.padTo << "}";
}

namespace {

// id_syn_ele
constexpr quint32 idSce = 0, idCpe = 1, idCce = 2, idLfe = 3, idDse = 4, idPce = 5, idFil = 6, idEnd = 7;
// window_sequence
constexpr quint32 onlyLong = 0, longStart = 1, eightShort = 2, longStop = 3;
// The configurations of the profiles, at 44.1 kHz: long bands of 4 lines from band 0 to band 10,
// 49 of them; short bands of 4 lines from band 0 to band 4, 14 of them.
constexpr AacBlockConfig lc{2, 4};
constexpr AacBlockConfig mainProfile{1, 4};
constexpr AacBlockConfig ssr{3, 4};
constexpr AacBlockConfig ltp{4, 4};

struct Codeword {
    quint32 code;
    int length;
};

template <size_t N>
Codeword codewordOf(const std::array<quint16, N>& codes, const std::array<quint8, N>& lengths, int index)
{
    return {codes[static_cast<size_t>(index)], lengths[static_cast<size_t>(index)]};
}

Codeword spectrumCodeword(int book, int index)
{
    switch (book) {
        case 1:
            return codewordOf(aacSpectrumCodes1, aacSpectrumLengths1, index);
        case 2:
            return codewordOf(aacSpectrumCodes2, aacSpectrumLengths2, index);
        case 3:
            return codewordOf(aacSpectrumCodes3, aacSpectrumLengths3, index);
        case 4:
            return codewordOf(aacSpectrumCodes4, aacSpectrumLengths4, index);
        case 5:
            return codewordOf(aacSpectrumCodes5, aacSpectrumLengths5, index);
        case 6:
            return codewordOf(aacSpectrumCodes6, aacSpectrumLengths6, index);
        case 7:
            return codewordOf(aacSpectrumCodes7, aacSpectrumLengths7, index);
        case 8:
            return codewordOf(aacSpectrumCodes8, aacSpectrumLengths8, index);
        case 9:
            return codewordOf(aacSpectrumCodes9, aacSpectrumLengths9, index);
        case 10:
            return codewordOf(aacSpectrumCodes10, aacSpectrumLengths10, index);
        default:
            return codewordOf(aacSpectrumCodes11, aacSpectrumLengths11, index);
    }
}

int spectrumCodewords(int book)
{
    return book <= 6 ? 81 : book <= 8 ? 64 : book <= 10 ? 169 : 289;
}

// The values a codeword of `book` stands for, by its index: digits in base LAV * 2 + 1 (signed
// books, offset by LAV) or LAV + 1 (unsigned books), the first value the most significant.
std::vector<int> valuesOf(int book, int index)
{
    const AacSpectrumCodebook& cb = aacSpectrumCodebooks[static_cast<size_t>(book)];
    std::vector<int> values(static_cast<size_t>(cb.dimension));
    for (int v = cb.dimension - 1; v >= 0; --v) {
        values[static_cast<size_t>(v)] = index % cb.modulo - (cb.unsignedValues ? 0 : cb.lav);
        index /= cb.modulo;
    }
    return values;
}

int indexOf(int book, const std::vector<int>& values)
{
    const AacSpectrumCodebook& cb = aacSpectrumCodebooks[static_cast<size_t>(book)];
    int index = 0;
    for (int v : values) index = index * cb.modulo + v + (cb.unsignedValues ? 0 : cb.lav);
    return index;
}

// The stream's bits after a codeword, for the tables to ignore.
constexpr quint64 noise = 0x5A3C96E1F00F7B2Dull;

quint64 windowOf(Codeword c)
{
    return (quint64{c.code} << (64 - c.length)) | (noise >> c.length);
}

TEST(AacCodebooks, EveryCodewordDecodesToItself)
{
    for (int i = 0; i < 121; ++i) {
        SCOPED_TRACE(i);
        const Codeword c{aacScaleFactorCodes[static_cast<size_t>(i)], aacScaleFactorLengths[static_cast<size_t>(i)]};
        const AacScaleFactorEntry entry = aacHuffmanEntry(aacScaleFactorTable, windowOf(c));
        EXPECT_EQ(aacScaleFactorLength(entry), c.length);
        EXPECT_EQ(aacScaleFactorIndex(entry), i);
    }
    for (int book = 1; book <= 11; ++book) {
        for (int i = 0; i < spectrumCodewords(book); ++i) {
            SCOPED_TRACE(testing::Message() << "book " << book << " index " << i);
            const Codeword c = spectrumCodeword(book, i);
            int signs = 0, escapes = 0, v = 0;
            for (int value : valuesOf(book, i)) {
                if (aacSpectrumCodebooks[static_cast<size_t>(book)].unsignedValues && value != 0) ++signs;
                if (book == 11 && value == 16) escapes |= 1 << v;
                ++v;
            }
            const AacSpectrumEntry entry = aacHuffmanEntry(aacSpectrumTables[static_cast<size_t>(book)], windowOf(c));
            EXPECT_EQ(aacSpectrumBits(entry), c.length + signs);
            EXPECT_EQ(aacSpectrumEscapes(entry), escapes);
        }
    }
}

// A run entry holds what decoding codeword after codeword from the codebook itself gives: the
// whole codewords (with their sign bits, without escapes) that fit the run's bits.
TEST(AacCodebooks, RunsPassTheCodewordsThatFit)
{
    constexpr int runBits = aacSpectrumRunBits;
    for (int book = 1; book <= 11; ++book) {
        SCOPED_TRACE(book);
        for (quint32 pattern = 0; pattern < (1u << runBits); pattern += 7) {
            int used = 0, count = 0;
            for (bool more = true; more && count < 15;) {
                more = false;
                for (int i = 0; i < spectrumCodewords(book); ++i) {
                    const Codeword c = spectrumCodeword(book, i);
                    if (used + c.length > runBits ||
                        ((pattern >> (runBits - used - c.length)) & ((1u << c.length) - 1)) != c.code) {
                        continue;
                    }
                    const std::vector<int> values = valuesOf(book, i);
                    int bits = c.length;
                    bool escape = false;
                    for (int value : values) {
                        if (aacSpectrumCodebooks[static_cast<size_t>(book)].unsignedValues && value != 0) ++bits;
                        escape = escape || (book == 11 && value == 16);
                    }
                    if (!escape && used + bits <= runBits) {
                        used += bits;
                        ++count;
                        more = true;
                    }
                    break;
                }
            }
            const AacSpectrumRun run = aacSpectrumRuns[static_cast<size_t>(book)][pattern];
            ASSERT_EQ(aacSpectrumRunCount(run), count) << pattern;
            ASSERT_EQ(aacSpectrumRunLength(run), count == 0 ? 0 : used) << pattern;
        }
    }
}

// A block written field by field: the syntax's recurring parts as helpers, each call commented
// with the field it writes.
struct Block {
    BitStreamWriter w;

    void put(quint32 value, int bits) { w.put(value, bits); }
    // The fields written from ints: their low bits.
    void put(int value, int bits) { w.put(static_cast<quint32>(value), bits); }
    // n zero bits, any number of them.
    void zeros(int n)
    {
        for (; n > 0; n -= 32) put(0, std::min(n, 32));
    }
    int bit() const { return static_cast<int>(w.bitsWritten()); }
    void align()
    {
        while (bit() % 8 != 0) put(0, 1);
    }
    void end()
    {
        put(idEnd, 3);  // id_syn_ele END
        align();        // byte_alignment()
    }
    std::vector<quint8> bytes() const { return w.bytes(); }

    // ics_info() without prediction.
    void icsInfo(quint32 window_sequence, int max_sfb, quint32 scale_factor_grouping = 0)
    {
        put(0, 1);                // ics_reserved_bit
        put(window_sequence, 2);  // window_sequence
        put(1, 1);                // window_shape
        if (window_sequence == eightShort) {
            put(static_cast<quint32>(max_sfb), 4);  // max_sfb
            put(scale_factor_grouping, 7);          // scale_factor_grouping
        } else {
            put(static_cast<quint32>(max_sfb), 6);  // max_sfb
            put(0, 1);                              // predictor_data_present
        }
    }
    // A section of one codebook (sect_cb, sect_len) in a long window.
    void section(quint32 sect_cb, int sect_len, bool eightShortWindows = false)
    {
        put(sect_cb, 4);  // sect_cb
        const int bits = eightShortWindows ? 3 : 5;
        const int escape = (1 << bits) - 1;
        for (; sect_len >= escape; sect_len -= escape) put(static_cast<quint32>(escape), bits);  // sect_len_incr
        put(static_cast<quint32>(sect_len), bits);                                               // sect_len_incr
    }
    void hcodSf(int difference)
    {
        const auto i = static_cast<size_t>(difference + 60);
        put(aacScaleFactorCodes[i], aacScaleFactorLengths[i]);  // hcod_sf
    }
    void noTools()
    {
        put(0, 1);  // pulse_data_present
        put(0, 1);  // tns_data_present
        put(0, 1);  // gain_control_data_present
    }
    // A spectrum codeword for `values`, with its sign bits (`signs`, the first value's first).
    void codeword(int book, const std::vector<int>& values, quint32 signs = 0)
    {
        const Codeword c = spectrumCodeword(book, indexOf(book, values));
        put(c.code, c.length);  // hcod
        if (aacSpectrumCodebooks[static_cast<size_t>(book)].unsignedValues) {
            int n = 0;
            for (int v : values) n += v != 0 ? 1 : 0;
            if (n != 0) put(signs, n);  // sign_bits
        }
    }
    // An individual_channel_stream() with its own ics_info() and no bands: silence.
    void silentStream()
    {
        put(100, 8);  // global_gain
        icsInfo(onlyLong, 0);
        noTools();
    }
};

// `bytes` walked from a buffer of exactly their size.
AacBlockWalk walkBytes(const std::vector<quint8>& bytes, const AacBlockConfig& config = lc)
{
    std::unique_ptr<quint8[]> exact(new quint8[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    AacBlockWalk walk;
    walkAacBlock(exact.get(), static_cast<int>(bytes.size()), config, walk);
    return walk;
}

void expectWhole(const Block& b, const AacBlockWalk& walk)
{
    EXPECT_TRUE(walk.whole()) << aacDamageText(walk.damage) << " in element " << walk.damagedElement << " at bit "
                              << walk.damageBit;
    EXPECT_EQ(walk.endBit, b.bit());
}

TEST(AacSyntax, SilentChannelElementsOfA51Block)
{
    Block b;
    b.put(idSce, 3);  // id_syn_ele SCE
    b.put(0, 4);      // element_instance_tag
    b.silentStream();
    const int cpe1 = b.bit();
    b.put(idCpe, 3);  // id_syn_ele CPE
    b.put(0, 4);      // element_instance_tag
    b.put(0, 1);      // common_window
    b.silentStream();
    const int second1 = b.bit();
    b.silentStream();
    const int cpe2 = b.bit();
    b.put(idCpe, 3);  // id_syn_ele CPE
    b.put(1, 4);      // element_instance_tag
    b.put(1, 1);      // common_window
    b.icsInfo(onlyLong, 0);
    b.put(2, 2);    // ms_mask_present: all bands
    b.put(100, 8);  // global_gain
    b.noTools();
    const int second2 = b.bit();
    b.put(100, 8);  // global_gain
    b.noTools();
    const int lfe = b.bit();
    b.put(idLfe, 3);  // id_syn_ele LFE
    b.put(0, 4);      // element_instance_tag
    b.silentStream();
    const int end = b.bit();
    b.end();

    const AacBlockWalk walk = walkBytes(b.bytes());
    expectWhole(b, walk);
    EXPECT_EQ(walk.elements, 4);
    EXPECT_EQ(walk.channels, 6);
    EXPECT_EQ(walk.tools, aacToolMidSide);
    // Each channel element from its element_instance_tag, a CPE's second channel stream from its
    // global_gain: all shorter than 192 and 128 bits, so padded.
    const std::vector<AacCrcRegion> regions = {{3, cpe1 - 3, 192},
                                               {cpe1 + 3, cpe2 - cpe1 - 3, 192},
                                               {second1, cpe2 - second1, 128},
                                               {cpe2 + 3, lfe - cpe2 - 3, 192},
                                               {second2, lfe - second2, 128},
                                               {lfe + 3, end - lfe - 3, 192}};
    EXPECT_EQ(walk.crcRegions, regions);
}

// A long window at 44.1 kHz with three bands of four lines: a signed quadruple codebook, an
// unsigned pair codebook with its sign bits and the escape codebook with an escape sequence.
struct Marks {
    int sections = 0, scaleFactors = 0, spectral = 0, spectralEnd = 0;
};
Block spectralBlock(Marks* marks = nullptr)
{
    Marks m;
    Block b;
    b.put(idSce, 3);  // id_syn_ele SCE
    b.put(0, 4);      // element_instance_tag
    b.put(100, 8);    // global_gain
    b.icsInfo(onlyLong, 4);
    m.sections = b.bit();
    b.section(1, 1);   // band 0: codebook 1
    b.section(7, 1);   // band 1: codebook 7
    b.section(11, 1);  // band 2: codebook 11
    b.section(0, 1);   // band 3: ZERO_HCB
    m.scaleFactors = b.bit();
    b.hcodSf(0);   // band 0
    b.hcodSf(5);   // band 1
    b.hcodSf(-3);  // band 2
    b.noTools();
    m.spectral = b.bit();
    b.codeword(1, {1, 0, -1, 0});  // band 0: one quadruple
    b.codeword(7, {3, 0}, 0b1);    // band 1: two pairs
    b.codeword(7, {1, 7}, 0b01);
    b.codeword(11, {16, 2}, 0b10);  // band 2: two pairs, the first value escaped
    b.put(0b110, 3);                // escape_prefix: two ones and the zero
    b.put(0b010011, 6);             // escape_word: 64 + 19
    b.codeword(11, {0, 15}, 0b1);
    m.spectralEnd = b.bit();
    if (marks) *marks = m;
    return b;
}

Block endedSpectralBlock(Marks* marks = nullptr)
{
    Block b = spectralBlock(marks);
    b.end();
    return b;
}

TEST(AacSyntax, SpectralDataOfSignedUnsignedAndEscapeCodebooks)
{
    Marks m;
    const Block b = endedSpectralBlock(&m);
    const AacBlockWalk walk = walkBytes(b.bytes());
    expectWhole(b, walk);
    EXPECT_EQ(walk.tools, aacToolEscapes);
    EXPECT_EQ(walk.sectionData.start, m.sections);
    EXPECT_EQ(walk.sectionData.end, m.scaleFactors);
    EXPECT_EQ(walk.scaleFactorData.start, m.scaleFactors);
    EXPECT_EQ(walk.scaleFactorData.end, m.spectral - 3);
    EXPECT_EQ(walk.spectralData.start, m.spectral);
    EXPECT_EQ(walk.spectralData.end, m.spectralEnd);
}

TEST(AacSyntax, ShortWindowsInGroupsWithTns)
{
    Block b;
    b.put(idSce, 3);  // id_syn_ele SCE
    b.put(0, 4);      // element_instance_tag
    b.put(90, 8);     // global_gain
    // Windows 0-2, 3, 4-6, 7: four groups.
    b.icsInfo(eightShort, 2, 0b1100110);
    b.section(2, 2, true);  // group 0: bands 0 and 1, codebook 2
    b.section(0, 2, true);  // group 1: nothing
    b.section(5, 1, true);  // group 2: band 0, codebook 5
    b.section(0, 1, true);
    b.section(9, 2, true);  // group 3: bands 0 and 1, codebook 9
    b.hcodSf(1);            // group 0
    b.hcodSf(1);
    b.hcodSf(-1);  // group 2
    b.hcodSf(0);   // group 3
    b.hcodSf(2);
    b.put(0, 1);  // pulse_data_present
    b.put(1, 1);  // tns_data_present
    for (int w = 0; w < 8; ++w) {
        b.put(w == 3 ? 1 : 0, 1);  // n_filt
        if (w != 3) continue;
        b.put(1, 1);       // coef_res
        b.put(6, 4);       // length
        b.put(7, 3);       // order: the most of a short window
        b.put(1, 1);       // direction
        b.put(1, 1);       // coef_compress
        b.put(0x15B, 21);  // coef: 7 of 3 bits
    }
    b.put(0, 1);  // gain_control_data_present
    const int spectral = b.bit();
    // Group 0: 3 windows of 8 lines, six quadruples; group 2: 3 windows of 4 lines, six pairs;
    // group 3: 1 window of 8 lines, four pairs.
    for (int i = 0; i < 6; ++i) b.codeword(2, {i % 2, 0, -(i % 3 == 0), 0});
    for (int i = 0; i < 6; ++i) b.codeword(5, {i - 3, 4 - i});
    for (int i = 0; i < 4; ++i) b.codeword(9, {i, 12}, 0b11 >> (i == 0));
    b.end();
    const AacBlockWalk walk = walkBytes(b.bytes());
    expectWhole(b, walk);
    EXPECT_EQ(walk.tools, aacToolShortWindows | aacToolTns);
    EXPECT_EQ(walk.spectralData.start, spectral);
}

TEST(AacSyntax, PulseAndLongTnsData)
{
    Block b;
    b.put(idSce, 3);  // id_syn_ele SCE
    b.put(0, 4);      // element_instance_tag
    b.put(100, 8);    // global_gain
    b.icsInfo(onlyLong, 1);
    b.section(4, 1);  // band 0: codebook 4
    b.hcodSf(0);
    b.put(1, 1);       // pulse_data_present
    b.put(1, 2);       // number_pulse: two pulses
    b.put(0, 6);       // pulse_start_sfb
    b.put(1, 5);       // pulse_offset
    b.put(3, 4);       // pulse_amp
    b.put(2, 5);       // pulse_offset
    b.put(1, 4);       // pulse_amp
    b.put(1, 1);       // tns_data_present
    b.put(2, 2);       // n_filt
    b.put(0, 1);       // coef_res
    b.put(40, 6);      // length
    b.put(12, 5);      // order: the most of LC
    b.put(0, 1);       // direction
    b.put(0, 1);       // coef_compress
    b.put(0xABC, 12);  // coef: 12 of 3 bits
    b.put(0xDEF, 24);
    b.put(9, 6);  // length
    b.put(0, 5);  // order: no filter
    b.put(0, 1);  // gain_control_data_present
    const int spectral = b.bit();
    b.codeword(4, {2, 0, 1, 1}, 0b101);  // band 0
    b.end();
    const AacBlockWalk walk = walkBytes(b.bytes());
    expectWhole(b, walk);
    EXPECT_EQ(walk.tools, aacToolPulse | aacToolTns);
    EXPECT_EQ(walk.spectralData.start, spectral);
}

TEST(AacSyntax, PredictionOfMainAndLtp)
{
    Block main;
    main.put(idSce, 3);                                       // id_syn_ele SCE
    main.put(0, 4);                                           // element_instance_tag
    main.put(100, 8);                                         // global_gain
    main.put(0, 1);                                           // ics_reserved_bit
    main.put(onlyLong, 2);                                    // window_sequence
    main.put(0, 1);                                           // window_shape
    main.put(45, 6);                                          // max_sfb: more than PRED_SFB_MAX, 40 at 44.1 kHz
    main.put(1, 1);                                           // predictor_data_present
    main.put(1, 1);                                           // predictor_reset
    main.put(30, 5);                                          // predictor_reset_group_number
    for (int sfb = 0; sfb < 40; ++sfb) main.put(sfb % 2, 1);  // prediction_used
    main.section(0, 45);
    main.noTools();
    const int mainSpectral = main.bit();
    main.end();
    const AacBlockWalk mainWalk = walkBytes(main.bytes(), mainProfile);
    expectWhole(main, mainWalk);
    EXPECT_EQ(mainWalk.tools, aacToolPrediction);
    EXPECT_EQ(mainWalk.spectralData.start, mainSpectral);

    // A CPE with a common window carries the LTP data of both channels in its ics_info().
    Block l;
    l.put(idCpe, 3);     // id_syn_ele CPE
    l.put(0, 4);         // element_instance_tag
    l.put(1, 1);         // common_window
    l.put(0, 1);         // ics_reserved_bit
    l.put(onlyLong, 2);  // window_sequence
    l.put(0, 1);         // window_shape
    l.put(2, 6);         // max_sfb
    l.put(1, 1);         // predictor_data_present
    for (int channel = 0; channel < 2; ++channel) {
        l.put(1, 1);            // ltp_data_present
        l.put(1000, 11);        // ltp_lag
        l.put(3, 3);            // ltp_coef
        l.put(channel + 1, 2);  // ltp_long_used
    }
    l.put(0, 2);  // ms_mask_present
    const int ltpStream = l.bit();
    for (int channel = 0; channel < 2; ++channel) {
        l.put(100, 8);  // global_gain
        l.section(0, 2);
        l.noTools();
    }
    l.end();
    const AacBlockWalk ltpWalk = walkBytes(l.bytes(), ltp);
    expectWhole(l, ltpWalk);
    EXPECT_EQ(ltpWalk.tools, aacToolLtp);
    EXPECT_EQ(ltpWalk.sectionData.start, ltpStream + 8);
}

TEST(AacSyntax, GainControlOfSsrByWindowSequence)
{
    // The bits of aloccode in the first and the other windows, and the windows.
    const struct {
        quint32 window_sequence;
        int windows, firstBits, otherBits;
    } rows[] = {{onlyLong, 1, 5, 5}, {longStart, 2, 4, 2}, {eightShort, 8, 2, 2}, {longStop, 2, 4, 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.window_sequence);
        Block b;
        b.put(idSce, 3);  // id_syn_ele SCE
        b.put(0, 4);      // element_instance_tag
        b.put(100, 8);    // global_gain
        b.icsInfo(row.window_sequence, 0);
        b.put(0, 1);  // pulse_data_present
        b.put(0, 1);  // tns_data_present
        b.put(1, 1);  // gain_control_data_present
        b.put(3, 2);  // max_band
        for (int bd = 1; bd <= 3; ++bd) {
            for (int wd = 0; wd < row.windows; ++wd) {
                b.put(static_cast<quint32>(wd % 3 + 1), 3);  // adjust_num
                for (int ad = 0; ad < wd % 3 + 1; ++ad) {
                    b.put(9, 4);                                        // alevcode
                    b.put(1, wd == 0 ? row.firstBits : row.otherBits);  // aloccode
                }
            }
        }
        const int spectral = b.bit();
        b.end();
        const AacBlockWalk walk = walkBytes(b.bytes(), ssr);
        expectWhole(b, walk);
        EXPECT_EQ(walk.spectralData.start, spectral);
    }
}

TEST(AacSyntax, CouplingChannelElementWithItsGainLists)
{
    Block b;
    b.put(idCce, 3);  // id_syn_ele CCE
    b.put(0, 4);      // element_instance_tag
    b.put(0, 1);      // ind_sw_cce_flag
    b.put(2, 3);      // num_coupled_elements: three targets
    b.put(1, 1);      // cc_target_is_cpe
    b.put(0, 4);      // cc_target_tag_select
    b.put(1, 1);      // cc_l
    b.put(1, 1);      // cc_r: both channels, a list each
    b.put(0, 1);      // cc_target_is_cpe
    b.put(1, 4);      // cc_target_tag_select
    b.put(1, 1);      // cc_target_is_cpe
    b.put(2, 4);      // cc_target_tag_select
    b.put(0, 1);      // cc_l
    b.put(1, 1);      // cc_r: one channel, one list
    b.put(0, 1);      // cc_domain
    b.put(0, 1);      // gain_element_sign
    b.put(1, 2);      // gain_element_scale
    b.put(100, 8);    // global_gain
    b.icsInfo(onlyLong, 3);
    b.section(6, 1);  // band 0
    b.section(0, 1);  // band 1
    b.section(6, 1);  // band 2
    b.hcodSf(0);
    b.hcodSf(1);
    b.noTools();
    const int spectral = b.bit();
    b.codeword(6, {1, -1});  // band 0
    b.codeword(6, {0, 0});
    b.codeword(6, {-4, 4});  // band 2
    b.codeword(6, {2, 3});
    const int gains = b.bit();
    b.put(1, 1);   // common_gain_element_present: the second list
    b.hcodSf(-2);  // common_gain_element
    b.put(0, 1);   // common_gain_element_present: the third list
    b.hcodSf(1);   // dpcm_gain_element of band 0
    b.hcodSf(-1);  // dpcm_gain_element of band 2
    b.put(1, 1);   // common_gain_element_present: the fourth list
    b.hcodSf(0);   // common_gain_element
    const int end = b.bit();
    b.end();
    const AacBlockWalk walk = walkBytes(b.bytes());
    expectWhole(b, walk);
    EXPECT_EQ(walk.channels, 0);
    EXPECT_EQ(walk.tools, aacToolCoupling);
    EXPECT_EQ(walk.spectralData.start, spectral);
    EXPECT_EQ(walk.spectralData.end, gains);
    ASSERT_LT(end - 3, 192);
    EXPECT_EQ(walk.crcRegions, std::vector<AacCrcRegion>({{3, end - 3, 192}}));
}

// A silent SCE, a byte-aligned DSE of three bytes and a FIL with a payload of `bytes` bytes of
// the extension type; `dse` and `fil` are where those two start.
Block payloadBlock(quint32 extension_type, int bytes, int& dse, int& fil)
{
    Block b;
    b.put(idSce, 3);  // id_syn_ele SCE
    b.put(0, 4);      // element_instance_tag
    b.silentStream();
    dse = b.bit();
    b.put(idDse, 3);      // id_syn_ele DSE
    b.put(2, 4);          // element_instance_tag
    b.put(1, 1);          // data_byte_align_flag
    b.put(3, 8);          // count
    b.align();            // byte_alignment()
    b.put(0x414243, 24);  // data_stream_byte
    fil = b.bit();
    b.put(idFil, 3);  // id_syn_ele FIL
    if (bytes < 15) {
        b.put(static_cast<quint32>(bytes), 4);  // count
    } else {
        b.put(15, 4);                                // count
        b.put(static_cast<quint32>(bytes - 14), 8);  // esc_count
    }
    b.put(extension_type, 4);                                      // extension_type
    for (int i = 0; i < 8 * bytes - 4; ++i) b.put(i % 3 == 0, 1);  // the payload's other bits
    b.end();
    return b;
}

TEST(AacSyntax, DataStreamAndFillElements)
{
    const struct {
        const char* name;
        quint32 extension_type;
        int bytes;  // of the payload
        bool sbr;
    } rows[] = {{"fill", 0, 3, false},        {"dynamicRange", 11, 8, false}, {"sbr", 13, 20, true},
                {"sbrWithCrc", 14, 14, true}, {"longSbr", 13, 269, true},     {"escapedToFourteen", 1, 14, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int dse = 0, fil = 0;
        const Block b = payloadBlock(row.extension_type, row.bytes, dse, fil);
        const AacBlockWalk walk = walkBytes(b.bytes());
        expectWhole(b, walk);
        EXPECT_EQ(walk.elements, 3);
        EXPECT_EQ(walk.sbr, row.sbr);
        // The DSE whole, the FIL not at all.
        ASSERT_EQ(walk.crcRegions.size(), 2u);
        EXPECT_EQ(walk.crcRegions[1], (AacCrcRegion{dse + 3, fil - dse - 3, fil - dse - 3}));
    }
}

// A PCE of seven channels, with every optional field and a comment, then a silent SCE.
struct PceBlock {
    Block b;
    int alignmentStart = 0, alignmentBits = 0, end = 0;
};
PceBlock programConfigBlock()
{
    PceBlock p;
    Block& b = p.b;
    b.put(idPce, 3);  // id_syn_ele PCE
    b.put(5, 4);      // element_instance_tag
    b.put(1, 2);      // object_type: LC
    b.put(3, 4);      // sampling_frequency_index
    b.put(2, 4);      // num_front_channel_elements
    b.put(1, 4);      // num_side_channel_elements
    b.put(1, 4);      // num_back_channel_elements
    b.put(1, 2);      // num_lfe_channel_elements
    b.put(1, 3);      // num_assoc_data_elements
    b.put(1, 4);      // num_valid_cc_elements
    b.put(1, 1);      // mono_mixdown_present
    b.put(2, 4);      // mono_mixdown_element_number
    b.put(0, 1);      // stereo_mixdown_present
    b.put(1, 1);      // matrix_mixdown_idx_present
    b.put(3, 2);      // matrix_mixdown_idx
    b.put(1, 1);      // pseudo_surround_enable
    b.put(0, 1);      // front_element_is_cpe
    b.put(0, 4);      // front_element_tag_select
    b.put(1, 1);      // front_element_is_cpe
    b.put(0, 4);      // front_element_tag_select
    b.put(1, 1);      // side_element_is_cpe
    b.put(1, 4);      // side_element_tag_select
    b.put(0, 1);      // back_element_is_cpe
    b.put(1, 4);      // back_element_tag_select
    b.put(0, 4);      // lfe_element_tag_select
    b.put(3, 4);      // assoc_data_element_tag_select
    b.put(1, 1);      // cc_element_is_ind_sw
    b.put(2, 4);      // valid_cc_element_tag_select
    p.alignmentStart = b.bit() - 3;
    b.align();  // byte_alignment()
    p.alignmentBits = b.bit() - 3 - p.alignmentStart;
    b.put(2, 8);        // comment_field_bytes
    b.put(0x6869, 16);  // comment_field_data
    p.end = b.bit();
    b.put(idSce, 3);  // id_syn_ele SCE
    b.put(0, 4);      // element_instance_tag
    b.silentStream();
    b.end();
    return p;
}

TEST(AacSyntax, ProgramConfigElementAsRead)
{
    const PceBlock p = programConfigBlock();
    const Block& b = p.b;
    const int end = p.end;
    const std::vector<quint8> bytes = b.bytes();

    const AacBlockWalk walk = walkBytes(bytes);
    expectWhole(b, walk);
    ASSERT_TRUE(walk.hasProgramConfig);
    const AacProgramConfig& pce = walk.programConfig;
    EXPECT_EQ(pce.element_instance_tag, 5u);
    EXPECT_EQ(pce.object_type, 1u);
    EXPECT_EQ(pce.sampling_frequency_index, 3u);
    ASSERT_EQ(pce.front.size(), 2u);
    EXPECT_FALSE(pce.front[0].isCpe);
    EXPECT_TRUE(pce.front[1].isCpe);
    ASSERT_EQ(pce.side.size(), 1u);
    EXPECT_EQ(pce.side[0].tagSelect, 1u);
    ASSERT_EQ(pce.back.size(), 1u);
    EXPECT_EQ(pce.lfe, std::vector<quint32>{0});
    EXPECT_EQ(pce.channels(), 7);
    EXPECT_EQ(pce.alignmentStart, p.alignmentStart);
    EXPECT_EQ(pce.alignmentBits, p.alignmentBits);
    // Its bits, from element_instance_tag to the end of the comment.
    ASSERT_EQ(pce.bitCount, end - 3);
    BitStreamWriter copy;
    for (int i = 3; i < end; ++i) copy.put((bytes[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1, 1);
    EXPECT_EQ(pce.bits, copy.bytes());
    EXPECT_EQ(walk.crcRegions[0], (AacCrcRegion{3, end - 3, end - 3}));
}

TEST(AacSyntax, IntensityAndNoiseBands)
{
    Block b;
    b.put(idCpe, 3);  // id_syn_ele CPE
    b.put(0, 4);      // element_instance_tag
    b.put(1, 1);      // common_window
    b.icsInfo(onlyLong, 4);
    b.put(0, 2);       // ms_mask_present
    b.put(250, 8);     // global_gain
    b.section(13, 2);  // bands 0 and 1: noise
    b.section(2, 1);   // band 2
    b.section(13, 1);  // band 3: noise
    b.put(300, 9);     // dpcm_noise_nrg: the first noise energy as it stands
    b.hcodSf(-40);     // band 1: noise energy
    b.hcodSf(5);       // band 2: scale factor 255
    b.hcodSf(60);      // band 3: noise energy, no range of its own
    const int tools = b.bit();
    b.noTools();
    b.codeword(2, {0, 1, 0, -1});  // band 2
    const int second = b.bit();
    b.put(10, 8);      // global_gain
    b.section(15, 2);  // bands 0 and 1: intensity
    b.section(14, 1);  // band 2: intensity, out of phase
    b.section(0, 1);
    b.hcodSf(-60);  // intensity positions, no range of their own
    b.hcodSf(-30);
    b.hcodSf(20);
    b.noTools();
    b.end();
    const AacBlockWalk walk = walkBytes(b.bytes());
    expectWhole(b, walk);
    EXPECT_EQ(walk.tools, aacToolNoise | aacToolIntensity);
    EXPECT_EQ(walk.scaleFactorData.end, tools);
    EXPECT_EQ(walk.spectralData.end, second);
}

// Blocks with one fault each, and what the walk must make of it.
struct Damaged {
    const char* name;
    AacBlockConfig config;
    std::vector<quint8> bytes;
    AacDamage damage;
    int element;
};

// An SCE whose ics_info() is written by `info`, with no bands, then END.
std::vector<quint8> sceWithInfo(const std::function<void(Block&)>& info)
{
    Block b;
    b.put(idSce, 3);  // id_syn_ele SCE
    b.put(0, 4);      // element_instance_tag
    b.put(100, 8);    // global_gain
    info(b);
    b.noTools();
    b.end();
    return b.bytes();
}

// An SCE of one band of codebook 1 at 44.1 kHz whose tools and spectral data `tools` writes.
std::vector<quint8> sceWithTools(const std::function<void(Block&)>& tools, int global_gain = 100, int difference = 0,
                                 quint32 window_sequence = onlyLong)
{
    Block b;
    b.put(idSce, 3);                              // id_syn_ele SCE
    b.put(0, 4);                                  // element_instance_tag
    b.put(static_cast<quint32>(global_gain), 8);  // global_gain
    b.icsInfo(window_sequence, 1, 0x7F);          // short windows in one group
    b.section(1, 1, window_sequence == eightShort);
    b.hcodSf(difference);
    tools(b);
    b.end();
    return b.bytes();
}

std::vector<Damaged> damagedBlocks()
{
    const auto noTools = [](Block& b) {
        b.noTools();
        b.codeword(1, {0, 0, 0, 0});
    };
    std::vector<Damaged> rows = {
        {"icsReservedBit", lc, sceWithInfo([](Block& b) {
             b.put(1, 1); /* ics_reserved_bit */
             b.put(0, 10);
         }),
         AacDamage::IcsInfo, 0},
        {"maxSfbAboveTheLongBands", lc, sceWithInfo([](Block& b) { b.icsInfo(onlyLong, 50); }), AacDamage::IcsInfo, 0},
        {"maxSfbAboveTheShortBands", lc, sceWithInfo([](Block& b) { b.icsInfo(eightShort, 15); }), AacDamage::IcsInfo,
         0},
        {"predictionInLc", lc, sceWithInfo([](Block& b) {
             b.put(0, 4);  // ics_reserved_bit, window_sequence, window_shape
             b.put(0, 6);  // max_sfb
             b.put(1, 1);  // predictor_data_present
         }),
         AacDamage::IcsInfo, 0},
        {"predictorResetGroupZero", mainProfile, sceWithInfo([](Block& b) {
             b.put(0, 4);  // ics_reserved_bit, window_sequence, window_shape
             b.put(0, 6);  // max_sfb
             b.put(1, 1);  // predictor_data_present
             b.put(1, 1);  // predictor_reset
             b.put(0, 5);  // predictor_reset_group_number
         }),
         AacDamage::IcsInfo, 0},
        {"reservedSamplingFrequencyIndex",
         {2, 13},
         sceWithInfo([](Block& b) { b.icsInfo(onlyLong, 0); }),
         AacDamage::ReservedElement,
         0},
        {"sectionPastMaxSfb", lc, sceWithInfo([](Block& b) {
             b.icsInfo(onlyLong, 3);
             b.section(1, 2);
             b.section(1, 2);
         }),
         AacDamage::SectionData, 0},
        {"reservedCodebook", lc, sceWithInfo([](Block& b) {
             b.icsInfo(onlyLong, 3);
             b.section(12, 3);
         }),
         AacDamage::ReservedElement, 0},
        {"scaleFactorAbove255", lc, sceWithTools(noTools, 250, 6), AacDamage::ScaleFactors, 0},
        {"scaleFactorBelow0", lc, sceWithTools(noTools, 3, -4), AacDamage::ScaleFactors, 0},
        {"pulseInShortWindows", lc,
         sceWithTools(
             [](Block& b) {
                 b.put(1, 1); /* pulse_data_present */
                 b.put(0, 30);
             },
             100, 0, eightShort),
         AacDamage::PulseData, 0},
        {"pulseStartPastTheBands", lc, sceWithTools([](Block& b) {
             b.put(1, 1);   // pulse_data_present
             b.put(0, 2);   // number_pulse
             b.put(49, 6);  // pulse_start_sfb
             b.put(0, 9);   // pulse_offset, pulse_amp
             b.put(0, 2);   // tns_data_present, gain_control_data_present
         }),
         AacDamage::PulseData, 0},
        {"pulsePastTheSpectrum", lc, sceWithTools([](Block& b) {
             b.put(1, 1);   // pulse_data_present
             b.put(3, 2);   // number_pulse
             b.put(48, 6);  // pulse_start_sfb: line 928
             for (quint32 pulse_offset : {31u, 31u, 31u, 3u})
                 b.put(pulse_offset << 4, 9);  // pulse_offset, pulse_amp: to line 1024
             b.put(0, 2);                      // tns_data_present, gain_control_data_present
         }),
         AacDamage::PulseData, 0},
        {"tnsOrder13InLc", lc, sceWithTools([](Block& b) {
             b.put(0, 1);   // pulse_data_present
             b.put(1, 1);   // tns_data_present
             b.put(1, 2);   // n_filt
             b.put(0, 1);   // coef_res
             b.put(20, 6);  // length
             b.put(13, 5);  // order
             b.put(0, 2);   // direction, coef_compress
             b.zeros(39);   // coef
             b.put(0, 1);   // gain_control_data_present
         }),
         AacDamage::TnsData, 0},
        {"tnsOrder21InMain", mainProfile, sceWithTools([](Block& b) {
             b.put(0, 1);   // pulse_data_present
             b.put(1, 1);   // tns_data_present
             b.put(1, 2);   // n_filt
             b.put(0, 1);   // coef_res
             b.put(20, 6);  // length
             b.put(21, 5);  // order
             b.put(0, 2);   // direction, coef_compress
             b.zeros(63);   // coef
             b.put(0, 1);   // gain_control_data_present
         }),
         AacDamage::TnsData, 0},
        {"gainControlInLc", lc, sceWithTools([](Block& b) {
             b.put(0, 2);  // pulse_data_present, tns_data_present
             b.put(1, 1);  // gain_control_data_present
             b.put(0, 2);  // max_band
         }),
         AacDamage::GainControl, 0},
        {"escapeOfNineOnes", lc,
         [] {
             Block b;
             b.put(idSce, 3);  // id_syn_ele SCE
             b.put(0, 4);      // element_instance_tag
             b.put(100, 8);    // global_gain
             b.icsInfo(onlyLong, 1);
             b.section(11, 1);
             b.hcodSf(0);
             b.noTools();
             b.codeword(11, {16, 0}, 0);
             b.put(0x3FE, 10);  // escape_prefix: nine ones and a zero
             b.put(0, 13);      // escape_word
             b.codeword(11, {0, 0});
             b.end();
             return b.bytes();
         }(),
         AacDamage::SpectralData, 0},
    };
    // Elements whose syntax runs past the block.
    Block ms;
    ms.put(idCpe, 3);  // id_syn_ele CPE
    ms.put(0, 4);      // element_instance_tag
    ms.put(1, 1);      // common_window
    ms.icsInfo(onlyLong, 0);
    ms.put(3, 2);  // ms_mask_present: reserved
    ms.put(0, 30);
    ms.end();
    rows.push_back({"reservedMsMask", lc, ms.bytes(), AacDamage::ReservedElement, 0});
    Block fil;
    fil.put(idSce, 3);  // id_syn_ele SCE
    fil.put(0, 4);      // element_instance_tag
    fil.silentStream();
    fil.put(idFil, 3);  // id_syn_ele FIL
    fil.put(15, 4);     // count
    fil.put(200, 8);    // esc_count: 214 bytes in a block of a few
    fil.put(0, 12);
    fil.end();
    rows.push_back({"fillPastTheBlock", lc, fil.bytes(), AacDamage::FillData, 1});
    Block dse;
    dse.put(idDse, 3);  // id_syn_ele DSE
    dse.put(0, 4);      // element_instance_tag
    dse.put(0, 1);      // data_byte_align_flag
    dse.put(10, 8);     // count
    dse.put(0, 8);      // data_stream_byte: one of ten
    dse.end();
    rows.push_back({"dataStreamPastTheBlock", lc, dse.bytes(), AacDamage::FillData, 0});
    std::vector<quint8> cut = endedSpectralBlock().bytes();
    cut.resize(cut.size() - 3);
    rows.push_back({"cutShort", lc, cut, AacDamage::Overrun, 0});
    return rows;
}

TEST(AacSyntax, DamagedBlocks)
{
    for (const Damaged& row : damagedBlocks()) {
        SCOPED_TRACE(row.name);
        const AacBlockWalk walk = walkBytes(row.bytes, row.config);
        EXPECT_EQ(walk.damage, row.damage) << aacDamageText(walk.damage);
        EXPECT_EQ(walk.damagedElement, row.element);
        EXPECT_LE(walk.damageBit, static_cast<int>(row.bytes.size()) * 8);
        EXPECT_STRNE(aacDamageText(walk.damage), aacDamageText(AacDamage::None));
    }
}

// The rows' near misses are whole: the largest values the syntax allows.
TEST(AacSyntax, LimitsThatHold)
{
    const auto limits = [](const std::function<void(Block&)>& tools, int global_gain, int difference) {
        return walkBytes(sceWithTools(tools, global_gain, difference));
    };
    const auto plain = [](Block& b) {
        b.noTools();
        b.codeword(1, {0, 0, 0, 0});
    };
    EXPECT_TRUE(limits(plain, 250, 5).whole());
    EXPECT_TRUE(limits(plain, 4, -4).whole());
    // Pulses up to the last line.
    EXPECT_TRUE(limits(
                    [](Block& b) {
                        b.put(1, 1);   // pulse_data_present
                        b.put(3, 2);   // number_pulse
                        b.put(48, 6);  // pulse_start_sfb: line 928
                        for (quint32 pulse_offset : {31u, 31u, 31u, 2u}) b.put(pulse_offset << 4, 9);  // to line 1023
                        b.put(0, 2);  // tns_data_present, gain_control_data_present
                        b.codeword(1, {0, 0, 0, 0});
                    },
                    100, 0)
                    .whole());
    EXPECT_TRUE(walkBytes(sceWithInfo([](Block& b) {
                    b.icsInfo(onlyLong, 49);
                    b.section(0, 49);
                })).whole());
}

// Cut short at every byte, a whole block is damaged, and it and the damaged ones are read only
// within their bytes.
TEST(AacSyntax, BlocksCutShortReadNothingPastTheirBytes)
{
    int dse = 0, fil = 0;
    const std::vector<std::vector<quint8>> whole = {endedSpectralBlock().bytes(), programConfigBlock().b.bytes(),
                                                    payloadBlock(13, 40, dse, fil).bytes()};
    for (const std::vector<quint8>& block : whole) {
        for (size_t size = 0; size < block.size(); ++size) {
            SCOPED_TRACE(size);
            EXPECT_FALSE(walkBytes({block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size)}).whole());
        }
    }
    for (const Damaged& row : damagedBlocks()) {
        for (size_t size = 0; size < row.bytes.size(); ++size) {
            walkBytes({row.bytes.begin(), row.bytes.begin() + static_cast<std::ptrdiff_t>(size)}, row.config);
        }
    }
}

}  // namespace
