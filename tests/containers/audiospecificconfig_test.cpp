// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "adtsfromconfig.h"
#include "audiospecificconfig.h"
#include "values/bitwriter.h"

namespace {

struct Row {
    const char* name;
    std::vector<std::pair<quint32, int>> fields;  // value, bits
    quint32 coreObjectType;
    qint32 rate;
    qint32 sbr;
    qint32 ps;
    bool adts;
};

AudioSpecificConfig configOf(const Row& row)
{
    BitStreamWriter w;
    for (const auto& [value, bits] : row.fields) w.put(value, bits);
    return readAudioSpecificConfig(w.bytes().data(), w.bytes().size());
}

// GASpecificConfig of an object type 1 to 4: frameLengthFlag, dependsOnCoreCoder, extensionFlag.
const std::pair<quint32, int> ga[] = {{0, 1}, {0, 1}, {0, 1}};

TEST(AudioSpecificConfig, ReadsTheFieldsAdtsNeeds)
{
    const std::vector<Row> rows = {
        // audioObjectType, samplingFrequencyIndex, channelConfiguration, GASpecificConfig
        {"LC 48 kHz stereo", {{2, 5}, {3, 4}, {2, 4}, ga[0], ga[1], ga[2]}, 2, 48000, -1, -1, true},
        {"Main 44.1 kHz 5.1", {{1, 5}, {4, 4}, {6, 4}, ga[0], ga[1], ga[2]}, 1, 44100, -1, -1, true},
        // An explicit 24-bit frequency that is one of the index table's.
        {"LC explicit 32 kHz", {{2, 5}, {15, 4}, {32000, 24}, {1, 4}, ga[0], ga[1], ga[2]}, 2, 32000, -1, -1, true},
        {"LC at 37 kHz", {{2, 5}, {15, 4}, {37000, 24}, {1, 4}, ga[0], ga[1], ga[2]}, 2, 37000, -1, -1, false},
        // HE-AAC: object type 5, the extension rate, then the core's type.
        {"HE-AAC", {{5, 5}, {6, 4}, {2, 4}, {3, 4}, {2, 5}, ga[0], ga[1], ga[2]}, 2, 24000, 1, -1, true},
        {"HE-AAC v2", {{29, 5}, {6, 4}, {1, 4}, {3, 4}, {2, 5}, ga[0], ga[1], ga[2]}, 2, 24000, 1, 1, true},
        // The backward-compatible signalling after the core's config.
        {"LC with SBR signalled after it",
         {{2, 5}, {6, 4}, {2, 4}, ga[0], ga[1], ga[2], {0x2B7, 11}, {5, 5}, {1, 1}, {3, 4}},
         2,
         24000,
         1,
         -1,
         true},
        // The escape: 31 then 6 bits, 32 + 10 = 42 (USAC).
        {"escaped object type 42", {{31, 5}, {10, 6}, {3, 4}, {2, 4}}, 42, 48000, -1, -1, false},
        {"960-sample frames", {{2, 5}, {3, 4}, {2, 4}, {1, 1}, {0, 1}, {0, 1}}, 2, 48000, -1, -1, false},
        // Configuration 0: a PCE with one front channel pair, no comment.
        {"PCE in the configuration",
         {{2, 5}, {3, 4}, {0, 4}, ga[0],  ga[1],  ga[2],  {0, 4}, {1, 2}, {3, 4}, {1, 4}, {0, 4},
          {0, 4}, {0, 2}, {0, 3}, {0, 4}, {0, 1}, {0, 1}, {0, 1}, {1, 1}, {0, 4}, {0, 1}, {0, 8}},
         2,
         48000,
         -1,
         -1,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const AudioSpecificConfig c = configOf(row);
        EXPECT_TRUE(c.valid);
        EXPECT_EQ(c.coded.audioObjectType, row.coreObjectType);
        EXPECT_EQ(c.sampleRate(), row.rate);
        EXPECT_EQ(c.coded.sbrPresentFlag, row.sbr);
        EXPECT_EQ(c.coded.psPresentFlag, row.ps);
        EXPECT_EQ(adtsRefusal(c).isEmpty(), row.adts) << adtsRefusal(c).toStdString();
    }
}

TEST(AudioSpecificConfig, AdtsHeaderCarriesTheCore)
{
    // HE-AAC at 48 kHz: a core of LC at 24 kHz, signalled implicitly in ADTS.
    const Row he{"HE-AAC", {{5, 5}, {6, 4}, {2, 4}, {3, 4}, {2, 5}, ga[0], ga[1], ga[2]}, 2, 24000, 1, -1, true};
    quint8 header[adtsHeaderBytes];
    ASSERT_TRUE(writeAdtsHeaderFor(adtsFieldsFromConfig(configOf(he)), 100, header));
    const AdtsHeader h = readAdtsHeader(header);
    EXPECT_TRUE(h.valid());
    EXPECT_EQ(h.audioObjectType(), 2);
    EXPECT_EQ(h.sampleRate(), 24000);
    EXPECT_EQ(h.coded.channel_configuration, 2u);
    EXPECT_EQ(h.frameLength(), 107);
    EXPECT_EQ(h.coded.adts_buffer_fullness, 0x7FFu);
    EXPECT_EQ(h.coded.protection_absent, 1u);
    EXPECT_FALSE(writeAdtsHeaderFor(adtsFieldsFromConfig(configOf(he)), adtsLargestFrame, header));
}

}  // namespace
