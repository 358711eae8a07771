// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/aacsyntax.h"

#include "formats/aacbands.h"
#include "formats/aacbitreader.h"
#include "formats/aaccodebooks.h"

#include <algorithm>

// The walk reads every field of the block in the order of ISO/IEC 14496-3 4.4.2 (the syntax of
// ISO/IEC 13818-7 for the object types 1 to 4), keeping only what later fields depend on: the
// window grouping and bands of each channel stream and its sections. The scale factors and the
// spectral data, read for every band of every frame, have loops of their own that keep the reader
// in registers.

namespace {

// The MPEG-4 audio object types of the ADTS profiles.
constexpr int aotMain = 1;
constexpr int aotSsr = 3;
constexpr int aotLtp = 4;

// window_sequence.
constexpr quint32 onlyLongSequence = 0;
constexpr quint32 longStartSequence = 1;
constexpr quint32 eightShortSequence = 2;
constexpr quint32 longStopSequence = 3;

// The codebooks a section may name besides the spectrum codebooks 1 to 11.
constexpr quint32 zeroHcb = 0;
constexpr quint32 reservedHcb = 12;
constexpr quint32 noiseHcb = 13;
constexpr quint32 intensityHcb2 = 14;
constexpr quint32 intensityHcb = 15;

// extension_type of a fill element's extension_payload().
constexpr quint32 extSbrData = 13;
constexpr quint32 extSbrDataCrc = 14;

// The stretches of a channel element the ADTS CRC covers.
constexpr int crcChannelElementBits = 192;
constexpr int crcSecondChannelBits = 128;

constexpr int maxWindows = 8;
constexpr int maxBands = 64;  // max_sfb takes 6 bits
constexpr int spectralLines = 1024;

// hcod_sf: the entry of the codeword at the reader, 0 for none; moves past it. The reader must
// hold its longest codeword: after a refill, two of them.
inline AacScaleFactorEntry readHcodSf(AacBitReader& r)
{
    const AacScaleFactorEntry entry = aacHuffmanEntry(aacScaleFactorTable, r.window());
    r.consume(aacScaleFactorLength(entry));
    return entry;
}
inline int differenceOf(AacScaleFactorEntry entry)
{
    return aacScaleFactorIndex(entry) - 60;
}

// The hot loop: `codewords` codewords of a spectrum codebook. One lookup in the codebook's run
// table passes as many whole codewords as the next bits hold, sign bits included; the codeword
// table takes the rest, one at a time: the long ones, the escapes, the last of a section. The
// reader works on a copy, kept in registers. False for damage, with the reader where it was
// found.
bool readSpectralCodewords(AacBitReader& reader, quint32 codebook, int codewords, bool& escaped)
{
    // A refill leaves at least 56 bits. A run takes at most aacSpectrumRunBits (13) of them; a
    // codeword with its sign bits at most 16 + 4, and it refills the reader after itself: four
    // steps fit one refill.
    static_assert(4 * aacSpectrumRunBits <= 56, "four runs fit one refill");
    //
    // escape_sequence() of a value 16 of codebook 11: N ones, a zero and an escape_word of N + 4
    // bits; beyond N = 8 the value would exceed 13 bits. With a ninth one, 21 bits tell.
    constexpr int escapeBits = 21;
    constexpr int escapePrefixLimit = 8;
    const AacSpectrumRun* runs = aacSpectrumRuns[codebook];
    const AacHuffmanTable<AacSpectrumEntry>& table = aacSpectrumTables[codebook];
    AacBitReader r = reader;
    int remaining = codewords;
    const auto step = [&]() {
        const AacSpectrumRun run = runs[r.window() >> (64 - aacSpectrumRunBits)];
        const int count = aacSpectrumRunCount(run);
        if (static_cast<unsigned>(count - 1) < static_cast<unsigned>(remaining)) {
            r.consume(aacSpectrumRunLength(run));
            remaining -= count;
            return true;
        }
        const AacSpectrumEntry entry = aacHuffmanEntry(table, r.window());
        if (entry == 0) return false;
        r.consume(aacSpectrumBits(entry));
        --remaining;
        int escapes = aacSpectrumEscapes(entry);
        if (escapes == 0) {
            r.refill();
            return true;
        }
        escaped = true;
        for (; escapes != 0; escapes &= escapes - 1) {
            r.ensure(escapeBits);
            const quint64 zeros = ~r.window();
            const int escape_prefix = zeros == 0 ? 64 : __builtin_clzll(zeros);
            if (escape_prefix > escapePrefixLimit) return false;
            r.consume(2 * escape_prefix + 5);  // the ones, the zero, escape_word
        }
        r.refill();
        return true;
    };
    bool whole = true;
    while (remaining > 0) {
        r.refill();
        if (!step() || (remaining > 0 && !step()) || (remaining > 0 && !step()) || (remaining > 0 && !step())) {
            whole = false;
            break;
        }
    }
    reader = r;
    return whole;
}

// ics_info() as read, with the window groups and bands it gives.
struct IcsInfo {
    quint32 window_sequence = onlyLongSequence;
    int max_sfb = 0;
    int num_windows = 1;
    int num_window_groups = 1;
    std::array<int, maxWindows> window_group_length{};
    AacBands bands{};
};

// A section with a spectrum codebook, as its spectral data reads it: sect_cb and the count of its
// codewords over its bands in every window of the group.
struct SpectralSection {
    quint8 codebook;
    quint16 codewords;
};

// What the scale factor data codes for a band, by its codebook.
enum class BandKind : quint8 { Zero, ScaleFactor, Intensity, Noise };
constexpr std::array<BandKind, 16> bandKinds = {
    BandKind::Zero,        BandKind::ScaleFactor, BandKind::ScaleFactor, BandKind::ScaleFactor,
    BandKind::ScaleFactor, BandKind::ScaleFactor, BandKind::ScaleFactor, BandKind::ScaleFactor,
    BandKind::ScaleFactor, BandKind::ScaleFactor, BandKind::ScaleFactor, BandKind::ScaleFactor,
    BandKind::Zero,        BandKind::Noise,       BandKind::Intensity,   BandKind::Intensity};

// Bands of one kind in a row, over the sections and window groups.
struct BandRun {
    BandKind kind;
    quint16 bands;
};

// What a channel stream's later fields depend on: its ics_info(), the runs of its bands by kind
// and its sections with spectral data, all window groups' in turn, as the scale factors and
// spectral data take them. The section data sets them before anything reads them: they are left
// uninitialised.
struct ChannelStream {
    IcsInfo info;
    std::array<BandRun, maxWindows * maxBands> bandRuns;
    int bandRunCount = 0;
    std::array<SpectralSection, maxWindows * maxBands> sections;
    int sectionCount = 0;
};

class BlockWalk {
public:
    BlockWalk(const quint8* blockData, int blockBytes, const AacBlockConfig& blockConfig, AacBlockWalk& result)
        : bits(blockData, blockBytes),
          data(blockData),
          bytes(std::max(blockBytes, 0)),
          config(blockConfig),
          walk(result)
    {
    }

    void rawDataBlock();

private:
    bool singleChannelElement();
    bool channelPairElement();
    bool couplingChannelElement();
    bool dataStreamElement();
    bool programConfigElement(int start);
    bool fillElement();

    bool icsInfo(IcsInfo& info, bool common_window);
    void ltpData(const IcsInfo& info);
    bool individualChannelStream(ChannelStream& stream, bool common_window);
    bool sectionData(ChannelStream& stream);
    bool scaleFactorData(const ChannelStream& stream, int global_gain);
    bool hcodSf();
    bool pulseData(const IcsInfo& info);
    bool tnsData(const IcsInfo& info);
    void gainControlData(const IcsInfo& info);
    bool spectralData(const ChannelStream& stream);

    void addCrcRegions(AacElementId id, int start);
    void copyProgramConfigBits(int start);
    // Notes the damage found at `bit` (where the reader stands when -1) and returns false; a
    // walk that ran past the block's bytes is an overrun whatever it found there.
    bool damaged(AacDamage damage, int bit = -1);

    AacBitReader bits;
    const quint8* data;
    int bytes;
    const AacBlockConfig& config;
    AacBlockWalk& walk;
    AacBands longBands{};
    AacBands shortBands{};
    ChannelStream first;
    ChannelStream second;
    int secondChannelStart = 0;
    bool firstStreamSeen = false;
};

bool BlockWalk::damaged(AacDamage damage, int bit)
{
    if (bits.pastEnd()) {
        walk.damage = AacDamage::Overrun;
        walk.damageBit = bytes * 8;
    } else {
        walk.damage = damage;
        walk.damageBit = bit >= 0 ? bit : bits.position();
    }
    return false;
}

// raw_data_block(): elements up to END, then byte_alignment().
void BlockWalk::rawDataBlock()
{
    walk.damage = AacDamage::None;
    walk.damagedElement = -1;
    walk.damageBit = 0;
    walk.endBit = 0;
    walk.elements = 0;
    walk.channels = 0;
    walk.crcRegions.clear();
    walk.tools = 0;
    walk.sbr = false;
    walk.hasProgramConfig = false;
    walk.sectionData = walk.scaleFactorData = walk.spectralData = {};
    if (config.samplingFrequencyIndex >= aacLongWindowBands.size()) {
        walk.damagedElement = 0;
        damaged(AacDamage::ReservedElement, 0);
        return;
    }
    longBands = aacLongWindowBands[config.samplingFrequencyIndex];
    shortBands = aacShortWindowBands[config.samplingFrequencyIndex];

    for (;;) {
        const int start = bits.position();
        const auto id = static_cast<AacElementId>(bits.read(3));  // id_syn_ele
        if (id == AacElementId::End) break;
        bool whole = false;
        switch (id) {
            case AacElementId::Sce:
            case AacElementId::Lfe:
                whole = singleChannelElement();
                walk.channels += 1;
                break;
            case AacElementId::Cpe:
                whole = channelPairElement();
                walk.channels += 2;
                break;
            case AacElementId::Cce:
                whole = couplingChannelElement();
                break;
            case AacElementId::Dse:
                whole = dataStreamElement();
                break;
            case AacElementId::Pce:
                whole = programConfigElement(start);
                break;
            case AacElementId::Fil:
                whole = fillElement();
                break;
            case AacElementId::End:
                break;
        }
        if (whole && bits.pastEnd()) {
            const bool payload = id == AacElementId::Fil || id == AacElementId::Dse;
            walk.damage = payload ? AacDamage::FillData : AacDamage::Overrun;
            walk.damageBit = bytes * 8;
            whole = false;
        }
        if (!whole) {
            walk.damagedElement = walk.elements;
            return;
        }
        addCrcRegions(id, start);
        ++walk.elements;
    }
    bits.alignToByte();
    if (bits.pastEnd()) {
        walk.damagedElement = walk.elements;
        damaged(AacDamage::Overrun);
        return;
    }
    walk.endBit = bits.position();
}

// The CRC covers each element from its element_instance_tag (or a fill element's count), that is
// from the bit after id_syn_ele.
void BlockWalk::addCrcRegions(AacElementId id, int start)
{
    const int from = start + 3;
    const int end = bits.position();
    switch (id) {
        case AacElementId::Sce:
        case AacElementId::Lfe:
        case AacElementId::Cce:
            walk.crcRegions.push_back({from, std::min(end - from, crcChannelElementBits), crcChannelElementBits});
            break;
        case AacElementId::Cpe:
            walk.crcRegions.push_back({from, std::min(end - from, crcChannelElementBits), crcChannelElementBits});
            walk.crcRegions.push_back(
                {secondChannelStart, std::min(end - secondChannelStart, crcSecondChannelBits), crcSecondChannelBits});
            break;
        case AacElementId::Dse:
        case AacElementId::Pce:
            walk.crcRegions.push_back({from, end - from, end - from});
            break;
        case AacElementId::Fil:
        case AacElementId::End:
            break;
    }
}

// single_channel_element() and lfe_channel_element().
bool BlockWalk::singleChannelElement()
{
    bits.skip(4);  // element_instance_tag
    return individualChannelStream(first, false);
}

// channel_pair_element().
bool BlockWalk::channelPairElement()
{
    bits.skip(4);  // element_instance_tag
    const bool common_window = bits.readBit();
    if (common_window) {
        if (!icsInfo(first.info, true)) return false;
        const int at = bits.position();
        const quint32 ms_mask_present = bits.read(2);
        if (ms_mask_present == 3) return damaged(AacDamage::ReservedElement, at);
        if (ms_mask_present != 0) walk.tools |= aacToolMidSide;
        // ms_used, per window group and band
        if (ms_mask_present == 1) bits.skip(first.info.num_window_groups * first.info.max_sfb);
        second.info = first.info;
    }
    if (!individualChannelStream(first, common_window)) return false;
    secondChannelStart = bits.position();
    return individualChannelStream(second, common_window);
}

// coupling_channel_element(): its targets, its channel stream, then a list of gains for every
// target channel but the first, coded with the scalefactor codebook.
bool BlockWalk::couplingChannelElement()
{
    walk.tools |= aacToolCoupling;
    bits.skip(4);  // element_instance_tag
    const bool ind_sw_cce_flag = bits.readBit();
    const auto num_coupled_elements = static_cast<int>(bits.read(3));
    int num_gain_element_lists = 0;
    for (int c = 0; c <= num_coupled_elements; ++c) {
        ++num_gain_element_lists;
        const bool cc_target_is_cpe = bits.readBit();
        bits.skip(4);  // cc_target_tag_select
        if (cc_target_is_cpe) {
            const bool cc_l = bits.readBit();
            const bool cc_r = bits.readBit();
            if (cc_l && cc_r) ++num_gain_element_lists;
        }
    }
    bits.skip(1);  // cc_domain
    bits.skip(1);  // gain_element_sign
    bits.skip(2);  // gain_element_scale
    if (!individualChannelStream(first, false)) return false;
    for (int c = 1; c < num_gain_element_lists; ++c) {
        const bool cge = ind_sw_cce_flag || bits.readBit();  // common_gain_element_present
        if (cge) {
            if (!hcodSf()) return false;  // common_gain_element
            continue;
        }
        // dpcm_gain_element of every band whose codebook is not ZERO_HCB
        for (int i = 0; i < first.bandRunCount; ++i) {
            const BandRun& run = first.bandRuns[static_cast<size_t>(i)];
            if (run.kind == BandKind::Zero) continue;
            for (int b = 0; b < run.bands; ++b) {
                if (!hcodSf()) return false;
            }
        }
    }
    return true;
}

// data_stream_element().
bool BlockWalk::dataStreamElement()
{
    bits.skip(4);  // element_instance_tag
    const bool data_byte_align_flag = bits.readBit();
    auto cnt = static_cast<int>(bits.read(8));              // count
    if (cnt == 255) cnt += static_cast<int>(bits.read(8));  // esc_count
    if (data_byte_align_flag) bits.alignToByte();
    bits.skip(8 * cnt);  // data_stream_byte
    return true;
}

// program_config_element(): the channel elements it lists are kept; the element's bits too.
bool BlockWalk::programConfigElement(int start)
{
    AacProgramConfig& pce = walk.programConfig;
    const int from = start + 3;
    pce.element_instance_tag = bits.read(4);
    pce.object_type = bits.read(2);
    pce.sampling_frequency_index = bits.read(4);
    const auto num_front_channel_elements = static_cast<int>(bits.read(4));
    const auto num_side_channel_elements = static_cast<int>(bits.read(4));
    const auto num_back_channel_elements = static_cast<int>(bits.read(4));
    const auto num_lfe_channel_elements = static_cast<int>(bits.read(2));
    const auto num_assoc_data_elements = static_cast<int>(bits.read(3));
    const auto num_valid_cc_elements = static_cast<int>(bits.read(4));
    if (bits.readBit()) bits.skip(4);  // mono_mixdown_present, mono_mixdown_element_number
    if (bits.readBit()) bits.skip(4);  // stereo_mixdown_present, stereo_mixdown_element_number
    if (bits.readBit()) bits.skip(3);  // matrix_mixdown_idx_present, matrix_mixdown_idx, pseudo_surround_enable
    const auto channelElements = [this](std::vector<AacProgramConfig::ChannelElement>& elements, int count) {
        elements.clear();
        for (int i = 0; i < count; ++i) {
            AacProgramConfig::ChannelElement e;
            e.isCpe = bits.readBit();    // *_element_is_cpe
            e.tagSelect = bits.read(4);  // *_element_tag_select
            elements.push_back(e);
        }
    };
    channelElements(pce.front, num_front_channel_elements);
    channelElements(pce.side, num_side_channel_elements);
    channelElements(pce.back, num_back_channel_elements);
    pce.lfe.clear();
    for (int i = 0; i < num_lfe_channel_elements; ++i) pce.lfe.push_back(bits.read(4));  // lfe_element_tag_select
    bits.skip(4 * num_assoc_data_elements);  // assoc_data_element_tag_select
    bits.skip(5 * num_valid_cc_elements);    // cc_element_is_ind_sw, valid_cc_element_tag_select
    pce.alignmentStart = bits.position() - from;
    bits.alignToByte();
    pce.alignmentBits = bits.position() - from - pce.alignmentStart;
    const auto comment_field_bytes = static_cast<int>(bits.read(8));
    bits.skip(8 * comment_field_bytes);  // comment_field_data
    // An element cut short is the block's overrun, its bits not worth keeping.
    if (bits.pastEnd()) return true;
    copyProgramConfigBits(from);
    walk.hasProgramConfig = true;
    return true;
}

void BlockWalk::copyProgramConfigBits(int from)
{
    AacProgramConfig& pce = walk.programConfig;
    pce.bitCount = bits.position() - from;
    pce.bits.assign(static_cast<size_t>((pce.bitCount + 7) / 8), 0);
    AacBitReader copy(data, bytes);
    copy.skip(from);
    for (int i = 0; i < pce.bitCount / 8; ++i) pce.bits[static_cast<size_t>(i)] = static_cast<quint8>(copy.read(8));
    const int rest = pce.bitCount % 8;
    if (rest != 0) pce.bits.back() = static_cast<quint8>(copy.read(rest) << (8 - rest));
}

// fill_element(): the payload is skipped; its extension_type tells SBR data apart.
bool BlockWalk::fillElement()
{
    auto cnt = static_cast<int>(bits.read(4));                 // count
    if (cnt == 15) cnt += static_cast<int>(bits.read(8)) - 1;  // esc_count
    if (cnt > 0) {
        const quint32 extension_type = bits.read(4);
        if (extension_type == extSbrData || extension_type == extSbrDataCrc) walk.sbr = true;
        bits.skip(8 * cnt - 4);  // the rest of extension_payload()
    }
    return true;
}

// ics_info().
bool BlockWalk::icsInfo(IcsInfo& info, bool common_window)
{
    const int start = bits.position();
    if (bits.readBit()) return damaged(AacDamage::IcsInfo, start);  // ics_reserved_bit
    info.window_sequence = bits.read(2);
    bits.skip(1);  // window_shape
    info.window_group_length[0] = 1;
    info.num_window_groups = 1;
    if (info.window_sequence == eightShortSequence) {
        walk.tools |= aacToolShortWindows;
        info.max_sfb = static_cast<int>(bits.read(4));
        const quint32 scale_factor_grouping = bits.read(7);
        // Bit 6 joins window 1 to the group of window 0, ..., bit 0 window 7 to that of window 6.
        info.num_windows = maxWindows;
        for (int w = 1; w < maxWindows; ++w) {
            if (scale_factor_grouping & (1u << (maxWindows - 1 - w))) {
                ++info.window_group_length[static_cast<size_t>(info.num_window_groups - 1)];
            } else {
                info.window_group_length[static_cast<size_t>(info.num_window_groups++)] = 1;
            }
        }
        info.bands = shortBands;
        if (info.max_sfb > info.bands.num_swb) return damaged(AacDamage::IcsInfo, start);
        return true;
    }
    info.max_sfb = static_cast<int>(bits.read(6));
    info.num_windows = 1;
    info.bands = longBands;
    if (info.max_sfb > info.bands.num_swb) return damaged(AacDamage::IcsInfo, start);
    const bool predictor_data_present = bits.readBit();
    if (!predictor_data_present) return true;
    if (config.audioObjectType == aotMain) {
        walk.tools |= aacToolPrediction;
        if (bits.readBit()) {  // predictor_reset
            // The reset groups are 1 to 30.
            const quint32 predictor_reset_group_number = bits.read(5);
            if (predictor_reset_group_number == 0 || predictor_reset_group_number == 31) {
                return damaged(AacDamage::IcsInfo, bits.position() - 5);
            }
        }
        // prediction_used
        bits.skip(std::min(info.max_sfb, aacPredSfbMax[config.samplingFrequencyIndex]));
        return true;
    }
    if (config.audioObjectType == aotLtp) {
        if (bits.readBit()) ltpData(info);                   // ltp_data_present
        if (common_window && bits.readBit()) ltpData(info);  // ltp_data_present of the second channel
        return true;
    }
    // LC and SSR have no prediction.
    return damaged(AacDamage::IcsInfo, bits.position() - 1);
}

// ltp_data() of a long window.
void BlockWalk::ltpData(const IcsInfo& info)
{
    walk.tools |= aacToolLtp;
    bits.skip(11);                                        // ltp_lag
    bits.skip(3);                                         // ltp_coef
    bits.skip(std::min(info.max_sfb, aacMaxLtpLongSfb));  // ltp_long_used
}

// individual_channel_stream().
bool BlockWalk::individualChannelStream(ChannelStream& stream, bool common_window)
{
    const auto global_gain = static_cast<int>(bits.read(8));
    if (!common_window && !icsInfo(stream.info, false)) return false;
    const bool firstStream = !firstStreamSeen;
    firstStreamSeen = true;
    const int sectionStart = bits.position();
    if (!sectionData(stream)) return false;
    const int scaleFactorStart = bits.position();
    if (!scaleFactorData(stream, global_gain)) return false;
    if (firstStream) {
        walk.sectionData = {sectionStart, scaleFactorStart};
        walk.scaleFactorData = {scaleFactorStart, bits.position()};
    }
    const bool eightShort = stream.info.window_sequence == eightShortSequence;
    if (bits.readBit()) {  // pulse_data_present
        if (eightShort) return damaged(AacDamage::PulseData, bits.position() - 1);
        if (!pulseData(stream.info)) return false;
    }
    if (bits.readBit() && !tnsData(stream.info)) return false;  // tns_data_present
    if (bits.readBit()) {                                       // gain_control_data_present
        if (config.audioObjectType != aotSsr) return damaged(AacDamage::GainControl, bits.position() - 1);
        gainControlData(stream.info);
    }
    const int spectralStart = bits.position();
    if (!spectralData(stream)) return false;
    if (firstStream) walk.spectralData = {spectralStart, bits.position()};
    return true;
}

// section_data(): runs of bands sharing a codebook, per window group.
bool BlockWalk::sectionData(ChannelStream& stream)
{
    const IcsInfo& info = stream.info;
    const int sect_bits = info.window_sequence == eightShortSequence ? 3 : 5;
    const quint32 sect_esc_val = (1u << sect_bits) - 1;
    AacBitReader r = bits;  // in registers
    const auto fail = [&](AacDamage damage, int at) {
        bits = r;
        return damaged(damage, at);
    };
    stream.sectionCount = 0;
    stream.bandRunCount = 0;
    for (int g = 0; g < info.num_window_groups; ++g) {
        const int windows = info.window_group_length[static_cast<size_t>(g)];
        int k = 0;
        while (k < info.max_sfb) {
            // Sections of no bands could go on for ever in the zeros past the end.
            if (r.pastEnd()) return fail(AacDamage::Overrun, -1);
            const int at = r.position();
            r.refill();
            const quint32 sect_cb = r.take(4);
            if (sect_cb == reservedHcb) return fail(AacDamage::ReservedElement, at);
            int sect_len = 0;
            quint32 sect_len_incr = r.take(sect_bits);
            for (; sect_len_incr == sect_esc_val; sect_len_incr = r.read(sect_bits)) {
                sect_len += static_cast<int>(sect_esc_val);
                if (k + sect_len > info.max_sfb) return fail(AacDamage::SectionData, at);
            }
            sect_len += static_cast<int>(sect_len_incr);
            if (k + sect_len > info.max_sfb) return fail(AacDamage::SectionData, at);
            if (sect_len == 0) continue;
            if (sect_cb == noiseHcb) walk.tools |= aacToolNoise;
            if (sect_cb == intensityHcb || sect_cb == intensityHcb2) walk.tools |= aacToolIntensity;
            // A section of the kind of the last one lengthens its run (without a branch: the kinds
            // follow each other as the signal goes).
            const BandKind kind = bandKinds[sect_cb];
            const bool sameKind =
                stream.bandRunCount > 0 && stream.bandRuns[static_cast<size_t>(stream.bandRunCount - 1)].kind == kind;
            BandRun& run = stream.bandRuns[static_cast<size_t>(stream.bandRunCount - (sameKind ? 1 : 0))];
            run.bands = static_cast<quint16>((sameKind ? run.bands : 0) + sect_len);
            run.kind = kind;
            stream.bandRunCount += sameKind ? 0 : 1;
            if (sect_cb != zeroHcb && sect_cb < reservedHcb) {
                // Band widths are multiples of four: the lines make whole quadruples or pairs.
                const int lines = windows * (info.bands.offsets[k + sect_len] - info.bands.offsets[k]);
                const int codewords = lines >> (aacSpectrumCodebooks[sect_cb].dimension / 2);
                stream.sections[static_cast<size_t>(stream.sectionCount++)] = {static_cast<quint8>(sect_cb),
                                                                               static_cast<quint16>(codewords)};
            }
            k += sect_len;
        }
    }
    bits = r;
    return true;
}

// One hcod_sf codeword, its value not needed.
bool BlockWalk::hcodSf()
{
    bits.refill();
    return readHcodSf(bits) != 0 || damaged(AacDamage::ScaleFactors);
}

// scale_factor_data(): the scale factors run from global_gain and stay within 0 to 255; the
// intensity positions and noise energies have differences of their own.
bool BlockWalk::scaleFactorData(const ChannelStream& stream, int global_gain)
{
    AacBitReader r = bits;  // in registers
    int scale_factor = global_gain;
    bool noise_pcm_flag = true;
    int at = 0;
    const auto bands = [&]() {
        for (int i = 0; i < stream.bandRunCount; ++i) {
            const BandRun& run = stream.bandRuns[static_cast<size_t>(i)];
            int b = 0;
            switch (run.kind) {
                case BandKind::Zero:
                    break;
                case BandKind::ScaleFactor:
                    // Two codewords of at most 19 bits to a refill.
                    for (; b < run.bands; ++b) {
                        if ((b & 1) == 0) r.refill();
                        const AacScaleFactorEntry entry = readHcodSf(r);
                        scale_factor += differenceOf(entry);
                        if (entry == 0 || scale_factor < 0 || scale_factor > 255) {
                            at = r.position() - aacScaleFactorLength(entry);
                            return false;
                        }
                    }
                    break;
                case BandKind::Noise:
                    if (noise_pcm_flag) {
                        noise_pcm_flag = false;
                        r.skip(9);  // dpcm_noise_nrg: the first noise energy as it stands
                        b = 1;
                    }
                    [[fallthrough]];
                case BandKind::Intensity:
                    // Noise energies and intensity positions: differences with no range of their own.
                    for (; b < run.bands; ++b) {
                        r.refill();
                        if (readHcodSf(r) == 0) return false;
                    }
                    break;
            }
        }
        return true;
    };
    const bool whole = bands();
    bits = r;
    return whole || damaged(AacDamage::ScaleFactors, at);
}

// pulse_data(): up to four pulses from the start of a band, within the window.
bool BlockWalk::pulseData(const IcsInfo& info)
{
    walk.tools |= aacToolPulse;
    const auto number_pulse = static_cast<int>(bits.read(2));
    const int at = bits.position();
    const auto pulse_start_sfb = static_cast<int>(bits.read(6));
    if (pulse_start_sfb >= info.bands.num_swb) return damaged(AacDamage::PulseData, at);
    int line = info.bands.offsets[pulse_start_sfb];
    for (int i = 0; i <= number_pulse; ++i) {
        line += static_cast<int>(bits.read(5));  // pulse_offset
        bits.skip(4);                            // pulse_amp
        if (line >= spectralLines) return damaged(AacDamage::PulseData, at);
    }
    return true;
}

// tns_data(): filters per window, their order within the profile's maximum.
bool BlockWalk::tnsData(const IcsInfo& info)
{
    walk.tools |= aacToolTns;
    const bool eightShort = info.window_sequence == eightShortSequence;
    const int maxOrder = eightShort ? 7 : config.audioObjectType == aotMain ? 20 : 12;
    const int orderBits = eightShort ? 3 : 5;
    for (int w = 0; w < info.num_windows; ++w) {
        const auto n_filt = static_cast<int>(bits.read(eightShort ? 1 : 2));
        if (n_filt == 0) continue;
        const auto coef_res = static_cast<int>(bits.read(1));
        for (int filt = 0; filt < n_filt; ++filt) {
            bits.skip(eightShort ? 4 : 6);  // length
            const auto order = static_cast<int>(bits.read(orderBits));
            if (order > maxOrder) return damaged(AacDamage::TnsData, bits.position() - orderBits);
            if (order == 0) continue;
            bits.skip(1);  // direction
            const auto coef_compress = static_cast<int>(bits.read(1));
            bits.skip(order * (3 + coef_res - coef_compress));  // coef
        }
    }
    return true;
}

// gain_control_data() of SSR: gain changes per band and window; the window sequence sets how many
// windows there are and how many bits locate a change.
void BlockWalk::gainControlData(const IcsInfo& info)
{
    walk.tools |= aacToolGainControl;
    const auto max_band = static_cast<int>(bits.read(2));
    int windows = 1;
    int firstLocationBits = 5;
    int otherLocationBits = 5;
    switch (info.window_sequence) {
        case onlyLongSequence:
            break;
        case longStartSequence:
            windows = 2;
            firstLocationBits = 4;
            otherLocationBits = 2;
            break;
        case eightShortSequence:
            windows = 8;
            firstLocationBits = 2;
            otherLocationBits = 2;
            break;
        case longStopSequence:
            windows = 2;
            firstLocationBits = 4;
            otherLocationBits = 5;
            break;
    }
    for (int bd = 1; bd <= max_band; ++bd) {
        for (int wd = 0; wd < windows; ++wd) {
            const auto adjust_num = static_cast<int>(bits.read(3));
            // alevcode and aloccode
            bits.skip(adjust_num * (4 + (wd == 0 ? firstLocationBits : otherLocationBits)));
        }
    }
}

// spectral_data(): the codewords of the sections with a spectrum codebook, in order.
bool BlockWalk::spectralData(const ChannelStream& stream)
{
    AacBitReader r = bits;
    bool escaped = false;
    for (int i = 0; i < stream.sectionCount; ++i) {
        const SpectralSection& section = stream.sections[static_cast<size_t>(i)];
        if (!readSpectralCodewords(r, section.codebook, section.codewords, escaped)) {
            bits = r;
            return damaged(AacDamage::SpectralData);
        }
    }
    bits = r;
    if (escaped) walk.tools |= aacToolEscapes;
    return true;
}

}  // namespace

int AacProgramConfig::channels(const std::vector<ChannelElement>& elements)
{
    int n = 0;
    for (const ChannelElement& e : elements) n += e.isCpe ? 2 : 1;
    return n;
}

int AacProgramConfig::channels() const
{
    return channels(front) + channels(side) + channels(back) + static_cast<int>(lfe.size());
}

void walkAacBlock(const quint8* data, int bytes, const AacBlockConfig& config, AacBlockWalk& walk)
{
    BlockWalk(data, bytes, config, walk).rawDataBlock();
}

const char* aacDamageText(AacDamage damage)
{
    switch (damage) {
        case AacDamage::None:
            return "no damage";
        case AacDamage::Overrun:
            return "syntax past the block's end";
        case AacDamage::NoEnd:
            return "END not at the block's end";
        case AacDamage::ReservedElement:
            return "reserved value";
        case AacDamage::IcsInfo:
            return "ICS info";
        case AacDamage::SectionData:
            return "section data";
        case AacDamage::ScaleFactors:
            return "scale factors";
        case AacDamage::PulseData:
            return "pulse data";
        case AacDamage::TnsData:
            return "TNS data";
        case AacDamage::GainControl:
            return "gain control data";
        case AacDamage::SpectralData:
            return "spectral data";
        case AacDamage::ProgramConfig:
            return "program config element";
        case AacDamage::FillData:
            return "fill or data stream element";
    }
    return "damage";
}
