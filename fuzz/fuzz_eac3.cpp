#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(&StreamEngine::analyzeEac3, &StreamEngine::processEac3, data, size);
    return 0;
}
