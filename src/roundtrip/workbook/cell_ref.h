#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::roundtrip {

// Column letters of a column numbered from 1 (1 -> A, 28 -> AB).
std::string column_letters(std::uint32_t column);
// An A1 reference from a column and a row, both numbered from 1.
std::string cell_reference(std::uint32_t column, std::uint32_t row);

struct CellPosition {
    std::uint32_t column = 0;  // from 1
    std::uint32_t row = 0;     // from 1
};
// Reads "AB17" (letters, then digits, as a spreadsheet writes it); nullopt
// for anything else or a position beyond the sheet's limits.
std::optional<CellPosition> parse_cell_reference(std::string_view text) noexcept;

}  // namespace qv::roundtrip
