/*
 * Hands the fuzzer's bytes to fuzzFormat with the WAV functions.
 */
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(&StreamEngine::analyzeWav, &StreamEngine::processWav, data, size);
    return 0;
}
