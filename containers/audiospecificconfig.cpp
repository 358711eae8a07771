// SPDX-License-Identifier: GPL-3.0-or-later
#include "audiospecificconfig.h"

#include "formats/adtsheader.h"
#include "values/bitreader.h"

namespace {

// GetAudioObjectType(): 5 bits, 31 escaping to 32 plus 6 more.
quint32 readAudioObjectType(BitReader& r)
{
    const quint32 audioObjectType = r.read(5);
    // A first value of 31 followed by 7 gives type 39; 0 to 30 stand for themselves.
    return audioObjectType == 31 ? 32 + r.read(6) : audioObjectType;
}

// samplingFrequencyIndex and, for index 15, the explicit samplingFrequency.
void readSamplingFrequency(BitReader& r, quint32& index, quint32& frequency)
{
    index = r.read(4);
    // For another index the frequency keeps the value it had, 0 in a fresh config.
    if (index == 0xF) frequency = r.read(24);
}

// The object types whose decoder config is GASpecificConfig() (ISO/IEC 14496-3 Table 1.14's
// switch): AAC Main, LC, SSR, LTP, scalable, TwinVQ and the ER variants.
bool hasGaSpecificConfig(quint32 aot)
{
    switch (aot) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 17:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
            return true;
        default:
            return false;
    }
}

// program_config_element() (ISO/IEC 14496-3 4.4.1.1), only walked past: ADTS cannot carry it.
void skipProgramConfigElement(BitReader& r)
{
    r.skip(4);  // element_instance_tag
    r.skip(2);  // object_type
    r.skip(4);  // sampling_frequency_index
    // These counts come before the element lists, so they are kept to work out the lists' length.
    const int num_front_channel_elements = r.readInt(4);
    const int num_side_channel_elements = r.readInt(4);
    const int num_back_channel_elements = r.readInt(4);
    const int num_lfe_channel_elements = r.readInt(2);
    const int num_assoc_data_elements = r.readInt(3);
    const int num_valid_cc_elements = r.readInt(4);
    if (r.read(1)) r.skip(4);  // mono_mixdown_present, mono_mixdown_element_number
    if (r.read(1)) r.skip(4);  // stereo_mixdown_present, stereo_mixdown_element_number
    if (r.read(1)) r.skip(3);  // matrix_mixdown_idx_present, matrix_mixdown_idx, pseudo_surround_enable
    // Front, side and back elements take 5 bits each, a pair flag and a 4-bit tag; LFE and data
    // elements have the tag alone. Two front elements and one back element skip 15 bits.
    r.skip(5 * (num_front_channel_elements + num_side_channel_elements + num_back_channel_elements));
    r.skip(4 * num_lfe_channel_elements);
    r.skip(4 * num_assoc_data_elements);
    r.skip(5 * num_valid_cc_elements);
    // From bit 45 this skips (8 - 5) % 8 = 3 bits; the outer remainder makes it 0, not 8, on a
    // byte boundary.
    r.skip(static_cast<int>((8 - r.bitPosition() % 8) % 8));  // byte_alignment()
    const int comment_field_bytes = r.readInt(8);
    r.skip(8 * comment_field_bytes);
}

}  // namespace

qint32 AudioSpecificConfig::sampleRate() const
{
    if (coded.samplingFrequencyIndex == 0xF) return static_cast<qint32>(coded.samplingFrequency);
    // An index beyond the table gives 0, which readAudioSpecificConfig takes as invalid.
    return coded.samplingFrequencyIndex < aacSamplingFrequencies.size()
               ? aacSamplingFrequencies[coded.samplingFrequencyIndex]
               : 0;
}

// Fields are read in stream order with no check after each; the end position decides at last
// whether the input was long enough. Callers must look at `valid` before they use the fields.
AudioSpecificConfig readAudioSpecificConfig(const quint8* bytes, size_t size)
{
    AudioSpecificConfig config;
    AudioSpecificConfigFields& f = config.coded;
    BitReader r(bytes, size);
    const size_t bits = size * 8;
    f.audioObjectType = readAudioObjectType(r);
    readSamplingFrequency(r, f.samplingFrequencyIndex, f.samplingFrequency);
    f.channelConfiguration = r.read(4);
    // With explicit signalling the first type only announces SBR or PS: the extension rate
    // follows, then the core's type, which replaces it. So type 5 followed by core type 2 ends as
    // type 2 with sbrPresentFlag 1.
    if (f.audioObjectType == 5 || f.audioObjectType == 29) {
        f.extensionAudioObjectType = 5;
        f.sbrPresentFlag = 1;
        if (f.audioObjectType == 29) f.psPresentFlag = 1;
        readSamplingFrequency(r, f.extensionSamplingFrequencyIndex, f.extensionSamplingFrequency);
        f.audioObjectType = readAudioObjectType(r);
        if (f.audioObjectType == 22) r.skip(4);  // extensionChannelConfiguration
    }
    if (hasGaSpecificConfig(f.audioObjectType)) {
        // GASpecificConfig()
        f.frameLengthFlag = r.read(1);
        f.dependsOnCoreCoder = r.read(1);
        if (f.dependsOnCoreCoder) r.skip(14);  // coreCoderDelay
        f.extensionFlag = r.read(1);
        if (f.channelConfiguration == 0) {
            f.programConfigElement = true;
            skipProgramConfigElement(r);
        }
        if (f.audioObjectType == 6 || f.audioObjectType == 20) r.skip(3);  // layerNr
    }
    // The backward-compatible signalling of SBR and PS after the core's config.
    if (f.extensionAudioObjectType != 5 && r.bitPosition() + 16 <= bits) {
        // A copy looks ahead, so r stays where the core's config ended when the bits there are no
        // sync word. The 16 bits tested for are the 11 of the sync word and 5 of an object type.
        BitReader ahead = r;
        const quint32 syncExtensionType = ahead.read(11);
        if (syncExtensionType == 0x2B7) {
            const quint32 extensionAudioObjectType = readAudioObjectType(ahead);
            if (extensionAudioObjectType == 5) {
                f.extensionAudioObjectType = 5;
                f.sbrPresentFlag = static_cast<qint32>(ahead.read(1));
                if (f.sbrPresentFlag == 1) {
                    readSamplingFrequency(ahead, f.extensionSamplingFrequencyIndex, f.extensionSamplingFrequency);
                    // The 11 bits of a second sync word and the flag need 12; a shorter rest
                    // leaves PS unsignalled.
                    if (ahead.bitPosition() + 12 <= bits && ahead.read(11) == 0x548)
                        f.psPresentFlag = static_cast<qint32>(ahead.read(1));
                }
            }
            r = ahead;
        }
    }
    config.valid = size > 0 && r.bitPosition() <= bits && config.sampleRate() > 0;
    return config;
}

QString adtsRefusal(const AudioSpecificConfig& config)
{
    const AudioSpecificConfigFields& f = config.coded;
    if (!config.valid) return QStringLiteral("its AAC configuration cannot be read");
    // For HE-AAC this is the core's type, as the reader put it in place of 5 or 29.
    if (f.audioObjectType < 1 || f.audioObjectType > 4)
        return QStringLiteral("an AAC track of object type %1, which ADTS cannot carry").arg(f.audioObjectType);
    if (f.frameLengthFlag) return QStringLiteral("an AAC track of 960-sample frames, which ADTS cannot carry");
    // An explicit rate passes too if the table holds it: index 15 with 44100 Hz is accepted, and
    // samplingFrequencyIndexFor later finds the table's index for it.
    bool tableRate = f.samplingFrequencyIndex < aacSamplingFrequencies.size();
    for (qint32 rate : aacSamplingFrequencies) tableRate = tableRate || rate == config.sampleRate();
    if (!tableRate) return QStringLiteral("an AAC track at %1 Hz, a rate ADTS cannot carry").arg(config.sampleRate());
    if (f.programConfigElement)
        return QStringLiteral(
            "an AAC track whose channels are laid out by a program config element in its configuration only, "
            "which its ADTS frames would not carry");
    // The config's field has 4 bits and ADTS's has 3, so 8 to 15 do not fit.
    if (f.channelConfiguration > 7)
        return QStringLiteral("an AAC track of channel configuration %1, which ADTS cannot carry")
            .arg(f.channelConfiguration);
    return {};
}
