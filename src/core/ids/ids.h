#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv {

// Current UTC time as 2026-12-14T12:23:49.042889+00:00; the fraction is left
// out when the microseconds are exactly zero.
std::string utc_now_iso();

// The same form for a moment given in microseconds since the Unix epoch;
// empty when the moment lies outside the years 1 to 9999.
std::optional<std::string> iso_from_unix_micros(std::int64_t micros);

// A random UUID version 4 as 32 lowercase hexadecimal digits.
std::string new_record_uid();
// The 16 bytes those digits spell.
std::array<unsigned char, 16> new_record_uid_bytes();

// The first 20 hexadecimal digits of SHA-256 over the parts joined by U+001F.
// Absent parts (nullopt) are left out entirely; empty texts count as parts.
std::string stable_id(std::span<const std::optional<std::string_view>> parts);
std::string stable_id(std::initializer_list<std::optional<std::string_view>> parts);

// SHA-256 of bytes, as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Cryptographically random bytes.
void random_bytes(unsigned char* out, std::size_t count);

}  // namespace qv
