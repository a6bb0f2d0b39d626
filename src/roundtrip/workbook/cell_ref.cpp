/*
 * Converts between column and row numbers and A1 references such as AB17, writing columns in a
 * base-26 letter system that has no zero digit.
 */
#include "roundtrip/workbook/cell_ref.h"

#include <algorithm>

namespace qv::roundtrip {

namespace {

// The largest sheet a spreadsheet program makes: XFD1048576.
constexpr std::uint32_t MAX_COLUMN = 16384;
constexpr std::uint32_t MAX_ROW = 1048576;

}  // namespace

std::string column_letters(std::uint32_t column) {
    std::string out;
    while (column > 0) {
        // Subtracting one first makes Z the last digit: 28 gives B and leaves column 1, which
        // gives A, so AB after the reverse; column 0 gives the empty text.
        const std::uint32_t digit = (column - 1) % 26;
        out += static_cast<char>('A' + digit);
        column = (column - 1) / 26;
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::string cell_reference(std::uint32_t column, std::uint32_t row) {
    return column_letters(column) + std::to_string(row);
}

std::optional<CellPosition> parse_cell_reference(std::string_view text) noexcept {
    CellPosition position;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z') {
        position.column = position.column * 26 + static_cast<std::uint32_t>(text[i] - 'A' + 1);
        // The limit is checked after each letter, so the sum stops before it can overflow;
        // lower-case letters end the letter part.
        if (position.column > MAX_COLUMN) return std::nullopt;
        ++i;
    }
    if (i == 0 || i == text.size()) return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        position.row = position.row * 10 + static_cast<std::uint32_t>(text[i] - '0');
        if (position.row > MAX_ROW) return std::nullopt;
    }
    // A row with leading zeros such as A01 reads as row 1, while A0 fails here.
    if (position.row == 0) return std::nullopt;
    return position;
}

}  // namespace qv::roundtrip
