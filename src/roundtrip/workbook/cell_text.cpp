/*
 * Converts between raw text and the text stored in cells, in two layers. encode_cell_text and
 * decode_cell_text replace control characters, the sentinel character itself, U+FFFE and U+FFFF
 * with the sentinel's bytes plus a two-character token. escape_ooxml_text and unescape_ooxml_text
 * protect and read "_xHHHH_" sequences. cell_form applies the escape and then the protection, and
 * cell_form_units and split_utf16 measure that form in UTF-16 units so long values can be cut into
 * cells that fit.
 */
#include "roundtrip/workbook/cell_text.h"

#include <stdexcept>

#include "core/text/unicode.h"
#include "roundtrip/workbook/workbook_error.h"

namespace qv::roundtrip {

namespace {

constexpr std::string_view SENTINEL_UTF8 = "\xEE\x80\x80";
constexpr char HEX[] = "0123456789ABCDEF";

// Tab and newline are kept as they are; other controls below 0x20 are escaped.
bool needs_cell_escape(char32_t c) noexcept {
    return (c < 0x20 && c != '\t' && c != '\n') || c == CELL_ESCAPE_SENTINEL || c == 0xFFFE ||
           c == 0xFFFF;
}

// Bytes that can start a character the cell escape changes: the controls,
// and the lead byte of U+E000 (EE) and of U+FFFE and U+FFFF (EF).
bool may_need_cell_escape(std::string_view text) noexcept {
    // A byte-level prefilter: a true result only sends the text to the per-character path, where
    // needs_cell_escape decides.
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && b != '\t' && b != '\n') || b == 0xEE || b == 0xEF) return true;
    }
    return false;
}

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "_xHHHH_" at `pos` (hex digits of either case).
bool ooxml_escape_at(std::string_view text, std::size_t pos) noexcept {
    // A match needs seven characters: underscore, x, four hex digits and a closing underscore, so
    // "_x41_" is not one.
    if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
        return false;
    }
    for (std::size_t i = pos + 2; i < pos + 6; ++i) {
        if (hex_value(text[i]) < 0) return false;
    }
    return true;
}

// Only called where ooxml_escape_at holds, so every hex_value here is non-negative.
unsigned ooxml_escape_value(std::string_view text, std::size_t pos) noexcept {
    unsigned v = 0;
    for (std::size_t i = pos + 2; i < pos + 6; ++i)
        v = v * 16 + static_cast<unsigned>(hex_value(text[i]));
    return v;
}

[[noreturn]] void malformed() {
    throw RoundTripWorkbookError(WorkbookFault::cell_escape_malformed);
}

}  // namespace

std::string encode_cell_text(std::string_view text) {
    if (!may_need_cell_escape(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const char32_t c = text::next_code_point(text, pos);
        if (!needs_cell_escape(c)) {
            out.append(text.substr(start, pos - start));
            continue;
        }
        // The escaped form is the sentinel bytes followed by a two-character token; 0x07, for
        // example, becomes the sentinel followed by "07".
        out.append(SENTINEL_UTF8);
        if (c == CELL_ESCAPE_SENTINEL) {
            out.append(CELL_ESCAPE_SELF_TOKEN);
        } else if (c == 0xFFFE) {
            out.append("FE");
        } else if (c == 0xFFFF) {
            out.append("FD");
        } else {
            // c is below 0x20 here, so c >> 4 is 0 or 1 and the token runs from 00 to 1F.
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}

std::string decode_cell_text(std::string_view text) {
    // Text without the sentinel bytes is returned as it is.
    std::size_t found = text.find(SENTINEL_UTF8);
    if (found == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (found != std::string_view::npos) {
        out.append(text.substr(pos, found - pos));
        const std::size_t token = found + SENTINEL_UTF8.size();
        // The token is the next two characters; anything but two ASCII
        // upper-case hex digits is malformed.
        if (token + 2 > text.size()) malformed();
        const char a = text[token];
        const char b = text[token + 1];
        const bool hex_a = (a >= '0' && a <= '9') || (a >= 'A' && a <= 'F');
        const bool hex_b = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'F');
        if (!hex_a || !hex_b) malformed();
        // Lower-case hex such as "0a" is malformed here, though hex_value accepts it.
        const auto code = static_cast<char32_t>(hex_value(a) * 16 + hex_value(b));
        // FF gives back the sentinel character, FE gives U+FFFE and FD gives U+FFFF; any other
        // token must be a control other than tab or newline, so "41" or "0A" is out of range.
        if (code == 0xFF) {
            text::append_utf8(CELL_ESCAPE_SENTINEL, out);
        } else if (code == 0xFE) {
            text::append_utf8(0xFFFE, out);
        } else if (code == 0xFD) {
            text::append_utf8(0xFFFF, out);
        } else if (code < 0x20 && code != '\t' && code != '\n') {
            out += static_cast<char>(code);
        } else {
            throw RoundTripWorkbookError(WorkbookFault::cell_escape_out_of_range);
        }
        pos = token + 2;
        // The search resumes after the token, so a token's characters are never read as part of
        // the next sentinel.
        found = text.find(SENTINEL_UTF8, pos);
    }
    out.append(text.substr(pos));
    return out;
}

std::string escape_ooxml_text(std::string_view text) {
    std::size_t found = text.find("_x");
    if (found == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t pos = 0;
    while (found != std::string_view::npos) {
        if (ooxml_escape_at(text, found)) {
            out.append(text.substr(pos, found - pos));
            // Only the "_x005F" prefix is inserted and pos stays at the match, so "_x0041_"
            // becomes "_x005F_x0041_" once the next append copies the sequence itself.
            out.append("_x005F");
            pos = found;
        }
        // Searching from found + 1 also finds candidates that overlap the last one.
        found = text.find("_x", found + 1);
    }
    out.append(text.substr(pos));
    return out;
}

bool unescape_ooxml_text(std::string_view text, std::string& out) {
    out.clear();
    std::size_t found = text.find("_x");
    if (found == std::string_view::npos) {
        out.assign(text);
        return true;
    }
    std::size_t pos = 0;
    while (found != std::string_view::npos) {
        if (!ooxml_escape_at(text, found)) {
            found = text.find("_x", found + 1);
            continue;
        }
        out.append(text.substr(pos, found - pos));
        char32_t c = ooxml_escape_value(text, found);
        std::size_t next = found + 7;
        // A high surrogate must be followed at once by an escaped low surrogate: "_xD83D__xDE00_"
        // gives U+1F600, while a lone surrogate of either kind returns false.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (!ooxml_escape_at(text, next)) return false;
            const char32_t low = ooxml_escape_value(text, next);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            next += 7;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        // Each match, "_x005F_" included, becomes its character, which undoes escape_ooxml_text:
        // "_x005F_x0041_" reads back as "_x0041_".
        text::append_utf8(c, out);
        pos = next;
        found = text.find("_x", pos);
    }
    out.append(text.substr(pos));
    return true;
}

std::string cell_form(std::string_view text) { return escape_ooxml_text(encode_cell_text(text)); }

// Skips both passes of cell_form when neither layer could change the text, reusing out's buffer.
void assign_cell_form(std::string_view text, std::string& out) {
    if (!may_need_cell_escape(text) && text.find("_x") == std::string_view::npos) {
        out.assign(text);
        return;
    }
    out = cell_form(text);
}

std::size_t utf16_units(std::string_view text) noexcept { return text::utf16_length(text); }

unsigned plain_cell_units(char32_t c) noexcept { return c > 0xFFFF ? 2 : 1; }

// An escaped character counts 3 units: the sentinel and its two-character token.
unsigned escaped_cell_units(char32_t c) noexcept {
    return needs_cell_escape(c) ? 3 : plain_cell_units(c);
}

std::size_t cell_form_units(std::string_view text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        // Printable ASCII other than the underscore is one unit and never escaped, so it skips
        // decoding.
        if (b >= 0x20 && b < 0x80 && b != '_') {
            ++units;
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = text::next_code_point(text, pos);
        units += escaped_cell_units(c);
        // An underscore that starts "_xHHHH_" gains the 6 units of the "_x005F" that
        // escape_ooxml_text inserts.
        if (c == '_' && ooxml_escape_at(text, start)) units += 6;
    }
    return units;
}

std::vector<std::string_view> split_utf16(std::string_view value, std::size_t max_units,
                                          CellMeasure measure) {
    // Throws std::invalid_argument for zero, and below for a limit smaller than one character's
    // units.
    if (max_units < 1) throw std::invalid_argument("max_units must be positive");
    std::vector<std::string_view> chunks;
    std::size_t chunk_start = 0;
    std::size_t chunk_units = 0;
    std::size_t pos = 0;
    while (pos < value.size()) {
        const std::size_t start = pos;
        const char32_t c = text::next_code_point(value, pos);
        std::size_t units =
            measure == CellMeasure::plain ? plain_cell_units(c) : escaped_cell_units(c);
        if (measure == CellMeasure::cell_form && c == '_' && ooxml_escape_at(value, start))
            units += 6;
        if (units > max_units) {
            throw std::invalid_argument("max_units cannot contain one Unicode character");
        }
        // A chunk closes before the character that would overflow it; start > chunk_start gives
        // every chunk at least one character. With max 4 and the plain measure, "abcde" gives
        // "abcd" and "e".
        if (start > chunk_start && chunk_units + units > max_units) {
            chunks.push_back(value.substr(chunk_start, start - chunk_start));
            chunk_start = start;
            chunk_units = 0;
        }
        chunk_units += units;
    }
    // The last chunk is always pushed, so an empty value gives one empty chunk.
    chunks.push_back(value.substr(chunk_start));
    return chunks;
}

}  // namespace qv::roundtrip
