/*
 * Implements the readers' view of a sheet. HeaderMap maps row-1 header texts to slots and columns,
 * and DataRow puts each cell of a later row into the slot of its column. read_data_rows streams a
 * sheet through both, reusing one DataRow. The rule functions turn a slot's CellValue into text,
 * an integer, a boolean or an action, and throw RoundTripWorkbookError naming the cell on bad
 * input. resolved_text replaces long-text references using LongTexts, and check_known_uid and
 * record_reference keep per-sheet sets of uids and references in a RecordRows.
 */
#include "roundtrip/workbook/cell_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/ids/ids.h"
#include "core/json/write.h"
#include "core/text/unicode.h"
#include "roundtrip/workbook/cell_ref.h"
#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/long_text.h"
#include "roundtrip/workbook/workbook_error.h"

namespace qv::roundtrip {

namespace {

using F = WorkbookFault;

[[noreturn]] void fail_at(F fault, const DataRow& row, std::size_t slot) {
    throw RoundTripWorkbookError(fault, row.sheet(), row.coordinate(slot));
}

[[noreturn]] void fail_at(F fault, const CellPlace& place) {
    throw RoundTripWorkbookError(fault, place.sheet, place.coordinate());
}

// Used by DataRow::empty; an empty text counts as empty, but a text of only spaces does not.
bool is_empty_value(const CellValue* value) noexcept {
    return value == nullptr || value->type == CellType::empty ||
           (value->type == CellType::text && value->text.empty());
}

// Plain decimal form: "0", or an optional "-" and digits without a leading
// zero.
std::optional<std::int64_t> plain_integer(std::string_view text) {
    // "42" and "-7" pass; "042", "-0", "+1", " 1" and "" fail.
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::string_view digits = text.substr(start);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    if (start == 1 && digits == "0") return std::nullopt;
    std::int64_t out = 0;
    // from_chars reports result_out_of_range for values beyond int64, such as
    // "9223372036854775808", which then fails.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
}

}  // namespace

HeaderMap::HeaderMap(std::string_view sheet, const Row* first_row,
                     std::span<const std::string_view> required)
    : sheet_(sheet) {
    // Counts every header text, so a repeat is seen even though only its first column goes into
    // the map.
    std::unordered_map<std::string, int> occurrences;
    if (first_row != nullptr) {
        for (const Cell& cell : first_row->cells) {
            std::string name = cell_string(&cell.value);
            if (text::is_blank(name)) continue;
            // Later repeats are skipped, so a duplicate of a header that is not required keeps its
            // first column without error.
            if (++occurrences[name] > 1) continue;
            by_name_.emplace(name, names_.size());
            names_.push_back(std::move(name));
            columns_.push_back(cell.column);
        }
    }
    for (const std::string_view header : required) {
        const auto found = occurrences.find(std::string(header));
        // Duplicates are checked for all required headers before any missing one, so a sheet with
        // both faults reports the duplicate.
        if (found != occurrences.end() && found->second > 1) {
            throw RoundTripWorkbookError(F::duplicate_header, sheet_);
        }
    }
    for (const std::string_view header : required) {
        // With no row 1 the map is empty, so any required header fails here.
        if (occurrences.count(std::string(header)) == 0) {
            throw RoundTripWorkbookError(F::missing_header, sheet_);
        }
    }
    std::uint32_t last = 0;
    for (const std::uint32_t c : columns_) last = std::max(last, c);
    // by_column_ is indexed directly by column number and sized by the largest header column; gaps
    // and column 0 hold npos.
    by_column_.assign(last + 1, npos);
    for (std::size_t i = 0; i < columns_.size(); ++i) by_column_[columns_[i]] = i;
}

std::size_t HeaderMap::slot(std::string_view header) const {
    // at throws std::out_of_range for a header that is not in the map.
    return by_name_.at(std::string(header));
}

std::size_t HeaderMap::slot_of_column(std::uint32_t column) const noexcept {
    return column < by_column_.size() ? by_column_[column] : npos;
}

DataRow::DataRow(const HeaderMap& headers, const Row& row) : headers_(headers) { reset(row); }

void DataRow::reset(const Row& row) {
    number_ = row.number;
    last_row_hint_ = row.last_row_hint;
    // values_ has one slot per header; cells in columns without a header are dropped, so they
    // never count against empty().
    values_.assign(headers_.size(), nullptr);
    for (const Cell& cell : row.cells) {
        const std::size_t slot = headers_.slot_of_column(cell.column);
        if (slot != HeaderMap::npos) values_[slot] = &cell.value;
    }
}

bool DataRow::empty() const noexcept {
    return std::all_of(values_.begin(), values_.end(), is_empty_value);
}

std::string DataRow::coordinate(std::size_t slot) const {
    return cell_reference(headers_.column(slot), number_);
}

CellPlace DataRow::place(std::size_t slot) const noexcept {
    return CellPlace{headers_.sheet(), headers_.column(slot), number_};
}

std::string CellPlace::coordinate() const { return cell_reference(column, row); }

void read_data_rows(XlsxWorkbook& workbook, std::string_view sheet,
                    std::span<const std::string_view> required,
                    const std::function<void(const HeaderMap&)>& on_headers,
                    const std::function<void(const DataRow&)>& visit) {
    // A missing sheet fails with no sheet or cell named in the error.
    const SheetInfo* info = workbook.find(sheet);
    if (info == nullptr) throw RoundTripWorkbookError(F::missing_sheet);
    std::optional<HeaderMap> headers;
    std::optional<DataRow> data;
    // Headers are built exactly once, so the HeaderMap that the DataRow refers to stays at one
    // address for the whole read.
    auto make_headers = [&](const Row* first) {
        headers.emplace(sheet, first, required);
        if (on_headers) on_headers(*headers);
    };
    workbook.for_each_row(*info, [&](const Row& row) {
        // The formula check runs on every row, the header row included, before anything else.
        for (const Cell& cell : row.cells) {
            if (cell.value.type == CellType::formula) {
                throw RoundTripWorkbookError(F::formula_forbidden, sheet,
                                             cell_reference(cell.column, row.number));
            }
        }
        if (!headers) {
            // Only a row numbered 1 is the header row; if the first row reported is later, the map
            // is built with no headers and that row is read as data.
            if (row.number == 1) {
                make_headers(&row);
                return;
            }
            make_headers(nullptr);
        }
        if (data) {
            // The one DataRow is reset for each row, so it and its value pointers are valid only
            // during visit.
            data->reset(row);
        } else {
            data.emplace(*headers, row);
        }
        // Rows whose header columns are all empty are not visited.
        if (!data->empty()) visit(*data);
    });
    // A sheet with no rows still builds the map, so required headers are checked and on_headers
    // runs.
    if (!headers) make_headers(nullptr);
}

std::string cell_string(const CellValue* value) {
    if (value == nullptr) return {};
    switch (value->type) {
        case CellType::empty:
            return {};
        case CellType::text:
        case CellType::error:
        case CellType::formula:
            // Error and formula cells read their text too; every text form goes through
            // decode_cell_text, which can throw on a malformed escape.
            return decode_cell_text(value->text);
        case CellType::integer:
            return std::to_string(value->integer);
        case CellType::number: {
            std::string out;
            json::append_float(value->number, out);
            return out;
        }
        case CellType::boolean:
            return value->boolean ? "True" : "False";
        case CellType::date_time: {
            // Date and time joined by a blank, as a date-time prints itself.
            std::string out(value->text);
            // "2024-05-01T10:00:00Z" becomes "2024-05-01 10:00:00"; a text without the T or the Z
            // keeps that part as it is.
            if (out.size() > 10 && out[10] == 'T') out[10] = ' ';
            if (out.ends_with('Z')) out.pop_back();
            return decode_cell_text(out);
        }
    }
    return {};
}

std::int64_t cell_integer(const DataRow& row, std::size_t slot) {
    return integer_rule(row.value(slot), row.place(slot));
}

std::int64_t integer_rule(const CellValue* value, const CellPlace& place) {
    // Null, empty cells and an empty text all read as 0.
    if (value == nullptr) return 0;
    switch (value->type) {
        case CellType::empty:
            return 0;
        case CellType::integer:
            return value->integer;
        case CellType::number: {
            const double d = value->number;
            // 2^63 is exactly representable; anything at or beyond it is not
            // an int64.
            if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
                d < 9223372036854775808.0) {
                // 5.0 gives 5, while 5.5, infinities and NaN fall through to invalid_integer;
                // -2^63 is allowed and 2^63 is not.
                return static_cast<std::int64_t>(d);
            }
            break;
        }
        case CellType::text: {
            if (value->text.empty()) return 0;
            // Blanks around the text are trimmed, so " 42 " gives 42, but "42.0" fails.
            if (const auto parsed = plain_integer(text::trim(value->text))) return *parsed;
            break;
        }
        default:
            break;
    }
    fail_at(F::invalid_integer, place);
}

bool cell_boolean(const DataRow& row, std::size_t slot) {
    return boolean_rule(row.value(slot), row.place(slot));
}

bool boolean_rule(const CellValue* value, const CellPlace& place) {
    // Null and empty cells read as false.
    if (value == nullptr) return false;
    switch (value->type) {
        case CellType::empty:
            return false;
        case CellType::boolean:
            return value->boolean;
        case CellType::integer:
            // Only 0 and 1 are accepted as numbers; 2 fails.
            if (value->integer == 0 || value->integer == 1) return value->integer == 1;
            break;
        case CellType::number:
            if (value->number == 0.0 || value->number == 1.0) return value->number == 1.0;
            break;
        case CellType::text: {
            // Trimmed and case-folded, so " YES " is true and a blank text is false.
            const std::string folded = text::casefold(text::trim(value->text));
            if (folded == "1" || folded == "yes" || folded == "true") return true;
            if (folded.empty() || folded == "0" || folded == "no" || folded == "false")
                return false;
            break;
        }
        default:
            break;
    }
    fail_at(F::invalid_boolean, place);
}

bool cell_delete_action(const DataRow& row, std::size_t slot) {
    // Unlike the metadata rule, SET is an invalid action here.
    const std::string action = text::upper(text::trim(cell_string(row.value(slot))));
    if (action.empty()) return false;
    if (action == "DELETE") return true;
    fail_at(F::invalid_action, row, slot);
}

bool cell_metadata_delete(const DataRow& row, std::size_t slot) {
    const std::string action = text::upper(text::trim(cell_string(row.value(slot))));
    if (action.empty() || action == "SET" || action == "UPSERT") return false;
    if (action == "DELETE") return true;
    fail_at(F::invalid_metadata_action, row, slot);
}

// a and b carry their lengths, so the last text needs none: ("a", "bc", "d") gives "1:a2:bcd", a
// key no other triple produces.
std::string triple_key(std::string_view a, std::string_view b, std::string_view c) {
    std::string k = std::to_string(a.size());
    k += ':';
    k += a;
    k += std::to_string(b.size());
    k += ':';
    k += b;
    k += c;
    return k;
}

void LongTexts::add(std::string_view owner_type, std::string_view owner_uid, std::string_view field,
                    std::string value) {
    // A second add for the same triple replaces the earlier value.
    values_[triple_key(owner_type, owner_uid, field)] = std::move(value);
}

const std::string* LongTexts::find(std::string_view owner_type, std::string_view owner_uid,
                                   std::string_view field) const {
    const auto found = values_.find(triple_key(owner_type, owner_uid, field));
    // Null when the triple was never added; otherwise the pointer refers into the map.
    return found == values_.end() ? nullptr : &found->second;
}

std::string resolved_text(const DataRow& row, std::size_t slot, const LongTexts& texts,
                          std::string_view owner_type, std::string_view owner_uid,
                          std::string_view field) {
    std::string text = cell_string(row.value(slot));
    // A text without LONGTEXT_PREFIX is returned as it is.
    if (!text.starts_with(LONGTEXT_PREFIX)) return text;
    const std::string* value = texts.find(owner_type, owner_uid, field);
    if (value == nullptr) fail_at(F::longtext_reference_without_chunks, row, slot);
    // The reference must name the SHA-256 of the stored text; a missing long text is reported
    // first.
    if (text != longtext_reference(sha256_hex(*value)))
        fail_at(F::longtext_bad_reference, row, slot);
    return *value;
}

void check_known_uid(const DataRow& row, std::size_t slot, const std::string& uid,
                     const UidSet& baseline_uids, RecordRows& seen) {
    // Unknown is checked before duplicate, so a repeated unknown uid reports unknown_record_uid.
    if (baseline_uids.count(std::string_view(uid)) == 0) fail_at(F::unknown_record_uid, row, slot);
    if (!seen.uids_seen.insert(uid).second) fail_at(F::duplicate_record_uid, row, slot);
}

std::string record_reference(const DataRow& row, std::size_t slot, const std::string& uid,
                             std::string_view owner_type, const UidSet& baseline_uids,
                             RecordRows& seen) {
    std::string ref = cell_string(row.value(slot));
    // With a uid, a non-blank reference must equal it, and the uid becomes the reference.
    if (!uid.empty()) {
        if (!ref.empty() && ref != uid) fail_at(F::record_ref_mismatch, row, slot);
        ref = uid;
    } else {
        if (ref.empty()) {
            // A blank reference on a new row is built as "new:", the owner type, ":" and the row
            // number, so row 7 ends in ":7".
            ref = "new:";
            ref += owner_type;
            ref += ':';
            ref += std::to_string(row.number());
        }
        // A new row's reference, whether given or built, may not equal a baseline uid.
        if (baseline_uids.count(std::string_view(ref)) != 0)
            fail_at(F::record_ref_collision, row, slot);
    }
    // The limit counts UTF-16 units, so a character outside the BMP counts as two.
    if (utf16_units(ref) > 512) fail_at(F::record_ref_too_long, row, slot);
    // References must be unique within the RecordRows, across rows with and without uids.
    if (!seen.refs_seen.insert(ref).second) fail_at(F::duplicate_record_ref, row, slot);
    return ref;
}

}  // namespace qv::roundtrip
