#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "roundtrip/workbook/xlsx_reader.h"
#include "support/zip_bytes.h"

// A spreadsheet program in miniature for tests: it reads every sheet of a
// workbook into cells, lets a test change them as a person would, and saves
// a new workbook (shared strings, its own styles, like another program).
namespace qv::test {

class WorkbookEditor {
  public:
    explicit WorkbookEditor(std::string_view bytes);

    struct Sheet {
        std::string name;
        std::string state;
        std::vector<std::vector<roundtrip::OwnedCellValue>> rows;  // rows[0] is row 1
    };

    Sheet& sheet(std::string_view name);
    // The column (from 1) of a header in row 1.
    std::uint32_t column(std::string_view sheet, std::string_view header);
    // The first row number (from 2) whose cell under `header` holds `text`.
    std::uint32_t find_row(std::string_view sheet, std::string_view header, std::string_view text);
    roundtrip::OwnedCellValue& cell(std::string_view sheet, std::uint32_t row,
                                    std::string_view header);
    // What a person types: plain text, a whole number, a flag, or nothing.
    void set(std::string_view sheet, std::uint32_t row, std::string_view header,
             std::string_view text);
    void set_number(std::string_view sheet, std::uint32_t row, std::string_view header,
                    double value);
    void set_boolean(std::string_view sheet, std::uint32_t row, std::string_view header,
                     bool value);
    void clear(std::string_view sheet, std::uint32_t row, std::string_view header);
    void set_formula(std::string_view sheet, std::uint32_t row, std::string_view header,
                     std::string_view formula);
    // Removes the row, moving the rows below it up.
    void remove_row(std::string_view sheet, std::uint32_t row);
    // Appends a row after the last one; returns its number.
    std::uint32_t append_row(std::string_view sheet);

    std::string save() const;

  private:
    std::vector<Sheet> sheets_;
};

// Rewrites the members of ZIP bytes: `edit` sees each member (name, data,
// flags, compression) and may change it; returning false drops it. `extra`
// members are appended.
std::string rezip(std::string_view bytes, const std::function<bool(zip::Member&)>& edit,
                  const std::vector<std::pair<std::string, std::string>>& extra = {});
// The same, for edits of names and contents only.
std::string rezip_parts(std::string_view bytes,
                        const std::function<bool(std::string& name, std::string& data)>& edit,
                        const std::vector<std::pair<std::string, std::string>>& extra = {});

// The content of one member.
std::string member(std::string_view bytes, std::string_view name);

}  // namespace qv::test
