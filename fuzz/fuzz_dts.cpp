// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/dts.h"
#include "fuzzsupport.h"

// Runs the fuzzer's bytes through the DTS analyser and, once recognised, its processor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(analyseDts, processDts, data, size);
    return 0;
}
