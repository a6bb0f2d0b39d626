/*
 * Decides whether a value is written into its own cell or moved to the LongText sheet. store
 * returns the main cell's content and, for a moved value, appends one row per chunk to the
 * writer's list, every row carrying the SHA-256 of the whole value.
 */
#include "roundtrip/workbook/long_text.h"

#include "core/ids/ids.h"
#include "roundtrip/workbook/cell_text.h"

namespace qv::roundtrip {

bool fits_in_cell(std::string_view value) {
    // No byte grows to more than three UTF-16 units in the cell form, so a
    // short value needs no measuring.
    if (value.size() * 3 <= MAX_CELL_UTF16_UNITS) return true;
    return cell_form_units(value) <= MAX_CELL_UTF16_UNITS;
}

std::string longtext_reference(std::string_view sha256_hex) {
    std::string out(LONGTEXT_PREFIX);
    out += sha256_hex;
    return out;
}

std::string LongTextWriter::store(std::string_view owner_type, std::string_view owner_uid,
                                  std::string_view field, std::string_view value) {
    // A value beginning with the prefix is moved even when short, so a main cell beginning with
    // the prefix is always a reference.
    if (!value.starts_with(LONGTEXT_PREFIX) && fits_in_cell(value)) return std::string(value);
    const auto chunks = split_utf16(value, MAX_CELL_UTF16_UNITS, CellMeasure::cell_form);
    const std::string digest = sha256_hex(value);
    const auto count = static_cast<std::int64_t>(chunks.size());
    // Indices run from 0: three chunks give rows with indices 0, 1 and 2, each with count 3.
    for (std::int64_t i = 0; i < count; ++i) {
        rows_.push_back(LongTextRow{std::string(owner_type), std::string(owner_uid),
                                    std::string(field), i, count, digest,
                                    std::string(chunks[static_cast<std::size_t>(i)])});
    }
    return longtext_reference(digest);
}

}  // namespace qv::roundtrip
