#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Values too long for one cell live on the LongText sheet in chunks; the
// main cell holds a reference: the prefix and the value's SHA-256.
namespace qv::roundtrip {

struct LongTextRow {
    std::string owner_type;
    std::string owner_uid;
    std::string field;
    std::int64_t chunk_index = 0;
    std::int64_t chunk_count = 1;
    std::string sha256;
    std::string text;
};

// Collects the LongText rows of one workbook build, in the order of the
// store calls.
class LongTextWriter {
  public:
    // What goes into the main cell: the value itself when its cell form fits
    // and it does not begin with the prefix; otherwise the reference, after
    // adding one row per chunk (each chunk's cell form fits in a cell).
    std::string store(std::string_view owner_type, std::string_view owner_uid,
                      std::string_view field, std::string_view value);

    const std::vector<LongTextRow>& rows() const noexcept { return rows_; }

  private:
    std::vector<LongTextRow> rows_;
};

// Whether `value` fits in one cell as it is.
bool fits_in_cell(std::string_view value);

// The reference for a value with this digest.
std::string longtext_reference(std::string_view sha256_hex);

}  // namespace qv::roundtrip
