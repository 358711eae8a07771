// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include "inputreport.h"

// The lines that end an input's run on the command line, before its closing line:
//   Input: movie DELAY 120ms.ac3
//   Delay: 120 ms at the start, from the file name; 0 ms at the end
//   Frames: 36 written (1152 ms): 4 silent put in (128 ms), 0 dropped (0 ms)
//   Not fixed: 8 ms of the start delay
//   Events: 1 CRC error (silenced), 77 bytes skipped, 1 resynchronisation
//   Output: movie DELAY 120ms_fixed.ac3
//   Log: movie DELAY 120ms_log.txt
// A container's runs add their track's number to their lines. An input that failed before its
// run has its first line only.
QByteArray summaryLines(const InputReport& report);

// The word for a mode of handling bad CRC words: "ignore", "fix", "silence", "skip", as --crc
// takes it.
const char* crcModeKey(CrcMode mode);
