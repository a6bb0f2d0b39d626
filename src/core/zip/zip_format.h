#pragma once

#include <cstddef>
#include <cstdint>

// The parts of the ZIP format the program writes and reads: the classic
// format without ZIP64, little-endian records, entries stored or deflated.
namespace qv::zip::format {

inline constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
inline constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
inline constexpr std::uint32_t END_OF_CENTRAL_DIRECTORY_SIGNATURE = 0x06054b50;

// Fixed sizes of the records, without their names, extras and comments.
inline constexpr std::size_t LOCAL_HEADER_SIZE = 30;
inline constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
inline constexpr std::size_t END_OF_CENTRAL_DIRECTORY_SIZE = 22;

inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATED = 8;

// "Version needed to extract": 1.0 for stored entries, 2.0 for deflated
// ones. Written as "version made by" too, with the MS-DOS host (high byte
// 0), so that no Unix permissions are read from the attributes.
inline constexpr std::uint16_t VERSION_STORED = 10;
inline constexpr std::uint16_t VERSION_DEFLATED = 20;

// General-purpose flag bit 11: the name is UTF-8.
inline constexpr std::uint16_t FLAG_UTF8_NAME = 0x0800;

// Every entry carries the same modification time, the earliest the format
// can hold (1980-01-01 00:00:00): the same input gives the same bytes.
inline constexpr std::uint16_t DOS_TIME = 0;
inline constexpr std::uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

// Without ZIP64 an archive holds at most this many entries, and every size
// and offset stays below 4 GiB.
inline constexpr std::size_t MAX_ENTRIES = 0xFFFF;
inline constexpr std::uint64_t MAX_SIZE = 0xFFFFFFFFull;
inline constexpr std::size_t MAX_NAME_BYTES = 0xFFFF;

}  // namespace qv::zip::format
