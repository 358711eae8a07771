// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

// The MPEG-4 AudioSpecificConfig (ISO/IEC 14496-3 1.6.2.1) that MP4 and Matroska keep as an AAC
// track's codec private data: its fields as coded, and the figures an ADTS header needs from them.

struct AudioSpecificConfigFields {
    quint32 audioObjectType = 0;  // after the escape (31: 32 plus the 6-bit audioObjectTypeExt)
    quint32 samplingFrequencyIndex = 0;
    quint32 samplingFrequency = 0;  // the explicit 24-bit rate, when the index is 15
    quint32 channelConfiguration = 0;
    // HE-AAC (SBR) and HE-AAC v2 (SBR and PS), signalled by audioObjectType 5 or 29 in front of
    // the core's, or after the core's config by syncExtensionType 0x2B7.
    quint32 extensionAudioObjectType = 0;
    qint32 sbrPresentFlag = -1;  // -1: not signalled
    qint32 psPresentFlag = -1;
    quint32 extensionSamplingFrequencyIndex = 0;
    quint32 extensionSamplingFrequency = 0;
    // GASpecificConfig()
    quint32 frameLengthFlag = 0;  // 1: 960-sample frames
    quint32 dependsOnCoreCoder = 0;
    quint32 extensionFlag = 0;
    bool programConfigElement = false;  // channelConfiguration 0 lays the channels out in a PCE
};

struct AudioSpecificConfig {
    AudioSpecificConfigFields coded;
    bool valid = false;  // read to the end of what it announces, with a known rate
    // The core's rate in Hz (the explicit one, or the index's).
    qint32 sampleRate() const;
};

AudioSpecificConfig readAudioSpecificConfig(const quint8* bytes, size_t size);

// Why an AAC track of this configuration cannot be carried in ADTS frames (which take object
// types 1 to 4, a rate of the index table, 1024-sample frames and a channel configuration of 1
// to 7, or 0 with the layout in every frame); empty when it can.
QString adtsRefusal(const AudioSpecificConfig& config);
