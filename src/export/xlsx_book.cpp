/*
 * Wraps libxlsxwriter for the reports: XlsxBook opens a workbook on a temporary file in the
 * target's folder and hands out formats, worksheets and charts, and XlsxSheet writes cells, sizes,
 * tables, validations and charts on one worksheet. Library statuses go through check or fail,
 * which throw ExcelExportError naming the sheet and, for cell writes, the cell. Cell texts pass
 * through xlsx_text first, except in ready_text, whose caller has done it. A book is filled and
 * then saved; save closes the workbook and only then moves the temporary file over the target.
 */
#include "export/xlsx_book.h"

#include <xlsxwriter.h>

#include <vector>

#include "core/fs/files.h"
#include "export/export_service.h"

namespace qv::exports {

namespace stdfs = std::filesystem;

namespace {

// "B7" for row 6, column 1.
std::string cell_name(std::uint32_t row, std::uint16_t column) {
    // Column letters are bijective base 26: with c one above the column, each step takes a letter
    // from (c - 1) % 26 and continues with (c - 1) / 26. Column 27 gives c = 28: 'B', then c = 1:
    // 'A', so "AB".
    std::string letters;
    for (unsigned c = column + 1U; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row + 1);
}

// Throws ExcelExportError with the fixed message, `where` in parentheses when it is not empty, and
// the library's own text for the error code.
[[noreturn]] void fail(std::string_view where, int error) {
    std::string message = "Excel dosyası yazılamadı";
    if (!where.empty()) {
        message += " (";
        message += where;
        message += ')';
    }
    message += ": ";
    message += lxw_strerror(static_cast<lxw_error>(error));
    throw ExcelExportError(message);
}

lxw_row_t row_of(std::uint32_t row) { return static_cast<lxw_row_t>(row); }
lxw_col_t column_of(std::uint16_t column) { return static_cast<lxw_col_t>(column); }

}  // namespace

// Example: first_row 1048570 and count 10 end at 1048580, so over is 4; a first_row already at or
// past the limit counts every row as over.
void ensure_rows_fit(std::string_view sheet, std::uint64_t first_row, std::uint64_t count) {
    if (first_row + count <= EXCEL_MAX_ROWS) return;
    const std::uint64_t over =
        first_row >= EXCEL_MAX_ROWS ? count : first_row + count - EXCEL_MAX_ROWS;
    throw ExcelExportError("\"" + std::string(sheet) + "\" sayfasına " + std::to_string(over) +
                           " satır sığmadı: bir Excel sayfası en çok " +
                           std::to_string(EXCEL_MAX_ROWS) + " satır tutar.");
}

// Cell writes report their place as sheet!cell, such as "Data!B7" for row 6, column 1; the
// one-argument check names the sheet only.
void XlsxSheet::check(int error, std::uint32_t row, std::uint16_t column) const {
    if (error != LXW_NO_ERROR) fail(name_ + "!" + cell_name(row, column), error);
}

void XlsxSheet::check(int error) const {
    if (error != LXW_NO_ERROR) fail(name_, error);
}

// An empty text becomes a blank, which writes nothing without a format. buffer_ holds the escaped
// text while the library reads it.
void XlsxSheet::text(std::uint32_t row, std::uint16_t column, std::string_view value,
                     lxw_format* format) {
    if (value.empty()) {
        blank(row, column, format);
        return;
    }
    buffer_ = xlsx_text(value);
    check(worksheet_write_string(sheet_, row_of(row), column_of(column), buffer_.c_str(), format),
          row, column);
}

// Writes value as given, so it must already be an xlsx_text result; nothing here cleans or cuts
// it.
void XlsxSheet::ready_text(std::uint32_t row, std::uint16_t column, const std::string& value,
                           lxw_format* format) {
    if (value.empty()) {
        blank(row, column, format);
        return;
    }
    check(worksheet_write_string(sheet_, row_of(row), column_of(column), value.c_str(), format),
          row, column);
}

void XlsxSheet::number(std::uint32_t row, std::uint16_t column, double value, lxw_format* format) {
    check(worksheet_write_number(sheet_, row_of(row), column_of(column), value, format), row,
          column);
}

void XlsxSheet::blank(std::uint32_t row, std::uint16_t column, lxw_format* format) {
    // Without a style a blank cell is nothing; the library says so with an
    // error that means no harm.
    if (format == nullptr) return;
    check(worksheet_write_blank(sheet_, row_of(row), column_of(column), format), row, column);
}

// Integers become doubles and round beyond 2^53: 9007199254740993 is written as 9007199254740992.
// Booleans become Excel booleans, texts go through text, and any other kind becomes a styled
// blank.
void XlsxSheet::value(std::uint32_t row, std::uint16_t column, const json::Value& value,
                      lxw_format* format) {
    switch (value.kind()) {
        case json::Kind::integer:
            number(row, column, static_cast<double>(value.as_int()), format);
            return;
        case json::Kind::floating:
            number(row, column, value.as_float(), format);
            return;
        case json::Kind::boolean:
            check(worksheet_write_boolean(sheet_, row_of(row), column_of(column),
                                          value.as_bool() ? 1 : 0, format),
                  row, column);
            return;
        case json::Kind::text:
            text(row, column, value.as_text(), format);
            return;
        default:
            blank(row, column, format);
    }
}

// Each value goes through text, so empty ones become blanks as there; value i lands in column
// first_column + i.
void XlsxSheet::texts(std::uint32_t row, std::span<const std::string_view> values,
                      lxw_format* format, std::uint16_t first_column) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        text(row, static_cast<std::uint16_t>(first_column + i), values[i], format);
    }
}

void XlsxSheet::merged_text(const CellRange& range, std::string_view value, lxw_format* format) {
    buffer_ = xlsx_text(value);
    check(worksheet_merge_range(sheet_, row_of(range.first_row), column_of(range.first_column),
                                row_of(range.last_row), column_of(range.last_column),
                                buffer_.c_str(), format),
          range.first_row, range.first_column);
}

// The merge must come first: it puts the empty text into the first cell, which number then
// overwrites with the value in the same format.
void XlsxSheet::merged_number(const CellRange& range, double value, lxw_format* format) {
    merged_text(range, "", format);
    number(range.first_row, range.first_column, value, format);
}

// One set_column call per width, covering just that column and setting no format.
void XlsxSheet::widths(std::span<const double> widths, std::uint16_t first_column) {
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const auto column = column_of(static_cast<std::uint16_t>(first_column + i));
        check(worksheet_set_column(sheet_, column, column, widths[i], nullptr));
    }
}

void XlsxSheet::row_height(std::uint32_t row, double height) {
    check(worksheet_set_row(sheet_, row_of(row), height, nullptr));
}

// The library returns no status for freeze panes, gridlines and tab color, so these three have
// nothing to check.
void XlsxSheet::freeze(std::uint32_t row, std::uint16_t column) {
    worksheet_freeze_panes(sheet_, row_of(row), column_of(column));
}

void XlsxSheet::hide_gridlines() { worksheet_gridlines(sheet_, LXW_HIDE_ALL_GRIDLINES); }

void XlsxSheet::tab_color(std::uint32_t rgb) { worksheet_set_tab_color(sheet_, rgb); }

void XlsxSheet::autofilter(const CellRange& range) {
    check(worksheet_autofilter(sheet_, row_of(range.first_row), column_of(range.first_column),
                               row_of(range.last_row), column_of(range.last_column)));
}

void XlsxSheet::table(std::string_view name, int medium_style, const CellRange& range,
                      std::span<const std::string_view> headers, lxw_format* header_format) {
    // count is the number of columns in range, so columns 2 to 5 give 4 and headers must hold
    // exactly 4. A mismatch or a missing header style fails before the library is called.
    const std::size_t count = range.last_column - range.first_column + 1U;
    if (headers.size() != count || header_format == nullptr) {
        fail(name_, LXW_ERROR_PARAMETER_VALIDATION);
    }
    std::vector<std::string> captions;
    captions.reserve(count);
    for (std::string_view header : headers) captions.push_back(xlsx_text(header));
    // captions, columns and table_name own the storage the library's pointers point into, so they
    // must live until worksheet_add_table returns; the pointer list ends with nullptr.
    std::vector<lxw_table_column> columns(count);
    std::vector<lxw_table_column*> pointers;
    for (std::size_t i = 0; i < count; ++i) {
        columns[i].header = captions[i].data();
        columns[i].header_format = header_format;
        pointers.push_back(&columns[i]);
    }
    pointers.push_back(nullptr);
    std::string table_name(name);
    lxw_table_options options{};
    options.name = table_name.data();
    options.style_type = LXW_TABLE_STYLE_TYPE_MEDIUM;
    options.style_type_number = static_cast<std::uint8_t>(medium_style);
    options.columns = pointers.data();
    check(worksheet_add_table(sheet_, row_of(range.first_row), column_of(range.first_column),
                              row_of(range.last_row), column_of(range.last_column), &options));
}

void XlsxSheet::list_validation(const CellRange& range, std::span<const std::string_view> values,
                                std::optional<std::string_view> input_title) {
    // joined counts the commas between the values plus their bytes: "Yes" and "No" give 1 + 3 + 2
    // = 6. An empty list is refused with the same error.
    std::size_t joined = values.empty() ? 0 : values.size() - 1;
    for (std::string_view value : values) joined += value.size();
    if (values.empty() || joined > 255) {
        throw ExcelExportError("\"" + name_ +
                               "\" sayfasındaki açılır liste 255 baytı aşıyor; Excel bu "
                               "kadar uzun bir listeyi kabul etmez.");
    }
    // The values are copied because the library takes a null-terminated list of char pointers; the
    // input title is set only when one was given.
    std::vector<std::string> items(values.begin(), values.end());
    std::vector<char*> pointers;
    for (std::string& item : items) pointers.push_back(item.data());
    pointers.push_back(nullptr);
    std::string title(input_title.value_or(""));
    lxw_data_validation validation{};
    validation.validate = LXW_VALIDATION_TYPE_LIST;
    validation.value_list = pointers.data();
    if (input_title) validation.input_title = title.data();
    check(worksheet_data_validation_range(sheet_, row_of(range.first_row),
                                          column_of(range.first_column), row_of(range.last_row),
                                          column_of(range.last_column), &validation));
}

void XlsxSheet::format_when_containing(const CellRange& range, std::string_view needle,
                                       lxw_format* format) {
    std::string text(needle);
    lxw_conditional_format rule{};
    rule.type = LXW_CONDITIONAL_TYPE_TEXT;
    rule.criteria = LXW_CONDITIONAL_CRITERIA_TEXT_CONTAINING;
    rule.value_string = text.data();
    rule.format = format;
    check(worksheet_conditional_format_range(sheet_, row_of(range.first_row),
                                             column_of(range.first_column), row_of(range.last_row),
                                             column_of(range.last_column), &rule));
}

void XlsxSheet::insert_chart(std::uint32_t row, std::uint16_t column, lxw_chart* chart,
                             double x_scale, double y_scale) {
    lxw_chart_options options{};
    options.x_scale = x_scale;
    options.y_scale = y_scale;
    check(worksheet_insert_chart_opt(sheet_, row_of(row), column_of(column), chart, &options), row,
          column);
}

// Ties the target path, the temporary file in the same folder and the open workbook together;
// workbook is nullptr once save has taken it.
struct XlsxBook::State {
    stdfs::path target;
    fs::TempFile temp;
    lxw_workbook* workbook = nullptr;

    State(const stdfs::path& target_path, const stdfs::path& folder)
        : target(target_path),
          temp(folder, fs::path_text(target_path.filename()), fs::FileAccess::usual) {}
};

XlsxBook::XlsxBook(const stdfs::path& target) {
    // The parent folder is made first because the temporary file is created in it; a target
    // without a folder uses the current one.
    create_parent_folder(target);
    const stdfs::path folder = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    state_ = std::make_unique<State>(target, folder);
    const std::string file = fs::path_text(state_->temp.path());
    // The whole workbook stays in memory: tables and merged ranges need it.
    state_->workbook = workbook_new(file.c_str());
    if (state_->workbook == nullptr) fail({}, LXW_ERROR_MEMORY_MALLOC_FAILED);
}

XlsxBook::~XlsxBook() {
    // Frees a workbook that save never took, discarding it unwritten; after save the pointer is
    // null and nothing is freed.
    if (state_ && state_->workbook != nullptr) lxw_workbook_free(state_->workbook);
}

lxw_format* XlsxBook::add_format() {
    lxw_format* format = workbook_add_format(state_->workbook);
    if (format == nullptr) fail({}, LXW_ERROR_MEMORY_MALLOC_FAILED);
    return format;
}

// The library returns null for a name it rejects, reported here as a parameter error under that
// name.
XlsxSheet XlsxBook::add_sheet(std::string_view name) {
    const std::string text(name);
    lxw_worksheet* sheet = workbook_add_worksheet(state_->workbook, text.c_str());
    if (sheet == nullptr) fail(name, LXW_ERROR_PARAMETER_VALIDATION);
    return XlsxSheet(sheet, text);
}

lxw_chart* XlsxBook::add_column_chart() {
    lxw_chart* chart = workbook_add_chart(state_->workbook, LXW_CHART_COLUMN);
    if (chart == nullptr) fail({}, LXW_ERROR_MEMORY_MALLOC_FAILED);
    return chart;
}

void XlsxBook::set_properties(const Properties& properties) {
    // The library copies what it is given.
    auto field = [](const std::string& text) {
        // An empty string is passed as nullptr, leaving that property unset.
        return text.empty() ? nullptr : const_cast<char*>(text.c_str());
    };
    lxw_doc_properties doc{};
    doc.title = field(properties.title);
    doc.subject = field(properties.subject);
    doc.author = field(properties.author);
    doc.company = field(properties.company);
    doc.comments = field(properties.comments);
    doc.created = properties.created;
    const lxw_error error = workbook_set_properties(state_->workbook, &doc);
    if (error != LXW_NO_ERROR) fail({}, error);
}

void XlsxBook::save() {
    // workbook_close frees the workbook whatever it returns.
    lxw_workbook* workbook = state_->workbook;
    // The pointer is cleared before the close so the destructor cannot free it again when the
    // close fails and fail throws.
    state_->workbook = nullptr;
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR) fail({}, error);
    // Reached only after a successful close, so a failed write never replaces the target.
    state_->temp.commit_over(state_->target);
}

}  // namespace qv::exports
