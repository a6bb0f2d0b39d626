#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/zip/zip_reader.h"
#include "roundtrip/workbook/xlsx_reader.h"

// The structural check of a returned workbook, on its raw bytes, before
// anything reads its content.
namespace qv::roundtrip {

inline constexpr std::size_t MAX_WORKBOOK_BYTES = 52428800;
inline constexpr std::size_t MAX_ZIP_MEMBERS = 4096;
inline constexpr std::uint64_t MAX_PART_BYTES = 67108864;
inline constexpr std::uint64_t MAX_TOTAL_UNCOMPRESSED = 262144000;

// The ZIP reader's policy for workbooks: what spreadsheet programs write
// (data descriptors, local headers that leave sizes to them) within the
// workbook limits.
zip::Policy workbook_zip_policy();

// The file's bytes, measured before they are read: WORKBOOK_TOO_LARGE or
// WORKBOOK_READ_FAILED.
std::string read_workbook_file(const std::filesystem::path& path);
// WORKBOOK_TOO_LARGE for bytes over the limit.
void check_workbook_size(std::string_view bytes);

// Throws RoundTripWorkbookError for the first rule the bytes break: ZIP
// structure and limits, the allow-list of parts, the relationships, the
// content types, active or external content, and any formula in a
// worksheet. Besides what our own writer makes it accepts exactly what
// LibreOffice adds or drops when it saves an unedited workbook: custom
// document properties, empty drawings with worksheet relationships that
// point only to them, image defaults and overrides for relationship parts in
// the content types, a missing theme, and boolean cells written as the
// formula TRUE() or FALSE() with a matching cached value. Returns the
// worksheets it read, by part name, for the reader to replay.
std::map<std::string, RawSheet> preflight_workbook(std::string_view bytes);

}  // namespace qv::roundtrip
