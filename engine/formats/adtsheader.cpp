// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/adtsheader.h"

#include "values/bitreader.h"
#include "values/bitwriter.h"

bool AdtsHeader::valid() const
{
    const bool reservedProfile = coded.id == 1 && profile() == AacProfile::Ltp;
    return coded.syncword == 0xFFF && coded.layer == 0 && sampleRate() != 0 && !reservedProfile &&
           frameLength() >= headerBytes();
}

AdtsHeader readAdtsHeader(const quint8* b)
{
    BitReader r(b, adtsHeaderBytes);
    AdtsHeader h;
    AdtsHeaderFields& f = h.coded;
    // adts_fixed_header()
    f.syncword = r.read(12);
    f.id = r.read(1);
    f.layer = r.read(2);
    f.protection_absent = r.read(1);
    f.profile_ObjectType = r.read(2);
    f.sampling_frequency_index = r.read(4);
    f.private_bit = r.read(1);
    f.channel_configuration = r.read(3);
    f.original_copy = r.read(1);
    f.home = r.read(1);
    // adts_variable_header()
    f.copyright_identification_bit = r.read(1);
    f.copyright_identification_start = r.read(1);
    f.aac_frame_length = r.read(13);
    f.adts_buffer_fullness = r.read(11);
    f.number_of_raw_data_blocks_in_frame = r.read(2);
    return h;
}

void writeAdtsHeader(const AdtsHeaderFields& f, quint8* b)
{
    BitStreamWriter w;
    w.put(f.syncword, 12);
    w.put(f.id, 1);
    w.put(f.layer, 2);
    w.put(f.protection_absent, 1);
    w.put(f.profile_ObjectType, 2);
    w.put(f.sampling_frequency_index, 4);
    w.put(f.private_bit, 1);
    w.put(f.channel_configuration, 3);
    w.put(f.original_copy, 1);
    w.put(f.home, 1);
    w.put(f.copyright_identification_bit, 1);
    w.put(f.copyright_identification_start, 1);
    w.put(f.aac_frame_length, 13);
    w.put(f.adts_buffer_fullness, 11);
    w.put(f.number_of_raw_data_blocks_in_frame, 2);
    for (int i = 0; i < adtsHeaderBytes; ++i) b[i] = w.bytes()[static_cast<size_t>(i)];
}
