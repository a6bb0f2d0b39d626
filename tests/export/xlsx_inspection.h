#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/json/value.h"

// Workbooks we write, as real clients read them.
namespace qv::test {

// What openpyxl reads from the workbook (see
// tests/fixtures/export/inspect_xlsx.py); none when python3 with openpyxl
// is not installed. A failure to read is a test failure.
std::optional<json::Value> inspect_with_openpyxl(const std::filesystem::path& workbook);
std::string openpyxl_missing_message();

// One part of the workbook's package (e.g. "xl/worksheets/sheet1.xml"),
// read by Python's zipfile; empty when it is not there.
std::string workbook_part(const std::filesystem::path& workbook, std::string_view name);

// The value of a JSON text, to compare with what a reader gave.
json::Value json_of(std::string_view text);

// A cell as openpyxl reads it; null when empty.
const json::Value& cell_of(const json::Value& inspection, std::string_view sheet,
                           std::string_view cell);
const json::Value& sheet_of(const json::Value& inspection, std::string_view sheet);

}  // namespace qv::test
