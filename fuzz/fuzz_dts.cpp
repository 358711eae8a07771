#include "formats/dts.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzFormat(analyzeDts, processDts, data, size);
    return 0;
}
