#include "core/text/unicode.h"

#include <simdjson.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace qv::text {

namespace {

bool is_ascii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU takes every length as int32_t. Each call gets at most this many bytes
// or units, so no size is ever cut short, whatever the size of the text, and
// the buffers beside the text stay small.
constexpr std::size_t PIECE = std::size_t{1} << 16;

[[noreturn]] void conversion_failed(const char* what, UErrorCode status) {
    throw std::runtime_error(std::string(what) + " failed: " + u_errorName(status));
}

// Appends the UTF-8 form of UTF-16 units (no unpaired surrogates).
void append_utf16(const UChar* units, std::size_t size, std::string& out) {
    constexpr std::size_t STEP = 4096;  // units per call: the buffer stays on the stack
    char buffer[STEP * 3];
    for (std::size_t done = 0; done < size;) {
        std::size_t n = std::min(size - done, STEP);
        // Keep a surrogate pair together.
        if (n < size - done && U16_IS_LEAD(units[done + n - 1])) --n;
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(buffer, static_cast<int32_t>(sizeof buffer), &length, units + done,
                           static_cast<int32_t>(n), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) conversion_failed("UTF-16 to UTF-8 conversion", status);
        out.append(buffer, static_cast<std::size_t>(length));
        done += n;
    }
}

// The UTF-8 length of UTF-16 units (a surrogate pair makes four bytes, two
// per unit), counted without converting.
std::size_t utf8_length(const UChar* units, std::size_t size) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const UChar u = units[i];
        bytes += u < 0x80 ? 1 : u < 0x800 ? 2 : U16_IS_SURROGATE(u) ? 2 : 3;
    }
    return bytes;
}

// The end of the next piece of UTF-8 text from `begin`: at most PIECE bytes,
// on a code point boundary, and after an ASCII character where there is one
// near the limit, so that no mapping loses the character before the cut.
std::size_t piece_end(std::string_view text, std::size_t begin) {
    if (text.size() - begin <= PIECE) return text.size();
    std::size_t end = begin + PIECE;
    for (std::size_t back = end; back > end - 256; --back) {
        if (static_cast<unsigned char>(text[back - 1]) < 0x80) return back;
    }
    while (end > begin && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

// A UTF-16 mapping of ICU (case folding, upper case) over UTF-8 text, piece
// by piece. The mappings used here look at no context beyond a character.
template <class Mapper>
std::string map_utf16(std::string_view text, Mapper mapper) {
    std::string out;
    out.reserve(text.size());
    std::vector<UChar> source(PIECE);
    std::vector<UChar> target(PIECE + 64);
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = piece_end(text, begin);
        int32_t units = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &units,
                             text.data() + begin, static_cast<int32_t>(end - begin), 0xFFFD,
                             nullptr, &status);
        if (U_FAILURE(status)) conversion_failed("UTF-8 to UTF-16 conversion", status);
        int32_t length = mapper(target.data(), static_cast<int32_t>(target.size()), source.data(),
                                units, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // Full mappings may lengthen a piece (ß -> ss) up to three times.
            target.resize(static_cast<std::size_t>(length));
            status = U_ZERO_ERROR;
            length = mapper(target.data(), static_cast<int32_t>(target.size()), source.data(),
                            units, &status);
        }
        if (U_FAILURE(status)) conversion_failed("Case mapping", status);
        append_utf16(target.data(), static_cast<std::size_t>(length), out);
        begin = end;
    }
    return out;
}

// Decodes with an ICU converter, in pieces and in two passes: the first
// checks that the code page fits and counts the result, the second writes it
// into a string of exactly that size. So the decoded text costs its own size
// and nothing more. Fails on any byte the code page leaves undefined.
bool decode_code_page(const char* name, std::string_view bytes, std::string& out) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(name, &status), &ucnv_close);
    if (U_FAILURE(status)) return false;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) return false;
    std::vector<UChar> units(PIECE + 16);

    // Runs the conversion, handing each piece of units to `take`; false when
    // the bytes do not fit the code page or `take` refuses a piece.
    auto convert = [&](auto take) {
        ucnv_resetToUnicode(conv.get());
        const char* source = bytes.data();
        const char* const limit = bytes.data() + bytes.size();
        for (;;) {
            const char* piece_limit =
                static_cast<std::size_t>(limit - source) > PIECE ? source + PIECE : limit;
            UChar* target = units.data();
            UErrorCode piece_status = U_ZERO_ERROR;
            ucnv_toUnicode(conv.get(), &target, units.data() + units.size(), &source, piece_limit,
                           nullptr, piece_limit == limit, &piece_status);
            if (U_FAILURE(piece_status) && piece_status != U_BUFFER_OVERFLOW_ERROR) return false;
            if (!take(units.data(), static_cast<std::size_t>(target - units.data()))) return false;
            if (source == limit && piece_status != U_BUFFER_OVERFLOW_ERROR) return true;
        }
    };

    std::size_t length = 0;
    const bool fits = convert([&](const UChar* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const UChar u = data[i];
            // ICU maps the bytes a Windows code page leaves undefined (0x81,
            // 0x8D, ...) to the C1 controls instead of failing; the defined
            // bytes never give one, so a C1 control means the code page does
            // not fit.
            if (u >= 0x80 && u <= 0x9F) return false;
            length += u < 0x80 ? 1 : u < 0x800 ? 2 : U16_IS_SURROGATE(u) ? 2 : 3;
        }
        return true;
    });
    if (!fits) return false;
    std::string decoded;
    decoded.reserve(length);
    convert([&](const UChar* data, std::size_t n) {
        append_utf16(data, n, decoded);
        return true;
    });
    out = std::move(decoded);
    return true;
}

// Reads UTF-16 from bytes in pieces; false for an odd length or an unpaired
// surrogate.
bool decode_utf16(std::string_view bytes, bool little_endian, std::string& out) {
    if (bytes.size() % 2 != 0) return false;
    const std::size_t count = bytes.size() / 2;
    std::vector<UChar> units(PIECE);
    auto unit_at = [&](std::size_t i) {
        const auto lo = static_cast<unsigned char>(bytes[2 * i + (little_endian ? 0 : 1)]);
        const auto hi = static_cast<unsigned char>(bytes[2 * i + (little_endian ? 1 : 0)]);
        return static_cast<UChar>(lo | (hi << 8));
    };
    // Both passes see the same pieces, each ending after a whole pair.
    auto convert = [&](auto take) {
        for (std::size_t done = 0; done < count;) {
            std::size_t n = std::min(count - done, PIECE);
            for (std::size_t i = 0; i < n; ++i) units[i] = unit_at(done + i);
            if (n < count - done && U16_IS_LEAD(units[n - 1])) --n;
            for (std::size_t i = 0; i < n; ++i) {
                if (U16_IS_LEAD(units[i])) {
                    if (i + 1 >= n || !U16_IS_TRAIL(units[i + 1])) return false;
                    ++i;
                } else if (U16_IS_TRAIL(units[i])) {
                    return false;
                }
            }
            take(units.data(), n);
            done += n;
        }
        return true;
    };
    std::size_t length = 0;
    if (!convert([&](const UChar* data, std::size_t n) { length += utf8_length(data, n); }))
        return false;
    std::string decoded;
    decoded.reserve(length);
    convert([&](const UChar* data, std::size_t n) { append_utf16(data, n, decoded); });
    out = std::move(decoded);
    return true;
}

}  // namespace

std::string casefold(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return map_utf16(
        text, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
            return u_strFoldCase(dest, cap, src, len, U_FOLD_CASE_DEFAULT, status);
        });
}

std::string upper(std::string_view text) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }
    return map_utf16(
        text, [](UChar* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* status) {
            return u_strToUpper(dest, cap, src, len, "", status);
        });
}

std::string nfc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) return std::string(text);
    return out;
}

bool is_identifier(std::string_view text) {
    if (text.empty()) return false;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        const bool ok =
            first ? (c == U'_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START))
                  : u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE);
        if (!ok) return false;
        first = false;
    }
    return true;
}

bool is_valid_utf8(std::string_view text) noexcept {
    return simdjson::validate_utf8(text.data(), text.size());
}

bool is_space(char32_t c) noexcept {
    if (c < 0x80) return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
        ++pos;
        return c;
    }
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto i = static_cast<int32_t>(pos);
    const auto length = static_cast<int32_t>(text.size());
    UChar32 cp = 0;
    U8_NEXT(s, i, length, cp);
    pos = static_cast<std::size_t>(i);
    return cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
}

void append_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    uint8_t buf[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, 4, static_cast<UChar32>(c), error);
    if (error) {
        out += "\xEF\xBF\xBD";
        return;
    }
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::size_t code_point_length(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        next_code_point(text, pos);
        ++count;
    }
    return count;
}

std::size_t utf16_length(std::string_view text) noexcept {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size();)
        count += next_code_point(text, pos) > 0xFFFF ? 2 : 1;
    return count;
}

std::string_view prefix_code_points(std::string_view text, std::size_t count) noexcept {
    return slice_code_points(text, 0, count);
}

std::string_view slice_code_points(std::string_view text, std::size_t start,
                                   std::size_t count) noexcept {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < start && pos < text.size(); ++i) next_code_point(text, pos);
    const std::size_t begin = pos;
    for (std::size_t i = 0; i < count && pos < text.size(); ++i) next_code_point(text, pos);
    return text.substr(begin, pos - begin);
}

std::string_view slice_utf16(std::string_view text, std::size_t start, std::size_t count) noexcept {
    std::size_t pos = 0;
    std::size_t unit = 0;
    while (pos < text.size() && unit < start) {
        std::size_t next = pos;
        const std::size_t width = next_code_point(text, next) > 0xFFFF ? 2 : 1;
        if (unit + width > start) {  // the slice starts inside a pair
            pos = next;
            unit += width;
            break;
        }
        pos = next;
        unit += width;
    }
    const std::size_t begin = pos;
    const std::size_t stop = start + count;
    while (pos < text.size()) {
        std::size_t next = pos;
        const std::size_t width = next_code_point(text, next) > 0xFFFF ? 2 : 1;
        if (unit + width > stop) break;
        pos = next;
        unit += width;
    }
    return text.substr(begin, pos - begin);
}

std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_space(next_code_point(text, next))) break;
        begin = next;
    }
    return trim_end(text.substr(begin));
}

std::string_view trim_end(std::string_view text) noexcept {
    const std::size_t begin = 0;
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the previous code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::size_t probe = start;
        if (!is_space(next_code_point(text, probe)) || probe != end) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) noexcept { return trim(text).empty(); }

std::string collapse_whitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(text, pos);
        if (is_space(c)) {
            pending_space = !out.empty();
            continue;
        }
        if (pending_space) {
            out += ' ';
            pending_space = false;
        }
        out.append(text.data() + start, pos - start);
    }
    return out;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(bytes, pos);
        if (c == U'\uFFFD') {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, pos - start);
        }
    }
    return out;
}

namespace {

// Bytes that are not UTF-8 (with or without a byte-order mark).
std::string decode_other(std::string_view bytes) {
    std::string out;
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<unsigned char>(bytes[0]);
        const auto b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFF && b1 == 0xFE) {
            if (decode_utf16(bytes.substr(2), true, out)) return out;
        } else if (b0 == 0xFE && b1 == 0xFF) {
            if (decode_utf16(bytes.substr(2), false, out)) return out;
        } else if (bytes.find('\0') != std::string_view::npos && decode_utf16(bytes, true, out)) {
            return out;
        }
    }
    if (decode_code_page("windows-1254", bytes, out)) return out;
    if (decode_code_page("windows-1252", bytes, out)) return out;
    return to_valid_utf8(bytes);
}

bool has_utf8_bom(std::string_view bytes) {
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0;
}

}  // namespace

std::string decode_bytes(std::string_view bytes) {
    if (has_utf8_bom(bytes) && is_valid_utf8(bytes.substr(3))) return std::string(bytes.substr(3));
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return decode_other(bytes);
}

std::string decode_bytes(std::string&& bytes) {
    const std::string_view view(bytes);
    if (has_utf8_bom(view) && is_valid_utf8(view.substr(3))) {
        bytes.erase(0, 3);
        return std::move(bytes);
    }
    if (is_valid_utf8(view)) return std::move(bytes);
    return decode_other(view);
}

}  // namespace qv::text
