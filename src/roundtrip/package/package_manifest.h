#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "roundtrip/package/package_error.h"

// The package's manifest.json: what binds data.json and the workbook
// together (sizes, SHA-256 digests, record counts, the document's identity).
namespace qv::roundtrip {

// Conversations, messages, tools, transfers (the order of COUNT_KEYS).
using RecordCounts = std::array<std::int64_t, 4>;

// The counts of a document's dictionary form (an entry that is no record or
// a collection that is no list counts nothing).
RecordCounts document_counts(const json::Value& payload);

struct MemberDigest {
    std::string sha256;
    std::int64_t size = 0;
};

// A manifest that passed every check.
struct Manifest {
    std::string document_schema;
    std::string document_id;
    bool redacted = false;
    bool lossy = false;
    RecordCounts counts{};
    MemberDigest data;
    MemberDigest workbook;
};

// The manifest of a package being written: a fresh package id, the time of
// writing, the document's identity and flags from its dictionary form, and
// the digests of the two members.
json::Value build_manifest(const json::Value& payload, std::string_view data,
                           std::string_view workbook);

// Reads manifest.json strictly, every check in order; throws
// QuenvarroPackageError (MANIFEST_INVALID, PACKAGE_SCHEMA_UNSUPPORTED,
// WORKBOOK_SCHEMA_UNSUPPORTED, APPLICATION_VERSION_UNSUPPORTED,
// MEMBER_TOO_LARGE, TOTAL_TOO_LARGE).
Manifest read_manifest(std::string_view bytes);

// Whether `text` as a whole is a Semantic Versioning 2.0.0 version.
bool is_semantic_version(std::string_view text);

// Strict UTF-8 JSON (no byte-order mark, no repeated key, no NaN or
// Infinity) whose root is an object; failures are `malformed` or
// `not_object` with `member`. Integers of any width are kept.
json::Value strict_json_object(std::string_view bytes, PackageFault malformed,
                               PackageFault not_object, std::string_view member);

}  // namespace qv::roundtrip
