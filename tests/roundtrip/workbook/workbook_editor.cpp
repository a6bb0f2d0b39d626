/*
 * Loads every sheet of an .xlsx byte string into a grid of owned cell values, lets a test read and
 * change cells addressed by sheet name, row number and the header text found in row 1, and writes
 * the grid out again with libxlsxwriter. Rows and cells are stored 0-based in nested vectors while
 * every public row and column number starts at 1, and cell() grows the grid on demand, so writes
 * past the end extend the sheet. save() goes through a temporary file and, only when some sheet is
 * veryHidden, passes the result through rezip_parts to patch xl/workbook.xml. rezip and member
 * reopen ZIP bytes under the same raised limits used for reading.
 */
#include "roundtrip/workbook/workbook_editor.h"

#include <xlsxwriter.h>

#include <stdexcept>

#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/workbook_preflight.h"
#include "support/test_support.h"
#include "support/zip_bytes.h"

namespace qv::test {

using roundtrip::CellType;
using CellValue = roundtrip::OwnedCellValue;

namespace {

// Raises the archive limits to 100,000 entries, 2^30 bytes (1 GiB) per entry and 2^32 bytes (4
// GiB) in total, and hands them to Policy::tolerant; the workbook reader and both ZIP helpers
// below use it.
qv::zip::Policy loose_policy() {
    qv::zip::Limits limits;
    limits.max_entries = 100000;
    limits.max_entry_bytes = 1ull << 30;
    limits.max_total_bytes = 1ull << 32;
    return qv::zip::Policy::tolerant(limits);
}

}  // namespace

// Rebuilds each sheet row by row in reader order. Resizing to row.number assumes row numbers start
// at 1 and arrive increasing: after row 2, a row numbered 5 grows rows to size 5 and leaves
// rows[2] and rows[3] empty, while a smaller number would truncate rows already stored.
WorkbookEditor::WorkbookEditor(std::string_view bytes) {
    auto workbook = roundtrip::XlsxWorkbook::open(bytes, loose_policy());
    for (const roundtrip::SheetInfo& info : workbook.sheets()) {
        Sheet sheet{info.name, info.state, {}};
        workbook.for_each_row(info, [&](const roundtrip::Row& row) {
            sheet.rows.resize(row.number);
            auto& cells = sheet.rows[row.number - 1];
            for (const roundtrip::Cell& cell : row.cells) {
                // Only grows the row: a cell in column 3 of an empty row makes it size 3, with
                // indices 0 and 1 left as default empty values.
                cells.resize(std::max<std::size_t>(cells.size(), cell.column));
                cells[cell.column - 1] = CellValue(cell.value);
            }
        });
        // Sheets keep workbook order, which save() reproduces when it adds worksheets.
        sheets_.push_back(std::move(sheet));
    }
}

// Exact, case-sensitive linear search; with two sheets of the same name the first wins. An unknown
// name throws std::out_of_range.
WorkbookEditor::Sheet& WorkbookEditor::sheet(std::string_view name) {
    for (Sheet& s : sheets_) {
        if (s.name == name) return s;
    }
    throw std::out_of_range("no sheet " + std::string(name));
}

// Scans only row 1 and matches text-typed cells exactly, so a header stored as a number never
// matches and a duplicated header resolves to its leftmost column. rows.at(0) throws
// std::out_of_range when the sheet has no rows.
std::uint32_t WorkbookEditor::column(std::string_view name, std::string_view header) {
    const Sheet& s = sheet(name);
    for (std::size_t i = 0; i < s.rows.at(0).size(); ++i) {
        const CellValue& v = s.rows[0][i];
        if (v.type == CellType::text && v.text == header) return static_cast<std::uint32_t>(i + 1);
    }
    throw std::out_of_range("no header " + std::string(header));
}

// Starts at index 1 so the header row is never matched, and compares the text field whatever the
// cell type. Rows shorter than the column are skipped, so a match needs the cell to exist.
std::uint32_t WorkbookEditor::find_row(std::string_view name, std::string_view header,
                                       std::string_view text) {
    const std::uint32_t c = column(name, header);
    const Sheet& s = sheet(name);
    for (std::size_t r = 1; r < s.rows.size(); ++r) {
        if (s.rows[r].size() >= c && s.rows[r][c - 1].text == text) {
            return static_cast<std::uint32_t>(r + 1);
        }
    }
    throw std::out_of_range("no row with " + std::string(text));
}

// Pads the sheet and the row with empty cells up to the requested position, so addressing row 10
// of a 4-row sheet adds rows 5 to 10. The header lookup runs first, so an unknown header throws
// before anything grows. Row must be at least 1; the returned reference is invalidated when a
// later call grows the same row.
CellValue& WorkbookEditor::cell(std::string_view name, std::uint32_t row, std::string_view header) {
    const std::uint32_t c = column(name, header);
    Sheet& s = sheet(name);
    if (s.rows.size() < row) s.rows.resize(row);
    auto& cells = s.rows[row - 1];
    if (cells.size() < c) cells.resize(c);
    return cells[c - 1];
}

void WorkbookEditor::set(std::string_view name, std::uint32_t row, std::string_view header,
                         std::string_view text) {
    CellValue& v = cell(name, row, header);
    // Resetting first drops any number, flag or old text, so the cell holds only what is set here;
    // empty text stops at this point and leaves the cell empty, the same as clear().
    v = CellValue{};
    if (text.empty()) return;
    v.type = CellType::text;
    v.text = text;
}

void WorkbookEditor::set_number(std::string_view name, std::uint32_t row, std::string_view header,
                                double value) {
    CellValue& v = cell(name, row, header);
    // Stores the number type, not integer, even for whole values such as 4; save() writes both as
    // numbers.
    v = CellValue{};
    v.type = CellType::number;
    v.number = value;
}

void WorkbookEditor::set_boolean(std::string_view name, std::uint32_t row, std::string_view header,
                                 bool value) {
    CellValue& v = cell(name, row, header);
    v = CellValue{};
    v.type = CellType::boolean;
    v.boolean = value;
}

void WorkbookEditor::clear(std::string_view name, std::uint32_t row, std::string_view header) {
    cell(name, row, header) = CellValue{};
}

void WorkbookEditor::set_formula(std::string_view name, std::uint32_t row, std::string_view header,
                                 std::string_view formula) {
    CellValue& v = cell(name, row, header);
    // The formula text goes into the text field and is handed unchanged to worksheet_write_formula
    // on save.
    v = CellValue{};
    v.type = CellType::formula;
    v.text = formula;
}

// Row must lie between 1 and the row count; erase shifts every later row up by one, so a row
// number found before the call names the next row afterwards.
void WorkbookEditor::remove_row(std::string_view name, std::uint32_t row) {
    Sheet& s = sheet(name);
    s.rows.erase(s.rows.begin() + (row - 1));
}

// The new row is empty and its number is the new size: a sheet holding a header and two data rows
// returns 4.
std::uint32_t WorkbookEditor::append_row(std::string_view name) {
    Sheet& s = sheet(name);
    s.rows.emplace_back();
    return static_cast<std::uint32_t>(s.rows.size());
}

// Cells go to 0-based libxlsxwriter coordinates equal to the stored indices, so rows[1][2] lands
// in C2; empty cells are skipped, and any write error aborts with the libxlsxwriter message.
std::string WorkbookEditor::save() const {
    // The temporary directory lives until return, long enough for workbook_close to write the file
    // and read_bytes to load it.
    TempDir dir;
    const auto path = dir / "edited.xlsx";
    lxw_workbook* workbook = workbook_new(path.string().c_str());
    bool very_hidden = false;
    for (const Sheet& s : sheets_) {
        lxw_worksheet* ws = workbook_add_worksheet(workbook, s.name.c_str());
        if (ws == nullptr) throw std::runtime_error("cannot add sheet " + s.name);
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            for (std::size_t c = 0; c < s.rows[r].size(); ++c) {
                const CellValue& v = s.rows[r][c];
                const auto row = static_cast<lxw_row_t>(r);
                const auto col = static_cast<lxw_col_t>(c);
                lxw_error error = LXW_NO_ERROR;
                switch (v.type) {
                    case CellType::empty:
                        break;
                    case CellType::text:
                    case CellType::error:
                    case CellType::date_time:
                        // Error and date-time cells are written back as plain strings after
                        // escape_ooxml_text, so they do not keep their original cell type.
                        error = worksheet_write_string(
                            ws, row, col, roundtrip::escape_ooxml_text(v.text).c_str(), nullptr);
                        break;
                    case CellType::integer:
                        // Integers become doubles here, which are exact up to 2^53 in magnitude.
                        error = worksheet_write_number(ws, row, col, static_cast<double>(v.integer),
                                                       nullptr);
                        break;
                    case CellType::number:
                        error = worksheet_write_number(ws, row, col, v.number, nullptr);
                        break;
                    case CellType::boolean:
                        error = worksheet_write_boolean(ws, row, col, v.boolean ? 1 : 0, nullptr);
                        break;
                    case CellType::formula:
                        error = worksheet_write_formula(ws, row, col, v.text.c_str(), nullptr);
                        break;
                }
                if (error != LXW_NO_ERROR) throw std::runtime_error(lxw_strerror(error));
            }
        }
        // Hidden and veryHidden sheets are both hidden through libxlsxwriter; veryHidden is only
        // recorded here and applied afterwards by editing the saved XML.
        if (s.state != "visible") worksheet_hide(ws);
        very_hidden = very_hidden || s.state == "veryHidden";
    }
    // Closing is what writes the file, so it must come before read_bytes.
    if (workbook_close(workbook) != LXW_NO_ERROR) throw std::runtime_error("cannot save");
    std::string bytes = read_bytes(path);
    if (!very_hidden) return bytes;
    // Keeps every member, since the lambda returns true, and rewrites only xl/workbook.xml,
    // replacing the first occurrence of state="hidden"; 14 is the length of that literal, both
    // quotes included.
    return rezip_parts(bytes, [](std::string& name, std::string& data) {
        if (name == "xl/workbook.xml") {
            const auto at = data.find("state=\"hidden\"");
            if (at != std::string::npos) data.replace(at, 14, "state=\"veryHidden\"");
        }
        return true;
    });
}

std::string rezip_parts(std::string_view bytes,
                        const std::function<bool(std::string& name, std::string& data)>& edit,
                        const std::vector<std::pair<std::string, std::string>>& extra) {
    // Adapts the name/data editor to the member-level rezip by passing the member's own name and
    // data fields, so whatever edit changes stays in the member.
    return rezip(
        bytes, [&](test::zip::Member& m) { return edit(m.name, m.data); }, extra);
}

std::string rezip(std::string_view bytes, const std::function<bool(test::zip::Member&)>& edit,
                  const std::vector<std::pair<std::string, std::string>>& extra) {
    // Failures to open the archive or read a member become std::runtime_error carrying the
    // described fault.
    auto archive = qv::zip::Archive::open(bytes, loose_policy());
    if (!archive) throw std::runtime_error(qv::zip::describe(archive.error().fault));
    std::vector<test::zip::Member> members;
    for (const qv::zip::Entry& entry : archive.value().entries()) {
        auto data = archive.value().read(entry);
        if (!data) throw std::runtime_error(qv::zip::describe(data.error().fault));
        test::zip::Member m(entry.name, std::move(data).value());
        // Members keep archive order; a false return leaves the member out of the output.
        if (!edit(m)) continue;
        members.push_back(std::move(m));
    }
    // Extras are appended after all kept members, never pass through edit, and are not checked
    // against existing names.
    for (const auto& [name, data] : extra) members.emplace_back(name, data);
    return test::zip::build(members).bytes;
}

// Finds the member by exact name; a missing member throws std::out_of_range, and a read failure
// throws std::runtime_error.
std::string member(std::string_view bytes, std::string_view name) {
    auto archive = qv::zip::Archive::open(bytes, loose_policy());
    if (!archive) throw std::runtime_error(qv::zip::describe(archive.error().fault));
    const qv::zip::Entry* entry = archive.value().find(name);
    if (entry == nullptr) throw std::out_of_range("no member " + std::string(name));
    auto data = archive.value().read(*entry);
    if (!data) throw std::runtime_error(qv::zip::describe(data.error().fault));
    return std::move(data).value();
}

}  // namespace qv::test
