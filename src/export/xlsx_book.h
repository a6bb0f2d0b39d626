#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json/value.h"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;
struct lxw_chart;

// The one place the reports talk to the XLSX library. Every call's result
// is checked: a dropped error would be a lost cell in a report that claims
// success. Texts reach the library only through `xlsx_text`, so no cell
// holds what the library or a spreadsheet program would misread.
namespace qv::exports {

// Any failure of writing a workbook, in words for the user.
class ExcelExportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The rows one worksheet holds.
inline constexpr std::uint64_t EXCEL_MAX_ROWS = 1048576;

// Throws ExcelExportError, saying how many rows did not fit, when `count`
// rows starting at row `first_row` (from 0) run past the sheet's end.
void ensure_rows_fit(std::string_view sheet, std::uint64_t first_row, std::uint64_t count);

// What the library gets for a cell text already made a cell (see
// cells.h): NUL and bytes that are no UTF-8 (encoded surrogate halves too)
// replaced by U+FFFD, a literal "_xHHHH_" escaped as "_x005F_xHHHH_" so that
// spreadsheet programs show it as written, and cut with the cell's cut mark
// when the text is longer than a cell holds in UTF-16 units (what Excel
// counts) or its escaped form longer than the library accepts.
std::string xlsx_text(std::string_view text);

// Cell range in zero-based rows and columns, both ends included.
struct CellRange {
    std::uint32_t first_row = 0;
    std::uint16_t first_column = 0;
    std::uint32_t last_row = 0;
    std::uint16_t last_column = 0;
};

// One worksheet of an XlsxBook; owned by the book.
class XlsxSheet {
  public:
    XlsxSheet(lxw_worksheet* sheet, std::string name) : sheet_(sheet), name_(std::move(name)) {}

    const std::string& name() const noexcept { return name_; }

    void text(std::uint32_t row, std::uint16_t column, std::string_view value, lxw_format* format);
    // A text `xlsx_text` has already made, for texts prepared off the
    // writing thread.
    void ready_text(std::uint32_t row, std::uint16_t column, const std::string& value,
                    lxw_format* format);
    void number(std::uint32_t row, std::uint16_t column, double value, lxw_format* format);
    void blank(std::uint32_t row, std::uint16_t column, lxw_format* format);
    // A value made a cell by `cell`: numbers as numbers, texts as texts,
    // an empty text a styled blank.
    void value(std::uint32_t row, std::uint16_t column, const json::Value& value,
               lxw_format* format);
    // Texts in one row from `first_column` on.
    void texts(std::uint32_t row, std::span<const std::string_view> values, lxw_format* format,
               std::uint16_t first_column = 0);

    // The library merges with a text only; a merged number is a merge of
    // "" with the number written into its first cell.
    void merged_text(const CellRange& range, std::string_view value, lxw_format* format);
    void merged_number(const CellRange& range, double value, lxw_format* format);

    void widths(std::span<const double> widths, std::uint16_t first_column = 0);
    void row_height(std::uint32_t row, double height);
    void freeze(std::uint32_t row, std::uint16_t column = 0);
    void hide_gridlines();
    void tab_color(std::uint32_t rgb);
    void autofilter(const CellRange& range);

    // An Excel table over `range`, whose first row is the header row. The
    // library would overwrite headers given without captions or a header
    // style by "Column1…" in its own style, so both are required.
    void table(std::string_view name, int medium_style, const CellRange& range,
               std::span<const std::string_view> headers, lxw_format* header_format);

    // A drop-down list over `range`. The allowed values joined by commas
    // must stay within 255 bytes (Excel's limit; the library aborts the
    // process beyond it): longer lists are refused with an ExcelExportError.
    void list_validation(const CellRange& range, std::span<const std::string_view> values,
                         std::optional<std::string_view> input_title = std::nullopt);

    // Cells in `range` whose text contains `needle` take `format`.
    void format_when_containing(const CellRange& range, std::string_view needle,
                                lxw_format* format);

    void insert_chart(std::uint32_t row, std::uint16_t column, lxw_chart* chart, double x_scale,
                      double y_scale);

  private:
    void check(int error, std::uint32_t row, std::uint16_t column) const;
    void check(int error) const;

    lxw_worksheet* sheet_;
    std::string name_;
    std::string buffer_;
};

// A workbook written into a temporary sibling of its target and renamed
// over it by `save`, so a failed export leaves the previous file as it was
// (the library itself would write straight into the target).
class XlsxBook {
  public:
    explicit XlsxBook(const std::filesystem::path& target);
    ~XlsxBook();
    XlsxBook(const XlsxBook&) = delete;
    XlsxBook& operator=(const XlsxBook&) = delete;

    lxw_format* add_format();
    XlsxSheet add_sheet(std::string_view name);
    lxw_chart* add_column_chart();

    struct Properties {
        std::string title;
        std::string subject;
        std::string author;
        std::string company;
        std::string comments;
        // Always set: the library would take the current time, and the
        // same input should give the same bytes.
        std::time_t created = 0;
    };
    void set_properties(const Properties& properties);

    // Writes the workbook and puts it in place.
    void save();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qv::exports
