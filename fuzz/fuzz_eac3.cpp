// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/eac3.h"
#include "fuzzsupport.h"

// Runs the fuzzer's bytes through the E-AC-3 analyser and, once recognised, its processor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(analyseEac3, processEac3, data, size);
    return 0;
}
