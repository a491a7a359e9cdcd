// Files found in the photo folder are read for their size, orientation and
// date: the marker walk, the EXIF block and the date texts they carry.
#include "platform/media/PhotoMetadata.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    auto half = text.size() / 2;
    (void)lv::photo::parseExifDateTime(text.substr(0, half), text.substr(half));
    (void)lv::photo::parseIsoDateTime(text);

    static std::string path = [] {
        char tmpl[] = "/tmp/fuzz-photo-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        return std::string(tmpl);
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    lv::photo::MediaFileInfo info = lv::photo::readImageInfo(path);
    if (info.width < 0 || info.height < 0 || info.orientation < 1 || info.orientation > 8) __builtin_trap();
    return 0;
}
