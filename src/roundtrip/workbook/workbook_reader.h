#pragma once

#include <filesystem>
#include <string_view>

#include "core/models/roundtrip_document.h"
#include "roundtrip/workbook/workbook_layout.h"

namespace qv::roundtrip {

// Reads a returned workbook strictly: size, preflight, the hidden baseline
// proven by its digest, then the visible sheets laid over it (edits,
// deletions, new rows, moved messages, metadata). The first violation ends
// the read with RoundTripWorkbookError; nothing is returned in part. The
// document is not validated here.
RoundTripDocument read_workbook(const std::filesystem::path& path,
                                const WorkbookProgress& progress = {});
RoundTripDocument read_workbook_bytes(std::string_view bytes,
                                      const WorkbookProgress& progress = {});

}  // namespace qv::roundtrip
