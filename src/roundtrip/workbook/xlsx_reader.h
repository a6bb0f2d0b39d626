#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip/zip_reader.h"
#include "roundtrip/workbook/number_formats.h"

// Reads the cells of an XLSX workbook that has passed the preflight: the
// sheet list, shared strings and worksheets, streamed row by row. Formulas
// stay formulas (LibreOffice's TRUE() and FALSE() literals excepted), numbers
// under a date format become date-times, and "_xHHHH_" escapes in texts are
// decoded.
namespace qv::roundtrip {

enum class CellType : std::uint8_t {
    empty,
    text,
    integer,
    number,  // a decimal number
    boolean,
    date_time,  // ISO 8601 text: a cell typed "d", or a number under a date format
    error,      // the error's text, such as #N/A
    formula,
};

// A cell as the reader hands it over; `text` stays valid during the visit
// of its row only.
struct CellValue {
    CellType type = CellType::empty;
    std::string_view text;  // text, date_time, error, formula (its formula text)
    std::int64_t integer = 0;
    double number = 0;
    bool boolean = false;
};

// The same, owning its text, for a value kept beyond its row.
struct OwnedCellValue {
    CellType type = CellType::empty;
    std::string text;
    std::int64_t integer = 0;
    double number = 0;
    bool boolean = false;

    OwnedCellValue() = default;
    explicit OwnedCellValue(const CellValue& value)
        : type(value.type),
          text(value.text),
          integer(value.integer),
          number(value.number),
          boolean(value.boolean) {}
    CellValue view() const noexcept { return CellValue{type, text, integer, number, boolean}; }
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

// The cells of one worksheet as its XML holds them, before shared strings,
// number formats and escapes are applied: read once (by the preflight) and
// replayed by the reader.
struct RawSheet {
    enum class Kind : std::uint8_t {
        shared,         // text: the shared string's index
        inline_text,    // text: the inline string, escapes not yet decoded
        text,           // a "str" cell without formula: its value
        boolean,        // text: its value
        error,          // text: the error
        date,           // a "d" cell: its ISO text
        number,         // text: its value
        formula,        // text: the formula
        true_literal,   // LibreOffice's TRUE() with cached 1
        false_literal,  // LibreOffice's FALSE() with cached 0
    };
    struct Cell {
        std::uint32_t row;
        std::uint32_t column;
        std::uint32_t style;
        std::uint32_t offset;  // of its text in `text`
        std::uint32_t size;
        Kind kind;
    };
    static constexpr std::size_t INTACT = static_cast<std::size_t>(-1);

    std::string text;
    std::vector<Cell> cells;  // in document order: rows, then columns, increasing
    std::uint32_t last_row_hint = 0;
    // How many cells were read before the XML broke the rules of cells
    // (rows or columns out of order, a bad reference, an unknown type);
    // INTACT when it never did.
    std::size_t broken_at = INTACT;
    // The r attribute of the first cell holding a formula (other than
    // LibreOffice's boolean literals), anywhere in the sheet.
    std::optional<std::string> first_formula;
};

enum class RawSheetRead : std::uint8_t { ok, damaged, malformed };

struct RawSheetOutcome {
    RawSheetRead read = RawSheetRead::ok;
    zip::ZipFault fault = zip::ZipFault::invalid_deflate;  // when damaged
};

// Inflates a worksheet part in pieces and parses it in slices into `out`.
RawSheetOutcome read_raw_sheet(zip::Archive& archive, const zip::Entry& entry, RawSheet& out);

struct SheetInfo {
    std::string name;
    std::string state;  // "visible", "hidden" or "veryHidden"
    std::string part;   // the worksheet part's name in the package
};

class XlsxWorkbook {
  public:
    // Reads the sheet list and the shared strings. Throws
    // RoundTripWorkbookError INVALID_WORKBOOK when the workbook cannot be
    // read safely. Worksheets already read (by part name) are replayed
    // instead of being read again.
    static XlsxWorkbook open(std::string_view bytes, const zip::Policy& policy,
                             std::map<std::string, RawSheet> read = {});

    const std::vector<SheetInfo>& sheets() const noexcept { return sheets_; }
    const SheetInfo* find(std::string_view name) const noexcept;

    // Calls `visit` for every row that holds a cell, in order. The row is
    // valid during the call; an exception from `visit` ends the read and
    // passes through. A sheet read before is replayed once and let go.
    void for_each_row(const SheetInfo& sheet, const std::function<void(const Row&)>& visit);

  private:
    XlsxWorkbook(std::string_view bytes, zip::Archive archive);

    std::string_view bytes_;
    zip::Archive archive_;
    std::vector<SheetInfo> sheets_;
    std::vector<std::string> shared_strings_;
    std::map<std::string, RawSheet> read_;
    DateStyles date_styles_;
    bool date1904_ = false;
};

}  // namespace qv::roundtrip
