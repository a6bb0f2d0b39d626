#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The coded errors of the round-trip document: validation issues and the
// failures of reading a document. Each code below is one machine code with
// one fixed English message; a machine code with several messages (say
// INVALID_TOOL_FIELD) has one code here per message.
namespace qv::roundtrip {

enum class Severity : std::uint8_t { error, warning };

// "error" or "warning".
std::string_view severity_name(Severity severity) noexcept;

enum class RoundTripCode : std::uint8_t {
    // The document as a whole.
    INVALID_DOCUMENT_TYPE,
    RECORD_COUNT_LIMIT,
    NODE_COUNT_LIMIT,
    NESTING_DEPTH_LIMIT,
    OVERSIZED_STRING,
    OVERSIZED_COLLECTION,
    JSON_BYTE_LIMIT,
    UNSUPPORTED_DOCUMENT_SCHEMA,
    MISSING_DOCUMENT_ID,
    INVALID_TIMESTAMP,
    INVALID_DOCUMENT_FLAG,
    INCONSISTENT_REDACTION_FLAGS,
    LOSSY_DOCUMENT,
    EXTENSIONS_NOT_OBJECT,
    EXTENSIONS_NOT_JSON,
    COLLECTION_NOT_LIST,
    STAGING_FAILED,
    // Records and their identities.
    INVALID_RECORD_UID,
    DUPLICATE_RECORD_UID,
    // Conversations.
    INVALID_CONVERSATION_TYPE,
    MISSING_CONVERSATION_ID,
    DUPLICATE_CONVERSATION_ID,
    INVALID_CONVERSATION_FIELD,
    INVALID_CONVERSATION_SELECTED,
    METADATA_NOT_OBJECT,
    METADATA_NOT_JSON,
    INVALID_MESSAGE_COLLECTION,
    // Messages.
    ORPHAN_MESSAGE,
    DUPLICATE_MESSAGE_ID,
    INVALID_MESSAGE_INDEX,
    INVALID_MESSAGE_ROLE,
    INVALID_MESSAGE_FIELD,
    NONCONTIGUOUS_MESSAGE_ORDER,
    // Tools.
    INVALID_TOOL_TYPE,
    INVALID_TOOL_DEFINITION,
    MISSING_TOOL_ID,
    DUPLICATE_TOOL_ID,
    INVALID_TOOL_DEFINITION_FIELD,
    INVALID_TOOL_LIST_FIELD,
    INVALID_TOOL_HISTORY_FLAG,
    INVALID_TOOL_FIELD,
    INVALID_TOOL_FLAG,
    INVALID_TOOL_KIND,
    INVALID_TOOL_STATUS,
    INVALID_TOOL_CONFIDENCE,
    // Transfers.
    INVALID_TRANSFER_TYPE,
    MISSING_TRANSFER_ID,
    DUPLICATE_TRANSFER_ID,
    INVALID_TRANSFER_FIELD,
    INVALID_TRANSFER_COUNT,
    INVALID_TRANSFER_STATUS,
    // Reading a document.
    JSON_FILE_TOO_LARGE,
    JSON_READ_FAILED,
    JSON_MALFORMED,
    JSON_SCHEMA_UNSUPPORTED,
    JSON_MODEL_INVALID,
    UNSUPPORTED_FORMAT,
};

inline constexpr std::size_t ROUND_TRIP_CODE_COUNT =
    static_cast<std::size_t>(RoundTripCode::UNSUPPORTED_FORMAT) + 1;

// One row of the code table.
struct CodeRow {
    RoundTripCode code;
    std::string_view name;     // the machine code, e.g. "INVALID_TOOL_FIELD"
    std::string_view message;  // its fixed English sentence
    Severity severity;         // of the issue (reading failures are errors)
};

// Every code's row, in the order of the enumeration.
std::span<const CodeRow> code_table() noexcept;
const CodeRow& code_row(RoundTripCode code) noexcept;

}  // namespace qv::roundtrip
