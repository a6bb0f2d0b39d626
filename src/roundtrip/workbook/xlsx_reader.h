#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip/zip_reader.h"

// Reads the cells of an XLSX workbook that has passed the preflight: the
// sheet list, shared strings and worksheets, streamed row by row. Formulas
// stay formulas (LibreOffice's TRUE() and FALSE() literals excepted), number
// formats are not applied, and "_xHHHH_" escapes in texts are decoded.
namespace qv::roundtrip {

enum class CellType : std::uint8_t {
    empty,
    text,
    integer,
    number,  // a decimal number
    boolean,
    date_time,  // ISO 8601 text of a cell typed "d"
    error,      // the error's text, such as #N/A
    formula,
};

struct CellValue {
    CellType type = CellType::empty;
    std::string text;  // text, date_time, error, formula (its formula text)
    std::int64_t integer = 0;
    double number = 0;
    bool boolean = false;
};

struct Cell {
    std::uint32_t column = 0;  // from 1
    CellValue value;
};

struct Row {
    std::uint32_t number = 0;  // from 1
    std::vector<Cell> cells;   // in column order
    // The sheet's last row as its dimension declares it; 0 when unknown.
    std::uint32_t last_row_hint = 0;
};

struct SheetInfo {
    std::string name;
    std::string state;  // "visible", "hidden" or "veryHidden"
    std::string part;   // the worksheet part's name in the package
};

class XlsxWorkbook {
  public:
    // Reads the sheet list and the shared strings. Throws
    // RoundTripWorkbookError INVALID_WORKBOOK when the workbook cannot be
    // read safely.
    static XlsxWorkbook open(std::string_view bytes, const zip::Policy& policy);

    const std::vector<SheetInfo>& sheets() const noexcept { return sheets_; }
    const SheetInfo* find(std::string_view name) const noexcept;

    // Calls `visit` for every row the sheet holds, in order (rows the file
    // leaves out are not visited). The row is valid during the call; an
    // exception from `visit` ends the read and passes through.
    void for_each_row(const SheetInfo& sheet, const std::function<void(const Row&)>& visit);

  private:
    XlsxWorkbook(std::string_view bytes, zip::Archive archive);

    std::string_view bytes_;
    zip::Archive archive_;
    std::vector<SheetInfo> sheets_;
    std::vector<std::string> shared_strings_;
};

}  // namespace qv::roundtrip
