#pragma once

#include <filesystem>
#include <string>

#include "core/models/roundtrip_document.h"
#include "roundtrip/workbook/workbook_layout.h"

namespace qv::roundtrip {

// Writes the document as the editable workbook at `target`: built in a
// temporary file beside it, forced to disk and renamed over it, so a failed
// save leaves the previous file as it was. Missing parent folders are
// created. The document is written as given; callers validate it first.
// Throws RoundTripWorkbookError (DUPLICATE_METADATA_REF, WORKBOOK_WRITE_FAILED
// naming the cell the library refused) or std::filesystem::filesystem_error.
std::filesystem::path write_workbook(const RoundTripDocument& document,
                                     const std::filesystem::path& target,
                                     const WorkbookProgress& progress = {});

// The same workbook as bytes, made through a private temporary file (the
// library writes only to files), which is removed again.
std::string write_workbook_bytes(const RoundTripDocument& document,
                                 const WorkbookProgress& progress = {});

}  // namespace qv::roundtrip
