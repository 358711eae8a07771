// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/aac.h"
#include "fuzzsupport.h"

// Runs the fuzzer's bytes through the AAC analyser and, once recognised, its processor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(analyseAac, processAac, data, size);
    return 0;
}
