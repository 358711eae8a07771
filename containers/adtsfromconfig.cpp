// SPDX-License-Identifier: GPL-3.0-or-later
#include "adtsfromconfig.h"

namespace {

// The index of a rate in ISO/IEC 14496-3 Table 1.18: an explicit frequency that is one of the
// table's is written as its index, which is what ADTS can carry.
quint32 samplingFrequencyIndexFor(const AudioSpecificConfig& config)
{
    if (config.coded.samplingFrequencyIndex < aacSamplingFrequencies.size()) return config.coded.samplingFrequencyIndex;
    for (size_t i = 0; i < aacSamplingFrequencies.size(); ++i)
        if (aacSamplingFrequencies[i] == config.sampleRate()) return static_cast<quint32>(i);
    return 0xF;
}

}  // namespace

AdtsHeaderFields adtsFieldsFromConfig(const AudioSpecificConfig& config)
{
    AdtsHeaderFields f{};
    f.syncword = 0xFFF;
    f.id = 0;  // MPEG-4
    f.layer = 0;
    f.protection_absent = 1;
    f.profile_ObjectType = config.coded.audioObjectType - 1;
    f.sampling_frequency_index = samplingFrequencyIndexFor(config);
    f.private_bit = 0;
    f.channel_configuration = config.coded.channelConfiguration;
    f.original_copy = 0;
    f.home = 0;
    f.copyright_identification_bit = 0;
    f.copyright_identification_start = 0;
    f.aac_frame_length = adtsHeaderBytes;
    f.adts_buffer_fullness = 0x7FF;
    f.number_of_raw_data_blocks_in_frame = 0;
    return f;
}

bool writeAdtsHeaderFor(const AdtsHeaderFields& fields, qint64 payloadBytes, quint8* to)
{
    if (payloadBytes < 0 || payloadBytes + adtsHeaderBytes > adtsLargestFrame) return false;
    AdtsHeaderFields f = fields;
    f.aac_frame_length = static_cast<quint32>(payloadBytes + adtsHeaderBytes);
    writeAdtsHeader(f, to);
    return true;
}
