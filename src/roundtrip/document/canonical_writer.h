#pragma once

#include <filesystem>
#include <string>

#include "core/models/roundtrip_document.h"
#include "core/progress.h"

namespace qv::roundtrip {

// The one byte form of a document, shared by the canonical JSON file, a
// package's data.json and a workbook's baseline: its dictionary form as
// compact JSON with members sorted by code point at every level, UTF-8
// written as itself, no trailing newline. Throws ValueError for a value JSON
// cannot hold (a non-finite number).
std::string canonical_json(const RoundTripDocument& document);

// Writes the document as a canonical JSON file: stages it (validated_clone),
// refuses a serialisation longer than MAX_JSON_BYTES with a
// DOCUMENT_STRUCTURE_LIMIT issue, creates the target's folder, then writes a
// temporary sibling, forces it to disk and renames it over the target, so the
// previous file stays whole whatever fails. Returns the path written. Throws
// RoundTripValidationError, or std::filesystem::filesystem_error for a
// failed write.
std::filesystem::path export_json(const std::filesystem::path& path,
                                  const RoundTripDocument& document,
                                  const ProgressCallback& progress = {});

}  // namespace qv::roundtrip
