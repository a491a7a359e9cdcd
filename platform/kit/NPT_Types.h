#pragma once
// Fixed-width types of the kit's runtime layer.
#include <cstddef>
#include <cstdint>

typedef std::int8_t NPT_Int8;
typedef std::uint8_t NPT_UInt8;
typedef std::uint8_t NPT_Byte;
typedef std::int16_t NPT_Int16;
typedef std::uint16_t NPT_UInt16;
typedef std::int32_t NPT_Int32;
typedef std::uint32_t NPT_UInt32;
typedef std::int64_t NPT_Int64;
typedef std::uint64_t NPT_UInt64;
typedef unsigned int NPT_Size;        // sizes of in-memory blocks
typedef std::uint64_t NPT_LargeSize;  // sizes of streams and files
typedef std::uint64_t NPT_Position;   // offsets in streams and files
typedef std::int64_t NPT_Offset;
typedef unsigned int NPT_Cardinal;
typedef unsigned int NPT_Ordinal;
typedef std::uint32_t NPT_Flags;
typedef int NPT_Timeout;              // milliseconds
constexpr NPT_Timeout NPT_TIMEOUT_INFINITE = -1;
