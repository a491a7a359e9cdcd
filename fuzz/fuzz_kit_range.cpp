// "Range" header values against bodies of several sizes.
#include "platform/kit/NPT_HttpFileRequestHandler.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Parses the whole input as a Range value against four body sizes, from empty up to nearly the
// 64-bit limit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string value(reinterpret_cast<const char*>(data), size);
    for (NPT_LargeSize body : {NPT_LargeSize(0), NPT_LargeSize(1), NPT_LargeSize(1000), NPT_LargeSize(UINT64_MAX - 1)}) {
        NPT_Position first = 0, last = 0;
        if (NPT_HttpFileRequestHandler::ParseRange(value.c_str(), body, first, last) ==
            NPT_HttpFileRequestHandler::RANGE_OK) {
            // Both ends are inclusive, so last is at most body - 1.
            if (first > last || last >= body) __builtin_trap();
        }
    }
    return 0;
}
