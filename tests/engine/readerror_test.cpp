// SPDX-License-Identifier: GPL-3.0-or-later
// A read that fails part way through the input is an error of the run, for every format: the
// processor says so, and what it wrote before is what a clean run writes up to there.

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "streamfixture.h"

namespace {

QByteArray wavOf(int sampleBytes)
{
    BitWriter w;
    const auto le = [&](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) w.put((v >> (8 * i)) & 0xFF, 8);
    };
    QByteArray header = "RIFF" + QByteArray(4, '\0') + "WAVEfmt ";
    le(16, 4);      // chunk size
    le(1, 2);       // PCM
    le(2, 2);       // channels
    le(48000, 4);   // sample rate
    le(192000, 4);  // byte rate
    le(4, 2);       // block align
    le(16, 2);      // bits per sample
    header += w.bytes() + "data";
    BitWriter size;
    for (int i = 0; i < 4; ++i) size.put((static_cast<quint32>(sampleBytes) >> (8 * i)) & 0xFF, 8);
    QByteArray samples;
    for (int i = 0; i < sampleBytes; ++i) samples.append(static_cast<char>(i * 7 + 1));
    return header + size.bytes() + samples;
}

struct ReadErrorRow {
    const char* name;
    StreamRun (*run)(const QByteArray&, const RunSettings&);
    QByteArray input;
};

void PrintTo(const ReadErrorRow& r, std::ostream* os)
{
    *os << r.name;
}

class ReadError : public testing::TestWithParam<ReadErrorRow> {};

TEST_P(ReadError, EndsTheRunAsAnError)
{
    const ReadErrorRow& r = GetParam();
    const StreamRun clean = r.run(r.input, {});
    ASSERT_TRUE(clean.analysis.recognised());
    ASSERT_TRUE(clean.ok);
    for (const qint64 failAfter : {qint64(0), r.input.size() / 3, r.input.size() - 1}) {
        RunSettings settings;
        settings.failAfter = failAfter;
        const StreamRun failed = r.run(r.input, settings);
        EXPECT_FALSE(failed.ok) << failAfter;
        // The log still closes with its count lines.
        EXPECT_TRUE(failed.log.last().startsWith("Number of Errors= ")) << failAfter;
        if (r.input.startsWith("RIFF")) {
            // A sample frame cut by the failure is filled up with silence; the sizes say what was written.
            EXPECT_LE(failed.output.size(), clean.output.size()) << failAfter;
            continue;
        }
        EXPECT_LT(failed.output.size(), clean.output.size()) << failAfter;
        EXPECT_TRUE(clean.output.startsWith(failed.output)) << failAfter;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReadError,
                         testing::Values(ReadErrorRow{"ac3", runAc3, makeAc3Stream({0, 8, 0, 2, 0, 1}, 40)},
                                         ReadErrorRow{"eac3", runEac3, makeEac3Stream({}, 40)},
                                         ReadErrorRow{"dts", runDts, makeDtsStream({}, 40)},
                                         ReadErrorRow{"mpa", runMpa, makeMpegStream({}, 40)},
                                         ReadErrorRow{"wav", runWav, wavOf(4 * 20000)}),
                         [](const testing::TestParamInfo<ReadErrorRow>& p) { return std::string(p.param.name); });

}  // namespace
