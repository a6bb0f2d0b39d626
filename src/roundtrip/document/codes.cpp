/*
 * Holds the fixed table that gives each RoundTripCode its machine name, English message and
 * severity, and answers lookups by indexing that table. The rows follow the order of the
 * enumeration, and two static_asserts check this at compile time, so code_row reaches a row
 * through the enumerator's numeric value instead of searching. Several codes share one machine
 * name while each keeps its own message: the six limit codes all report DOCUMENT_STRUCTURE_LIMIT,
 * and five tool codes report INVALID_TOOL_FIELD. code_table hands out the whole array as a span,
 * for callers that walk every code.
 */
#include "roundtrip/document/codes.h"

#include <array>

namespace qv::roundtrip {

namespace {

using C = RoundTripCode;
// Short names for the severity column. Only five rows are warnings: LOSSY_DOCUMENT and the
// duplicate ID codes of conversations, messages, tools and transfers. DUPLICATE_RECORD_UID and
// every other row are errors.
constexpr Severity E = Severity::error;
constexpr Severity W = Severity::warning;

// The machine name of the six codes from RECORD_COUNT_LIMIT to JSON_BYTE_LIMIT, so a consumer that
// reads only the name sees one code and must use the message to tell the limits apart.
constexpr std::string_view STRUCTURE_LIMIT = "DOCUMENT_STRUCTURE_LIMIT";
// Shared by METADATA_NOT_OBJECT and EXTENSIONS_NOT_OBJECT, which differ only in their machine
// names, INVALID_METADATA and INVALID_EXTENSIONS.
constexpr std::string_view NOT_AN_OBJECT = "Value must be a JSON object";
constexpr std::string_view NOT_PLAIN_JSON = "Value must contain only finite JSON-compatible data";

// std::array deduces both its element type and its size from these initialisers, so adding or
// removing a row changes ROWS.size(), and the second static_assert then compares that size with
// ROUND_TRIP_CODE_COUNT.
constexpr std::array ROWS{
    CodeRow{C::INVALID_DOCUMENT_TYPE, "INVALID_DOCUMENT_TYPE", "Document has an invalid type", E},
    CodeRow{C::RECORD_COUNT_LIMIT, STRUCTURE_LIMIT, "Document exceeds the record-count limit", E},
    CodeRow{C::NODE_COUNT_LIMIT, STRUCTURE_LIMIT, "Document exceeds the node-count limit", E},
    CodeRow{C::NESTING_DEPTH_LIMIT, STRUCTURE_LIMIT, "Document exceeds the nesting-depth limit", E},
    CodeRow{C::OVERSIZED_STRING, STRUCTURE_LIMIT, "Document contains an oversized string", E},
    CodeRow{C::OVERSIZED_COLLECTION, STRUCTURE_LIMIT, "Document contains an oversized collection",
            E},
    CodeRow{C::JSON_BYTE_LIMIT, STRUCTURE_LIMIT, "Document exceeds the standalone JSON byte limit",
            E},
    CodeRow{C::UNSUPPORTED_DOCUMENT_SCHEMA, "UNSUPPORTED_DOCUMENT_SCHEMA",
            "Document schema is unsupported", E},
    CodeRow{C::MISSING_DOCUMENT_ID, "MISSING_DOCUMENT_ID", "Document ID is required", E},
    CodeRow{C::INVALID_TIMESTAMP, "INVALID_TIMESTAMP", "Timestamp must be an ISO-8601 string", E},
    CodeRow{C::INVALID_DOCUMENT_FLAG, "INVALID_DOCUMENT_FLAG", "Document flags must be booleans",
            E},
    CodeRow{C::INCONSISTENT_REDACTION_FLAGS, "INCONSISTENT_REDACTION_FLAGS",
            "Redacted documents must also be marked lossy", E},
    CodeRow{C::LOSSY_DOCUMENT, "LOSSY_DOCUMENT",
            "Document contains irreversible or incomplete source data", W},
    CodeRow{C::EXTENSIONS_NOT_OBJECT, "INVALID_EXTENSIONS", NOT_AN_OBJECT, E},
    CodeRow{C::EXTENSIONS_NOT_JSON, "INVALID_EXTENSIONS", NOT_PLAIN_JSON, E},
    CodeRow{C::COLLECTION_NOT_LIST, "INVALID_DOCUMENT_STRUCTURE",
            "Document record collections must be lists", E},
    CodeRow{C::STAGING_FAILED, "INVALID_DOCUMENT_STRUCTURE", "Document could not be staged safely",
            E},
    CodeRow{C::INVALID_RECORD_UID, "INVALID_RECORD_UID", "Record UID is required", E},
    CodeRow{C::DUPLICATE_RECORD_UID, "DUPLICATE_RECORD_UID",
            "Record UID must be unique across the document", E},
    CodeRow{C::INVALID_CONVERSATION_TYPE, "INVALID_CONVERSATION_TYPE",
            "Conversation has an invalid type", E},
    CodeRow{C::MISSING_CONVERSATION_ID, "MISSING_CONVERSATION_ID", "Conversation ID is required",
            E},
    CodeRow{C::DUPLICATE_CONVERSATION_ID, "DUPLICATE_CONVERSATION_ID",
            "Conversation ID is repeated within its namespace", W},
    CodeRow{C::INVALID_CONVERSATION_FIELD, "INVALID_CONVERSATION_FIELD",
            "Conversation text field has an invalid value", E},
    CodeRow{C::INVALID_CONVERSATION_SELECTED, "INVALID_CONVERSATION_FIELD",
            "Conversation selection flag must be a boolean", E},
    CodeRow{C::METADATA_NOT_OBJECT, "INVALID_METADATA", NOT_AN_OBJECT, E},
    CodeRow{C::METADATA_NOT_JSON, "INVALID_METADATA", NOT_PLAIN_JSON, E},
    CodeRow{C::INVALID_MESSAGE_COLLECTION, "INVALID_MESSAGE_COLLECTION",
            "Conversation messages must be a list", E},
    CodeRow{C::ORPHAN_MESSAGE, "ORPHAN_MESSAGE", "Message has no valid conversation owner", E},
    CodeRow{C::DUPLICATE_MESSAGE_ID, "DUPLICATE_MESSAGE_ID",
            "Message ID is repeated within its namespace", W},
    CodeRow{C::INVALID_MESSAGE_INDEX, "INVALID_MESSAGE_INDEX",
            "Message index must be a non-negative integer", E},
    CodeRow{C::INVALID_MESSAGE_ROLE, "INVALID_MESSAGE_ROLE", "Message role is unsupported", E},
    CodeRow{C::INVALID_MESSAGE_FIELD, "INVALID_MESSAGE_FIELD",
            "Message text field has an invalid type", E},
    CodeRow{C::NONCONTIGUOUS_MESSAGE_ORDER, "NONCONTIGUOUS_MESSAGE_ORDER",
            "Message indices must be contiguous and match list order", E},
    CodeRow{C::INVALID_TOOL_TYPE, "INVALID_TOOL_TYPE", "Tool has an invalid type", E},
    CodeRow{C::INVALID_TOOL_DEFINITION, "INVALID_TOOL_DEFINITION",
            "Tool definition has an invalid type", E},
    CodeRow{C::MISSING_TOOL_ID, "MISSING_TOOL_ID", "Tool ID is required", E},
    CodeRow{C::DUPLICATE_TOOL_ID, "DUPLICATE_TOOL_ID", "Tool ID is repeated within its namespace",
            W},
    CodeRow{C::INVALID_TOOL_DEFINITION_FIELD, "INVALID_TOOL_FIELD",
            "Tool definition text field has an invalid value", E},
    CodeRow{C::INVALID_TOOL_LIST_FIELD, "INVALID_TOOL_FIELD",
            "Tool list fields must contain only strings", E},
    CodeRow{C::INVALID_TOOL_HISTORY_FLAG, "INVALID_TOOL_FIELD",
            "Tool history support flag must be a boolean", E},
    CodeRow{C::INVALID_TOOL_FIELD, "INVALID_TOOL_FIELD", "Tool text field has an invalid value", E},
    CodeRow{C::INVALID_TOOL_FLAG, "INVALID_TOOL_FIELD", "Tool flags must be booleans", E},
    CodeRow{C::INVALID_TOOL_KIND, "INVALID_TOOL_KIND", "Tool kind is unsupported", E},
    CodeRow{C::INVALID_TOOL_STATUS, "INVALID_TOOL_STATUS", "Tool status is unsupported", E},
    CodeRow{C::INVALID_TOOL_CONFIDENCE, "INVALID_TOOL_CONFIDENCE",
            "Tool confidence must be an integer from 0 to 100", E},
    CodeRow{C::INVALID_TRANSFER_TYPE, "INVALID_TRANSFER_TYPE", "Transfer has an invalid type", E},
    CodeRow{C::MISSING_TRANSFER_ID, "MISSING_TRANSFER_ID", "Transfer ID is required", E},
    CodeRow{C::DUPLICATE_TRANSFER_ID, "DUPLICATE_TRANSFER_ID",
            "Transfer ID is repeated within its namespace", W},
    CodeRow{C::INVALID_TRANSFER_FIELD, "INVALID_TRANSFER_FIELD",
            "Transfer text field has an invalid value", E},
    CodeRow{C::INVALID_TRANSFER_COUNT, "INVALID_TRANSFER_COUNT",
            "Transfer conversation count must be a non-negative integer", E},
    CodeRow{C::INVALID_TRANSFER_STATUS, "INVALID_TRANSFER_STATUS", "Transfer status is unsupported",
            E},
    CodeRow{C::JSON_FILE_TOO_LARGE, "JSON_FILE_TOO_LARGE", "Canonical JSON exceeds the byte limit",
            E},
    CodeRow{C::JSON_READ_FAILED, "JSON_READ_FAILED", "Canonical JSON could not be read safely", E},
    CodeRow{C::JSON_MALFORMED, "JSON_MALFORMED", "Canonical JSON is malformed", E},
    CodeRow{C::JSON_SCHEMA_UNSUPPORTED, "JSON_SCHEMA_UNSUPPORTED",
            "JSON is not an Quenvarro canonical round-trip document", E},
    CodeRow{C::JSON_MODEL_INVALID, "JSON_MODEL_INVALID",
            "JSON does not match the canonical round-trip document model", E},
    CodeRow{C::UNSUPPORTED_FORMAT, "UNSUPPORTED_FORMAT", "Unsupported round-trip import format", E},
};

// The rows stand in the order of the enumeration, so a code is its row's
// index; the test of the table checks that every code has exactly one row.
constexpr bool rows_in_order() {
    // Runs at compile time. If the second and third rows were swapped, ROWS[1].code would be
    // NODE_COUNT_LIMIT, whose value is 2, at index 1, and the function would return false.
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        if (static_cast<std::size_t>(ROWS[i].code) != i) return false;
    }
    return true;
}
// The order check alone would pass with the last rows missing, and the count check alone would
// pass with rows swapped. Together they require exactly one row per code, in place.
static_assert(rows_in_order(), "the code table must follow the order of RoundTripCode");
static_assert(ROWS.size() == ROUND_TRIP_CODE_COUNT, "every code needs its row");

}  // namespace

// Any value other than Severity::error maps to "warning", including a value outside the two
// enumerators.
std::string_view severity_name(Severity severity) noexcept {
    return severity == Severity::error ? "error" : "warning";
}

// The span views the namespace-scope array, so it stays valid for the life of the program.
std::span<const CodeRow> code_table() noexcept { return ROWS; }

// Indexes without a bounds check, so the precondition is that code is one of the enumerators,
// whose values all lie below ROUND_TRIP_CODE_COUNT.
const CodeRow& code_row(RoundTripCode code) noexcept {
    return ROWS[static_cast<std::size_t>(code)];
}

}  // namespace qv::roundtrip
