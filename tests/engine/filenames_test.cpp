// SPDX-License-Identifier: GPL-3.0-or-later
// The names the front ends derive from the input's path: the delay in a file name, and the
// output and log beside the input.

#include <gtest/gtest.h>

#include "../qstringprinter.h"
#include "run/filenames.h"

namespace {

TEST(FileNames, DelayFromTheFileName)
{
    const struct {
        const char* path;
        const char* text;
        int value;
    } rows[] = {
        {"D:/a/Movie DELAY -24ms.ac3", "-24", -24},
        {"/x/track delay 120ms 2.0.dts", "120", 120},
        {"delay.ac3", "ac3", 0},
        {"/x/delay/plain.ac3", "", 0},  // only the file name counts
        {"clip delay 250ms.ac3", "250", 250},
        {"clip delay 12.5ms.ac3", "12.5", 13},  // the window and the command line round alike
        {"clipdelay", "", 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(delayTextFromFileName(QString::fromUtf8(r.path)), QString::fromUtf8(r.text)) << r.path;
        EXPECT_EQ(delayFromFileName(QString::fromUtf8(r.path)), r.value) << r.path;
    }
}

// A delay in the name is taken only within the range the delay options take.
TEST(FileNames, DelayBeyondTheLongestSettingIsNotTaken)
{
    const struct {
        const char* path;
        int value;
        bool outOfRange;
    } rows[] = {
        {"c delay 99999999ms.ac3", 99999999, false},
        {"c delay -99999999ms.ac3", -99999999, false},
        {"c delay 100000000ms.ac3", 0, true},
        {"c delay 2000000000ms.ac3", 0, true},
        {"c delay -3000000000ms.ac3", 0, true},  // beyond a 32-bit number
        {"c delay 123456789012345678901234567890ms.ac3", 0, true},
        {"c delay 12.5ms.ac3", 13, false},  // a fraction: to the nearest millisecond
        {"c delay 1e3ms.ac3", 0, false},    // no decimal number: nothing to say
    };
    for (const auto& r : rows) {
        EXPECT_EQ(delayFromFileName(QString::fromUtf8(r.path)), r.value) << r.path;
        EXPECT_EQ(fileNameDelay(QString::fromUtf8(r.path)).outOfRange(), r.outOfRange) << r.path;
    }
}

TEST(FileNames, OutputAndLogBesideTheInput)
{
    EXPECT_EQ(suggestedOutputPath("/a/Movie DELAY -24ms.ac3"), "/a/Movie DELAY -24ms_fixed.ac3");
    EXPECT_EQ(suggestedOutputPath("/a/Clip.AC3"), "/a/Clip_fixed.AC3");
    EXPECT_EQ(defaultLogPath("/a/Movie.ac3"), "/a/Movie_log.txt");
    EXPECT_EQ(defaultLogPath("/a.b/noext"), "/a.b/noext_log.txt");
}

}  // namespace
