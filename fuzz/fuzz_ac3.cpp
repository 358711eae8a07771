#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(&StreamEngine::analyzeAc3, &StreamEngine::processAc3, data, size);
    return 0;
}
