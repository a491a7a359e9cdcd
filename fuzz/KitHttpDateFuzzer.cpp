// Dates as request headers carry them (If-Modified-Since and the like), in
// every format the kit reads, and the time stamps made from them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kit/NPT_Time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (auto format : {NPT_DateTime::FORMAT_ANSI, NPT_DateTime::FORMAT_W3C, NPT_DateTime::FORMAT_RFC_1123,
                        NPT_DateTime::FORMAT_RFC_1036}) {
        NPT_DateTime date;
        if (NPT_FAILED(date.FromString(text.c_str(), format))) continue;
        NPT_TimeStamp ts;
        if (NPT_FAILED(date.ToTimeStamp(ts))) continue;
        // A time stamp that fits gives a date that reads back to the same second.
        NPT_DateTime back(ts);
        NPT_TimeStamp again;
        if (NPT_FAILED(back.ToTimeStamp(again)) || again.ToSeconds() != ts.ToSeconds()) __builtin_trap();
        (void)back.ToString(NPT_DateTime::FORMAT_RFC_1123);
        (void)date.ChangeTimeZone(-720);
    }
    NPT_DateTime any;
    (void)any.FromString(text.c_str());
    return 0;
}
