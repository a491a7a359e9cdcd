#pragma once
// Whole-file reads and atomic whole-file writes: the new contents go to a
// temporary file in the same folder, are flushed to disk (fsync), then
// renamed over the target, and the folder is synced, so a crash leaves
// either the old file or the new one, never a mix. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace lv {

class AtomicFile {
public:
    // The new file gets `mode` (0600 for files that may hold secrets).
    static bool write(const std::string& path, std::string_view contents, std::string* error = nullptr,
                      mode_t mode = 0644);
    // nullopt with `error` set (errno text) when the file cannot be read.
    static std::optional<std::string> read(const std::string& path, std::string* error = nullptr);
    // Reads at most `maxBytes`; a larger file is refused.
    static std::optional<std::string> read(const std::string& path, std::size_t maxBytes, std::string* error);
    // The same as bytes. A folder, or a file that fails while being read,
    // gives nullopt (stream reads would throw there).
    static std::optional<std::vector<std::uint8_t>> readBytes(const std::string& path, std::string* error = nullptr);
};

} // namespace lv
