#pragma once
// A detected photo's bytes: how many pixels they would decode to (read from
// the header, nothing decoded), and writing them into a folder under a free
// name, so that two photos of one name never share a file.
//
// Thread-safe (no shared state).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace lv {

namespace WebPhotoFile {

// Photos are decoded only up to this many pixels; more counts as no photo.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;
// The body of a photo is read whole up to this size.
inline constexpr std::int64_t kMaxBytes = std::int64_t(64) << 20;

// Width times height of a JPEG, PNG, GIF or BMP; nullopt for other data.
std::optional<std::uint64_t> pixelCount(const Data& data);

// Writes `data` into `folder` (made when missing) under `name`, or the first
// free numbered name for it when the folder holds that name. The name used,
// or nullopt when nothing could be written.
std::optional<std::string> writeUnderFreeName(const std::string& folder, const std::string& name, const Data& data);

} // namespace WebPhotoFile

} // namespace lv
