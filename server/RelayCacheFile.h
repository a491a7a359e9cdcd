#pragma once
// File operations the relays' cache files share: unique names, appends,
// positioned reads and the copy of a file's tail that trimming goes through.
// Errors show as fewer bytes (or false); nothing throws.
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace lv::RelayCacheFile {

// "<prefix>_HHmmss_<n><extension>", n a number no other file of this process has.
std::string newName(const std::string& prefix, const std::string& extension);
// Creates `path` empty (an existing file is replaced); false when it cannot.
bool createEmpty(const std::string& path);
// Appends `data`; the bytes written.
std::size_t append(const std::string& path, const Data& data);
// Up to `length` bytes at `offset`; fewer at the end, none when unreadable.
Data read(const std::string& path, std::int64_t offset, std::int64_t length);
// Replaces `path` by its bytes from `start` on, copied 1 MiB at a time
// through `temp`; false (and `path` unchanged) on failure.
bool keepTail(const std::string& path, std::int64_t start, const std::string& temp);

} // namespace lv::RelayCacheFile
