// M3U8 text from outside: parsing never crashes, stays within its bounds,
// and every URI it gives back is absolute.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/net/M3U8Parser.h"
#include "platform/net/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The base URL gives relative URIs something to resolve against, which is what the absolute
    // checks below rely on.
    auto result = lv::M3U8Parser::parse(text, "http://fuzz.example/a/b/list.m3u8");
    auto* model = std::get_if<lv::M3U8PlaylistModel>(&result);
    // The result is a variant; an alternative other than the model is a refused text and a valid
    // outcome.
    if (!model) return 0;
    if (model->masterPlaylist) {
        // A broken limit, a URI that is no URL or a negative duration aborts, so the fuzzer
        // records the input as a crash. A duration of 0 passes.
        if (model->masterPlaylist->variants.size() > lv::M3U8Parser::kMaxVariants) std::abort();
        for (const auto& v : model->masterPlaylist->variants)
            if (!lv::URL::withString(v.URI)) std::abort();
    }
    if (model->mainMediaPlaylist) {
        if (model->mainMediaPlaylist->segments.size() > lv::M3U8Parser::kMaxSegments) std::abort();
        for (const auto& s : model->mainMediaPlaylist->segments)
            if (!lv::URL::withString(s.URI) || s.duration < 0) std::abort();
    }
    return 0;
}
