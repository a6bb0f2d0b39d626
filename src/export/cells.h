#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json/value.h"

// Values made ready for spreadsheet and CSV cells.
namespace qv::exports {

// The most characters (code points) an Excel cell holds.
inline constexpr std::size_t EXCEL_MAX_CELL = 32767;
// What ends a text cut to fit a cell.
inline constexpr std::string_view CELL_CUT_MARK = "\n…[kısaltıldı]";

// A text as a cell: masked when `redact` is on, then, if it begins with "=",
// "+", "-", "@", a tab or a carriage return, an apostrophe put in front, so
// that no spreadsheet program takes it for a formula. The apostrophe
// becomes part of the text.
std::string csv_cell(std::string_view text, bool redact);
inline std::string csv_cell(const std::string& text, bool redact) {
    return csv_cell(std::string_view(text), redact);
}
inline std::string csv_cell(const char* text, bool redact) {
    return csv_cell(std::string_view(text), redact);
}
// A value as a cell: null gives empty text, numbers and booleans pass
// unchanged, everything else is taken in its text form as above.
json::Value csv_cell(const json::Value& value, bool redact);

// The same for an Excel cell, with a text longer than EXCEL_MAX_CELL cut to
// its first EXCEL_MAX_CELL − 16 characters, a line feed, "…" and
// "[kısaltıldı]".
std::string cell(std::string_view text, bool redact);
inline std::string cell(const std::string& text, bool redact) {
    return cell(std::string_view(text), redact);
}
inline std::string cell(const char* text, bool redact) {
    return cell(std::string_view(text), redact);
}
json::Value cell(const json::Value& value, bool redact);

}  // namespace qv::exports
