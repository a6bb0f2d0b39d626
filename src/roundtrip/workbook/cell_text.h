#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How a text of the document becomes the text of one spreadsheet cell and
// back, without loss.
namespace qv::roundtrip {

inline constexpr std::string_view WORKBOOK_SCHEMA = "quenvarro.workbook.v1";
// A value whose cell form is longer goes to the LongText sheet; every chunk
// there fits in it.
inline constexpr std::size_t MAX_CELL_UTF16_UNITS = 30000;
inline constexpr std::string_view LONGTEXT_PREFIX = "__Quenvarro_LONGTEXT__:";
inline constexpr char32_t CELL_ESCAPE_SENTINEL = 0xE000;
inline constexpr std::string_view CELL_ESCAPE_SELF_TOKEN = "FF";

// The cell escape: the control characters other than TAB and LF, and the
// two non-characters U+FFFE and U+FFFF (which XML cannot hold either),
// become U+E000 and two upper-case hexadecimal digits; U+E000 itself becomes
// U+E000 "FF". Controls use their code (U+000D -> "0D"), U+FFFE is "FE" and
// U+FFFF is "FD".
std::string encode_cell_text(std::string_view text);
// Undoes it; throws RoundTripWorkbookError INVALID_CELL_ESCAPE on a bad
// escape.
std::string decode_cell_text(std::string_view text);

// Spreadsheet programs read "_xHHHH_" in cell text as the character U+HHHH.
// A literal one in our text is written as "_x005F_xHHHH_" (an escaped
// underscore) so that it survives; reading decodes every "_xHHHH_" (either
// case of hex digits) once, left to right, joining surrogate pairs. Returns
// false for an escape of a lone surrogate half.
std::string escape_ooxml_text(std::string_view text);
bool unescape_ooxml_text(std::string_view text, std::string& out);

// What a cell holds for `text`: both escapes applied.
std::string cell_form(std::string_view text);
// The same into `out` (replacing its content), without a copy in between
// when the text needs no escape, which is nearly always.
void assign_cell_form(std::string_view text, std::string& out);
// Its length in UTF-16 code units, without building it.
std::size_t cell_form_units(std::string_view text);

// Length in UTF-16 code units.
std::size_t utf16_units(std::string_view text) noexcept;
unsigned plain_cell_units(char32_t c) noexcept;
// Units of the character once cell-escaped (3 for an escaped one).
unsigned escaped_cell_units(char32_t c) noexcept;

enum class CellMeasure {
    plain,  // UTF-16 units of the text itself
    // UTF-16 units of the cell form: escaped characters count 3, and an
    // underscore that begins a literal "_xHHHH_" counts the 6 units of its
    // escape as well.
    cell_form,
};

// Cuts `value` into consecutive pieces of at most `max_units` under the
// measure, never inside a character (so never between the halves of a
// surrogate pair, nor inside an escape). Always at least one piece; the
// pieces joined give the value. Throws std::invalid_argument when max_units
// is 0 or one character alone does not fit.
std::vector<std::string_view> split_utf16(std::string_view value,
                                          std::size_t max_units = MAX_CELL_UTF16_UNITS,
                                          CellMeasure measure = CellMeasure::plain);

}  // namespace qv::roundtrip
