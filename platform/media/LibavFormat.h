#pragma once
// A media file opened with libavformat, closed when the handle goes. Used by
// the photo library's readers and decoders; callable from any thread.
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lv::photo {

struct FormatContextClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextClose>;

// The file opened and its streams probed; null when libavformat cannot read it.
inline FormatContextPtr openMediaFile(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
    FormatContextPtr ctx(raw);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0) return nullptr;
    return ctx;
}

} // namespace lv::photo
