// A request path turned into a file path by the media server's file
// delegate: whatever the path, the result stays below the file root.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kit/PLT_FileMediaServerDelegate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static PLT_FileMediaServerDelegate delegate("/media", "/srv/root");
    std::string path(reinterpret_cast<const char*>(data), size);
    NPT_HttpUrl url("http://192.0.2.10:49152/");
    url.SetPath(path.c_str());
    NPT_String file;
    if (NPT_FAILED(delegate.ExtractResourcePath(url, file))) return 0;
    const NPT_String root = "/srv/root/";
    if (!file.StartsWith(root)) __builtin_trap();
    NPT_String rest = file.SubString(root.GetLength());
    if (!PLT_FileMediaServerDelegate::IsSafeRelativePath(rest)) __builtin_trap();
    return 0;
}
