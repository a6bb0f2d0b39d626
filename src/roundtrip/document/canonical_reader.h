#pragma once

#include <filesystem>
#include <string_view>

#include "core/json/value.h"
#include "core/models/roundtrip_document.h"

// Strict reading of the program's own canonical JSON: the first violation
// ends the read with its coded error, and nothing is returned in part.
namespace qv::roundtrip {

// Reads a canonical JSON file (member order, white space and escapes are
// free). Throws RoundTripImportError with JSON_FILE_TOO_LARGE (beyond
// MAX_JSON_BYTES, by the size the file system reports or the bytes read),
// JSON_READ_FAILED, JSON_MALFORMED (not UTF-8, a byte-order mark, not one
// JSON value, a repeated key, NaN or Infinity, a lone surrogate escape, too
// deep for the parser), JSON_SCHEMA_UNSUPPORTED or JSON_MODEL_INVALID (the
// records built from the value do not give back exactly the same value, kinds
// included: true is not 1, 1 is not 1.0), or RoundTripValidationError for a
// value beyond the structure limits. The content is not validated.
RoundTripDocument read_canonical_json(const std::filesystem::path& path);

// The same for bytes already read (a package's data.json): the checks after
// the size of the file.
RoundTripDocument read_canonical_json_text(std::string_view bytes);

// Throws RoundTripValidationError with the DOCUMENT_STRUCTURE_LIMIT issue
// when the parsed value of a whole document exceeds a structure limit.
void enforce_canonical_json_bounds(const json::Value& payload);

}  // namespace qv::roundtrip
