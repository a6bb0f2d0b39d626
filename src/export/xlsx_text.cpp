#include "core/text/unicode.h"
#include "export/cells.h"
#include "export/xlsx_book.h"
#include "roundtrip/workbook/cell_text.h"

namespace qv::exports {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// NUL would end the text in the library's hands; a surrogate half or a
// broken sequence makes the file one no program opens.
std::string clean(std::string_view text) {
    if (text.find('\0') == std::string_view::npos && text::is_valid_utf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = text::next_code_point(text, pos);
        text::append_utf8(c == 0 || is_surrogate(c) ? REPLACEMENT : c, out);
    }
    return out;
}

}  // namespace

std::string xlsx_text(std::string_view text) {
    const std::string plain = clean(text);
    std::string escaped = roundtrip::escape_ooxml_text(plain);
    // Excel counts UTF-16 units, the library counts characters of what it
    // is given (the escaped form). Neither count exceeds the escaped form's
    // bytes, so most texts need no counting.
    if (escaped.size() <= EXCEL_MAX_CELL || (text::utf16_length(plain) <= EXCEL_MAX_CELL &&
                                             text::code_point_length(escaped) <= EXCEL_MAX_CELL)) {
        return escaped;
    }
    const std::size_t budget = EXCEL_MAX_CELL - 16;
    std::string_view keep = text::slice_utf16(plain, 0, budget);
    for (;;) {
        escaped = roundtrip::escape_ooxml_text(keep);
        const std::size_t length = text::code_point_length(escaped);
        if (length <= budget) break;
        keep = text::prefix_code_points(keep, text::code_point_length(keep) - (length - budget));
    }
    escaped += CELL_CUT_MARK;
    return escaped;
}

}  // namespace qv::exports
