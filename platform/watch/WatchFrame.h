#pragma once
// Frames of the companion protocol (WatchProtocol.md beside this file): a
// 4-byte big-endian length, then that many bytes of an XML property list
// whose root is a dictionary with a "kind".
//
// Thread-safe (no shared state).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace lv::watch {

// Largest body of a frame; a file frame may be larger.
inline constexpr std::uint32_t kMaxFrameLength = 1u << 20;
inline constexpr std::uint32_t kMaxFileFrameLength = 64u << 20;
inline constexpr std::size_t kHeaderLength = 4;

// The kinds a frame may have.
inline constexpr char kHello[] = "hello";
inline constexpr char kMessage[] = "message";
inline constexpr char kReply[] = "reply";
inline constexpr char kData[] = "data";
inline constexpr char kFile[] = "file";
inline constexpr char kContext[] = "context";
inline constexpr char kEvent[] = "event";

bool isKnownKind(std::string_view kind);

// Header and body of `frame`; nullopt when it cannot be written or is
// longer than its kind allows.
std::optional<std::string> encodeFrame(const Dictionary& frame);

// The body length of a header (its first four bytes).
std::uint32_t frameLength(const std::uint8_t* header);

// A received body: nullopt with `error` set when it is no property list,
// not a dictionary, of no known kind, or longer than its kind allows.
std::optional<Dictionary> decodeFrame(std::string_view body, std::string* error = nullptr);

} // namespace lv::watch
