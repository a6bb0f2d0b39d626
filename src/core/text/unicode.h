#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode helpers over UTF-8 text. All inputs are expected to be valid UTF-8
// (everything that enters the program passes through decode_bytes or a JSON
// parser that validates); invalid sequences are treated as U+FFFD.
namespace qv::text {

// Full Unicode case folding (ß folds to ss, İ to i̇).
std::string casefold(std::string_view text);

// Upper case by the root locale's full mapping, independent of the user's
// locale ("Tespit Yöntemi" -> "TESPIT YÖNTEMI").
std::string upper(std::string_view text);

// Canonical composition (NFC).
std::string nfc(std::string_view text);

// Non-empty, first character XID_Start or "_", the rest XID_Continue.
bool is_identifier(std::string_view text);

bool is_valid_utf8(std::string_view text) noexcept;

// The white-space set of the program: tab, LF, VT, FF, CR, U+001C..U+001F,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_space(char32_t c) noexcept;

// Decodes the code point at `pos` and advances `pos`; an invalid sequence
// yields U+FFFD and advances one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;
void append_utf8(char32_t c, std::string& out);

std::size_t code_point_length(std::string_view text) noexcept;
std::size_t utf16_length(std::string_view text) noexcept;
// The first `count` code points (or all when shorter).
std::string_view prefix_code_points(std::string_view text, std::size_t count) noexcept;
// Code points [start, start + count).
std::string_view slice_code_points(std::string_view text, std::size_t start,
                                   std::size_t count) noexcept;
// UTF-16 units [start, start + count); a surrogate pair cut in half is left
// out rather than split.
std::string_view slice_utf16(std::string_view text, std::size_t start, std::size_t count) noexcept;

std::string_view trim(std::string_view text) noexcept;
std::string_view trim_end(std::string_view text) noexcept;
bool is_blank(std::string_view text) noexcept;
// Trims and replaces every inner run of white space by one blank.
std::string collapse_whitespace(std::string_view text);

// Decodes the bytes of a file from another program. Tried in order, first
// success wins: UTF-8 (a leading byte-order mark removed), UTF-16 (byte order
// from a byte-order mark; little-endian without one, but only when the bytes
// hold a NUL, as every UTF-16 text with ASCII in it does and no single-byte
// code page text does), Windows-1254, Windows-1252, then UTF-8 with U+FFFD
// replacing what is invalid.
// The decoded text costs about its own size beside the bytes (about nothing
// for UTF-8 given as an rvalue, which is taken over); a conversion that fails
// throws instead of returning less than the bytes said.
std::string decode_bytes(std::string_view bytes);
std::string decode_bytes(std::string&& bytes);
inline std::string decode_bytes(const std::string& bytes) {
    return decode_bytes(std::string_view(bytes));
}
inline std::string decode_bytes(const char* bytes) { return decode_bytes(std::string_view(bytes)); }

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace qv::text
