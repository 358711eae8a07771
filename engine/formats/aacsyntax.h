// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <array>
#include <vector>

// The syntax of an AAC raw_data_block() (ISO/IEC 13818-7 and ISO/IEC 14496-3 4.4.2), walked
// element by element to its END without dequantising anything: the channel elements' ICS info,
// section data, scale factors, pulse, TNS and gain-control data and the spectral data by their
// Huffman codebooks, the coupling, data stream, program config and fill elements. The walk tells
// whether a block is whole, where its elements lie (which the ADTS CRC covers) and what its
// program config and fill elements say.

// id_syn_ele, ISO/IEC 14496-3 Table 4.85.
enum class AacElementId : quint8 { Sce = 0, Cpe = 1, Cce = 2, Lfe = 3, Dse = 4, Pce = 5, Fil = 6, End = 7 };

// What the walk needs from the stream's header.
struct AacBlockConfig {
    int audioObjectType = 2;             // 1 Main, 2 LC, 3 SSR, 4 LTP
    quint32 samplingFrequencyIndex = 4;  // 0..12
};

// A program_config_element() as read (ISO/IEC 14496-3 4.4.1.1).
struct AacProgramConfig {
    struct ChannelElement {
        bool isCpe = false;
        quint32 tagSelect = 0;
    };
    quint32 element_instance_tag = 0;
    quint32 object_type = 0;
    quint32 sampling_frequency_index = 0;
    std::vector<ChannelElement> front, side, back;
    std::vector<quint32> lfe;  // lfe_element_tag_select
    // The element's bits as they stand in the block, from element_instance_tag to the end of its
    // comment field, and how many there are: a silent frame carries them as they are.
    std::vector<quint8> bits;
    int bitCount = 0;
    // Where byte_alignment()'s bits lie in `bits` and how many there are (0 to 7): they align
    // the comment to the block, so an element placed at another bit of its block needs
    // another count of them.
    int alignmentStart = 0;
    int alignmentBits = 0;

    // Channels of the front, side, back and LFE elements (a CPE counts two).
    int channels() const;
    // Channels of one list of channel elements.
    static int channels(const std::vector<ChannelElement>& elements);
};

// A stretch of the block the ADTS CRC covers: `bits` bits from bit `start` of the block, followed
// by zero bits up to `padTo` (the first 192 bits of a channel element, zero-filled when it is
// shorter).
struct AacCrcRegion {
    int start = 0;
    int bits = 0;
    int padTo = 0;
};

// The coding tools a walk met, as the bits of AacBlockWalk::tools.
inline constexpr quint32 aacToolShortWindows = 1u << 0;  // EIGHT_SHORT_SEQUENCE
inline constexpr quint32 aacToolMidSide = 1u << 1;       // ms_mask_present 1 or 2
inline constexpr quint32 aacToolIntensity = 1u << 2;     // INTENSITY_HCB, INTENSITY_HCB2
inline constexpr quint32 aacToolNoise = 1u << 3;         // NOISE_HCB: perceptual noise substitution
inline constexpr quint32 aacToolPulse = 1u << 4;         // pulse_data_present
inline constexpr quint32 aacToolTns = 1u << 5;           // tns_data_present
inline constexpr quint32 aacToolPrediction = 1u << 6;    // the Main profile's predictor_data_present
inline constexpr quint32 aacToolLtp = 1u << 7;           // ltp_data_present
inline constexpr quint32 aacToolGainControl = 1u << 8;   // gain_control_data_present
inline constexpr quint32 aacToolEscapes = 1u << 9;       // escape sequences of codebook 11
inline constexpr quint32 aacToolCoupling = 1u << 10;     // a coupling channel element

// A stretch of the block in bits from its first: [start, end).
struct AacBitSpan {
    int start = 0;
    int end = 0;
};

// Why a block is damaged.
enum class AacDamage : quint8 {
    None,
    Overrun,          // the syntax runs past the block's bytes
    NoEnd,            // END, byte-aligned, does not close the block where its bytes end
    ReservedElement,  // an element or a value the syntax does not allow (a reserved codebook, ...)
    IcsInfo,          // window sequence, max_sfb or prediction data the stream cannot have
    SectionData,      // sections that run past max_sfb
    ScaleFactors,     // a scale factor codeword unknown, or a scale factor out of 0..255
    PulseData,        // pulses outside the spectrum or in short windows
    TnsData,          // a TNS order above the profile's maximum
    GainControl,      // gain control data outside the SSR profile
    SpectralData,     // an escape beyond 13 bits (the codebooks are complete: no codeword is unknown)
    ProgramConfig,    // a program config element that cannot serve (the walk reads any; one cut short overruns)
    FillData,         // a fill or data stream element longer than the block
};

// What a walk of one raw data block found.
struct AacBlockWalk {
    AacDamage damage = AacDamage::None;
    // The element in whose syntax the damage was found (0-based, in block order), and the bit.
    int damagedElement = -1;
    int damageBit = 0;
    // The bit after the block's byte alignment: the block's length in bits when it is whole.
    int endBit = 0;
    int elements = 0;  // elements before END
    int channels = 0;  // channels of the SCE, CPE and LFE elements
    // The stretches the CRC covers, in the order they feed it (kept by the caller from block to
    // block: the walk clears it and fills it again).
    std::vector<AacCrcRegion> crcRegions;
    quint32 tools = 0;  // aacTool* bits of the tools the block's elements use
    // Where the block's first channel stream holds its section data, scale factor data and
    // spectral data, for tests that damage one of them (empty when the walk stopped before).
    AacBitSpan sectionData, scaleFactorData, spectralData;
    // A fill element's extension_payload() of type EXT_SBR_DATA or EXT_SBR_DATA_CRC: HE-AAC.
    bool sbr = false;
    // A program config element, as read (the last one when there are several).
    bool hasProgramConfig = false;
    AacProgramConfig programConfig;

    bool whole() const { return damage == AacDamage::None; }
};

// Walks the raw data block whose bytes are `data[0 .. bytes)` (byte aligned; the block's first
// bit is the top bit of data[0]) and fills `walk`. Reads no byte at or past data[bytes] -- the
// caller needs no slack behind the block.
void walkAacBlock(const quint8* data, int bytes, const AacBlockConfig& config, AacBlockWalk& walk);

// The damage in words, for the log: "spectral data", "section data", ...
const char* aacDamageText(AacDamage damage);
