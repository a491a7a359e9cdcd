#pragma once
// What kind of page a file gets in the preview, and the texts its page shows.
#include <cstdint>
#include <string>

namespace lv {

enum class QLPreviewKind { Image, Text, PDF, Audio, Video, Other };

// By the file's extension; a file with another extension whose start reads
// as UTF-8 text without control bytes is text.
QLPreviewKind previewKindForFile(const std::string& path);
// "512 bytes", "12 KB", "1.2 MB", "3.4 GB" (powers of 1000).
std::string readableByteCount(std::int64_t bytes);
// The start of a text file as valid UTF-8, at most `limit` bytes.
std::string readTextStart(const std::string& path, std::size_t limit);

} // namespace lv
