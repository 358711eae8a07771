// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "../qstringprinter.h"

#include "values/target.h"

namespace {

// One case for the 32 ms stream. Frame numbers count input frames from 0, so a negative startFrame
// stands for silent frames put in before the input, and endFrame is inclusive.
struct TargetRow {
    const char* name;
    double startDelay, endDelay, cutStartMs, cutEndMs;
    qint64 startFrame, endFrame;
    // What whole frames cannot deliver, in ms: a delay of 100 becomes 3 frames, or 96 ms, which
    // leaves 4; a delay of 16 rounds up to one frame and leaves -16.
    double notFixedDelay;
    const char* duration;
};

// 32 ms frames, 1000 of them: a 48 kHz 448 kbit/s AC3 stream of 32 s.
const TargetRow rows[] = {
    {"nothing", 0, 0, 0, 0, 0, 999, 0.0, "00:00:32.000"},
    {"startDelay", 100, 0, 0, 0, -3, 999, 4.0, "00:00:32.096"},
    {"originalLength", 100, 100, 0, 0, -3, 996, 4.0, "00:00:32.000"},
    {"halfAFrame", 16, 0, 0, 0, -1, 999, -16.0, "00:00:32.032"},
    {"negativeDelay", -24, 0, 0, 0, 1, 999, 8.0, "00:00:31.968"},
    {"cut", 0, 0, 1000, 2000, 31, 62, -8.0, "00:00:01.024"},
    {"cutWithDelay", 1000, 0, 1000, 2000, 0, 62, 0.0, "00:00:02.016"},
    {"cutEndZero", 0, 0, 1000, 0, 31, 999, -8.0, "00:00:31.008"},
    {"endDelayBeyondRange", 0, 1000, 5000, 5000, 156, 124, -8.0, ""},
    {"emptyRangeKeepsOne", 0, 0, 5000, 5000, 156, 156, -8.0, "00:00:00.000"},
};

class TargetRows : public testing::TestWithParam<TargetRow> {};

TEST_P(TargetRows, Row)
{
    const TargetRow& r = GetParam();
    StreamInfo info;
    info.frameDuration = 32.0;
    info.totalFrames = 1000;
    // Settings takes the cuts in seconds, the rows hold them in milliseconds.
    const Target t =
        computeTarget(info, Settings{r.startDelay, r.endDelay, r.cutStartMs / 1000.0, r.cutEndMs / 1000.0});
    EXPECT_EQ(t.startFrame, r.startFrame);
    EXPECT_EQ(t.endFrame, r.endFrame);
    EXPECT_DOUBLE_EQ(t.notFixedDelay, r.notFixedDelay);
    // An end delay longer than the range puts endFrame before startFrame, as 124 against 156; the
    // duration is not compared then.
    if (r.endFrame >= r.startFrame) {
        EXPECT_EQ(t.targetDuration, QString::fromLatin1(r.duration));
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, TargetRows, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<TargetRow>& p) { return std::string(p.param.name); });

// A stream without frames (a WAV file whose data is empty) gets what the delays ask for: silence
// where they put it in, nothing else; no frame of its own stands in for the range's end.
TEST(TargetOfNoFrames, HoldsOnlyWhatTheDelaysAskFor)
{
    // A frame here is one sample frame at 48 kHz, so 100 ms are 4800 frames.
    StreamInfo info;
    info.frameDuration = 1000.0 / 48000;
    info.totalFrames = 0;
    const struct {
        const char* name;
        double startDelay, endDelay;
        qint64 startFrame, endFrame, frames;
        bool nothingToWrite;
    } cases[] = {
        {"noDelay", 0, 0, 0, -1, 0, false},
        {"startDelay", 100, 0, -4800, -1, 4800, false},
        {"silenceAtTheEnd", 0, -100, 0, 4799, 4800, false},
        {"startDelayAndEndDelay", 100, 50, -4800, -2401, 2400, false},
        {"negativeDelay", -100, 0, 4800, -1, 0, true},
    };
    for (const auto& r : cases) {
        const Target t = computeTarget(info, Settings{r.startDelay, r.endDelay, 0, 0});
        EXPECT_EQ(t.startFrame, r.startFrame) << r.name;
        EXPECT_EQ(t.endFrame, r.endFrame) << r.name;
        // The count does not go below zero: frames 4800 to -1 give 0.
        EXPECT_EQ(targetFrames(t), r.frames) << r.name;
        // Zero frames alone do not make writesNothing true: noDelay has 0 frames and expects
        // false, negativeDelay expects true.
        EXPECT_EQ(writesNothing(t), r.nothingToWrite) << r.name;
    }
    EXPECT_EQ(computeTarget(info, Settings{}).targetDuration, "00:00:00.000");
}

}  // namespace
