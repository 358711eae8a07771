#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(&StreamEngine::analyzeDts, &StreamEngine::processDts, data, size);
    return 0;
}
