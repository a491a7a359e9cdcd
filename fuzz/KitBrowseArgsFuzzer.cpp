// Browse and Search's number and sort arguments as controllers send them.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/kit/PLT_AvActionSupport.h"
#include "platform/kit/PLT_MediaServer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    NPT_String value(text.c_str());
    NPT_UInt32 n = 0;
    if (PLT_AvActionSupport::ParseUInt32(value, n)) {
        // Accepted only as plain decimal digits that fit.
        for (char c : std::string(value.GetChars()))
            if (c < '0' || c > '9') __builtin_trap();
        errno = 0;
        unsigned long long check = strtoull(value.GetChars(), nullptr, 10);
        if (errno != 0 || check != n) __builtin_trap();
    }
    (void)PLT_MediaServer::IsValidSortCriteria(value);
    return 0;
}
