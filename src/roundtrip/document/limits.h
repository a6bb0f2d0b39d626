#pragma once

#include <cstddef>
#include <string_view>

// The hard limits of a round-trip document, checked before anything else on
// documents in memory and on parsed JSON alike.
namespace qv::roundtrip {

// The only document schema accepted.
inline constexpr std::string_view DOCUMENT_SCHEMA = "quenvarro.document.v1";

// At most this many issues of each severity, and in a validation's result.
inline constexpr std::size_t MAX_ISSUES = 100;

// Conversations, messages, tools and transfers together.
inline constexpr std::size_t MAX_JSON_RECORDS = 100000;
// Values visited by the budget walk (every record has at least ten, so the
// node limit is reached before the record limit).
inline constexpr std::size_t MAX_JSON_NODES = 1000000;
// Nesting depth; the document itself is at depth 1.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;
// Members of one object or items of one array.
inline constexpr std::size_t MAX_JSON_COLLECTION_ITEMS = 100000;
// Length of one string or object key, in code points.
inline constexpr std::size_t MAX_JSON_STRING_CHARS = 16777216;

// The largest canonical JSON file that is written or read.
inline constexpr std::size_t MAX_JSON_BYTES = 52428800;

}  // namespace qv::roundtrip
