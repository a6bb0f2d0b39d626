#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "roundtrip/workbook/xlsx_reader.h"

// How the readers see a sheet and its cells: the header row names the
// columns, every later row is a data row, and each value is read by a rule
// (text, integer, boolean, action) that names the cell when it fails.
namespace qv::roundtrip {

// Every non-blank header text of row 1 and the first column holding it.
class HeaderMap {
  public:
    // Builds the map from the first row (none when the sheet has no row 1)
    // and checks the required headers: DUPLICATE_HEADER, then
    // MISSING_HEADER, naming the sheet.
    HeaderMap(std::string_view sheet, const Row* first_row,
              std::span<const std::string_view> required);

    std::size_t size() const noexcept { return columns_.size(); }
    // The slot of a header (its position in the map); the header must be
    // in the map.
    std::size_t slot(std::string_view header) const;
    std::uint32_t column(std::size_t slot) const noexcept { return columns_[slot]; }
    // The slot of a column, or npos for a column without a header.
    std::size_t slot_of_column(std::uint32_t column) const noexcept;
    const std::string& sheet() const noexcept { return sheet_; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  private:
    std::string sheet_;
    std::vector<std::string> names_;
    std::vector<std::uint32_t> columns_;
    std::unordered_map<std::string, std::size_t> by_name_;
    std::vector<std::size_t> by_column_;  // column -> slot
};

// Where a value stands, for the message of a failed rule.
struct CellPlace {
    std::string_view sheet;
    std::uint32_t column = 0;
    std::uint32_t row = 0;

    std::string coordinate() const;
};

// One data row: the value of each header's column (null where the row has
// no cell there).
class DataRow {
  public:
    DataRow(const HeaderMap& headers, const Row& row);
    // Takes the values of another row of the same sheet (the buffers stay).
    void reset(const Row& row);

    std::uint32_t number() const noexcept { return number_; }
    // The sheet's last row as the file declares it; 0 when unknown.
    std::uint32_t last_row_hint() const noexcept { return last_row_hint_; }
    // Null when the row has no cell in that column.
    const CellValue* value(std::size_t slot) const noexcept { return values_[slot]; }
    // Every value, extra columns included, null or the empty text.
    bool empty() const noexcept;
    // The A1 reference of a header's cell in this row.
    std::string coordinate(std::size_t slot) const;
    CellPlace place(std::size_t slot) const noexcept;
    const std::string& sheet() const noexcept { return headers_.sheet(); }

  private:
    const HeaderMap& headers_;
    std::uint32_t number_;
    std::uint32_t last_row_hint_;
    std::vector<const CellValue*> values_;
};

// Streams a sheet: builds the header map from row 1, then hands every
// non-empty data row to `visit`. A formula cell anywhere raises
// FORMULA_FORBIDDEN.
void read_data_rows(XlsxWorkbook& workbook, std::string_view sheet,
                    std::span<const std::string_view> required,
                    const std::function<void(const HeaderMap&)>& on_headers,
                    const std::function<void(const DataRow&)>& visit);

// The text rule: null is the empty text; other values take their text form
// (42, 5.0, 1e+16, True, 2024-05-01 10:00:00), then the cell escape is
// decoded. Texts are never trimmed.
std::string cell_string(const CellValue* value);
// The integer rule: INVALID_INTEGER at the cell.
std::int64_t integer_rule(const CellValue* value, const CellPlace& place);
std::int64_t cell_integer(const DataRow& row, std::size_t slot);
// The boolean rule: INVALID_BOOLEAN at the cell.
bool boolean_rule(const CellValue* value, const CellPlace& place);
bool cell_boolean(const DataRow& row, std::size_t slot);
// The "_action" rule: true for DELETE, false for blank; INVALID_ACTION.
bool cell_delete_action(const DataRow& row, std::size_t slot);
// The metadata "action" rule: true for DELETE, false for SET (blank, SET,
// UPSERT); INVALID_METADATA_ACTION.
bool cell_metadata_delete(const DataRow& row, std::size_t slot);

// One key of three texts, unambiguous whatever they hold.
std::string triple_key(std::string_view a, std::string_view b, std::string_view c);

// Long texts by (owner type, owner uid, field).
class LongTexts {
  public:
    void add(std::string_view owner_type, std::string_view owner_uid, std::string_view field,
             std::string value);
    const std::string* find(std::string_view owner_type, std::string_view owner_uid,
                            std::string_view field) const;

  private:
    std::unordered_map<std::string, std::string> values_;
};

// The resolved text rule: the cell's text, or the long text it refers to
// (LONGTEXT_MISSING_CHUNK, LONGTEXT_BAD_REFERENCE at the cell).
std::string resolved_text(const DataRow& row, std::size_t slot, const LongTexts& texts,
                          std::string_view owner_type, std::string_view owner_uid,
                          std::string_view field);

// Per-sheet bookkeeping of uids and record references.
struct RecordRows {
    std::unordered_set<std::string> uids_seen;
    std::unordered_set<std::string> refs_seen;
};

// The known-uid rule for a non-blank uid: UNKNOWN_RECORD_UID,
// DUPLICATE_RECORD_UID.
// Uids of the baseline records of one kind, viewing the baseline document.
using UidSet = std::unordered_set<std::string_view>;

void check_known_uid(const DataRow& row, std::size_t slot, const std::string& uid,
                     const UidSet& baseline_uids, RecordRows& seen);
// The record reference rule; returns the reference.
std::string record_reference(const DataRow& row, std::size_t slot, const std::string& uid,
                             std::string_view owner_type, const UidSet& baseline_uids,
                             RecordRows& seen);

}  // namespace qv::roundtrip
