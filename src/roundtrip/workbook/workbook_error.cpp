/*
 * Maps each WorkbookFault to a stable code and an English message, and builds
 * RoundTripWorkbookError's text from them. FAULTS is indexed by the fault's numeric value, so its
 * entries must stay in the enum's declaration order; workbook_fault_texts exposes the whole table.
 * An error's sheet and cell pass through safe_coordinate before they are stored or put into the
 * message, while the free-form detail is appended as given.
 */
#include "roundtrip/workbook/workbook_error.h"

#include <array>

#include "core/text/unicode.h"

namespace qv::roundtrip {

namespace {

using F = WorkbookFault;

// Several faults share one code (INVALID_CELL_ESCAPE, INVALID_RECORD_REF, LONGTEXT_MISSING_CHUNK,
// LONGTEXT_BAD_REFERENCE, UNEXPECTED_SHEET), and some share a message, so only the fault tells
// them apart. std::array deduces its element type and size from the initializers.
constexpr std::array FAULTS = {
    WorkbookFaultText{F::cell_escape_malformed, "INVALID_CELL_ESCAPE",
                      "Control-character escape is malformed"},
    WorkbookFaultText{F::cell_escape_out_of_range, "INVALID_CELL_ESCAPE",
                      "Control-character escape is out of range"},
    WorkbookFaultText{F::duplicate_metadata_ref, "DUPLICATE_METADATA_REF",
                      "Metadata technical reference is duplicated"},
    WorkbookFaultText{F::write_failed, "WORKBOOK_WRITE_FAILED", "Workbook could not be written"},
    WorkbookFaultText{F::workbook_too_large, "WORKBOOK_TOO_LARGE",
                      "Workbook exceeds the byte limit"},
    WorkbookFaultText{F::workbook_read_failed, "WORKBOOK_READ_FAILED",
                      "Workbook could not be read"},
    WorkbookFaultText{F::invalid_zip, "INVALID_XLSX_ZIP", "Workbook is not a valid XLSX ZIP"},
    WorkbookFaultText{F::too_many_zip_members, "TOO_MANY_ZIP_MEMBERS",
                      "Workbook has too many ZIP members"},
    WorkbookFaultText{F::duplicate_zip_member, "DUPLICATE_ZIP_MEMBER",
                      "Workbook contains duplicate ZIP members"},
    WorkbookFaultText{F::encrypted_zip_member, "ENCRYPTED_ZIP_MEMBER",
                      "Encrypted workbook parts are forbidden"},
    WorkbookFaultText{F::part_too_large, "XLSX_PART_TOO_LARGE",
                      "A workbook part exceeds the byte limit"},
    WorkbookFaultText{F::content_too_large, "XLSX_TOO_LARGE",
                      "Workbook content exceeds the byte limit"},
    WorkbookFaultText{F::active_content_forbidden, "ACTIVE_CONTENT_FORBIDDEN",
                      "Active or external content is forbidden"},
    WorkbookFaultText{F::unexpected_sheet_part, "UNEXPECTED_SHEET",
                      "Workbook contains an unrecognized OOXML part"},
    WorkbookFaultText{F::unexpected_part, "UNEXPECTED_XLSX_PART",
                      "Workbook contains an unrecognized OOXML part"},
    WorkbookFaultText{F::missing_part, "MISSING_XLSX_PART",
                      "Workbook is missing a required OOXML part"},
    WorkbookFaultText{F::relationship_forbidden, "RELATIONSHIP_FORBIDDEN",
                      "Workbook relationship schema is invalid"},
    WorkbookFaultText{F::invalid_worksheet_xml, "INVALID_WORKSHEET_XML",
                      "Worksheet XML is invalid"},
    WorkbookFaultText{F::formula_forbidden, "FORMULA_FORBIDDEN", "Formula cells are forbidden"},
    WorkbookFaultText{F::content_types_invalid, "CONTENT_TYPES_INVALID",
                      "Workbook content types are invalid"},
    WorkbookFaultText{F::invalid_relationships, "INVALID_RELATIONSHIPS",
                      "Workbook relationships are invalid"},
    WorkbookFaultText{F::external_relationship_forbidden, "EXTERNAL_RELATIONSHIP_FORBIDDEN",
                      "External workbook relationships are forbidden"},
    WorkbookFaultText{F::invalid_workbook, "INVALID_WORKBOOK",
                      "Workbook could not be opened safely"},
    WorkbookFaultText{F::duplicate_sheet, "DUPLICATE_SHEET", "Duplicate sheet names are forbidden"},
    WorkbookFaultText{F::unexpected_sheet_name, "UNEXPECTED_SHEET",
                      "Workbook sheet allowlist mismatch"},
    WorkbookFaultText{F::missing_sheet, "MISSING_SHEET", "Workbook sheet allowlist mismatch"},
    WorkbookFaultText{F::baseline_not_hidden, "BASELINE_NOT_HIDDEN",
                      "Baseline sheet must remain hidden"},
    WorkbookFaultText{F::duplicate_header, "DUPLICATE_HEADER", "Required header is duplicated"},
    WorkbookFaultText{F::missing_header, "MISSING_HEADER", "Required header is missing"},
    WorkbookFaultText{F::invalid_integer, "INVALID_INTEGER", "Expected an integer"},
    WorkbookFaultText{F::invalid_boolean, "INVALID_BOOLEAN", "Expected a boolean"},
    WorkbookFaultText{F::invalid_action, "INVALID_ACTION", "Action must be blank or DELETE"},
    WorkbookFaultText{F::invalid_metadata_action, "INVALID_METADATA_ACTION",
                      "Metadata action must be blank, SET, UPSERT, or DELETE"},
    WorkbookFaultText{F::unknown_record_uid, "UNKNOWN_RECORD_UID",
                      "Nonblank record UID is not present in the baseline"},
    WorkbookFaultText{F::duplicate_record_uid, "DUPLICATE_RECORD_UID", "Record UID is duplicated"},
    WorkbookFaultText{F::record_ref_mismatch, "INVALID_RECORD_REF",
                      "Existing record reference must match its record UID"},
    WorkbookFaultText{F::record_ref_collision, "INVALID_RECORD_REF",
                      "New record reference collides with a baseline UID"},
    WorkbookFaultText{F::record_ref_too_long, "INVALID_RECORD_REF",
                      "Record reference exceeds the technical limit"},
    WorkbookFaultText{F::duplicate_record_ref, "DUPLICATE_RECORD_REF",
                      "Record reference is duplicated"},
    WorkbookFaultText{F::longtext_reference_without_chunks, "LONGTEXT_MISSING_CHUNK",
                      "Long-text reference has no chunks"},
    WorkbookFaultText{F::longtext_bad_reference, "LONGTEXT_BAD_REFERENCE",
                      "Long-text reference integrity check failed"},
    WorkbookFaultText{F::invalid_json_list, "INVALID_JSON_LIST",
                      "Expected a JSON array of strings"},
    WorkbookFaultText{F::longtext_chunk_too_large, "LONGTEXT_CHUNK_TOO_LARGE",
                      "Long-text chunk exceeds the cell limit"},
    WorkbookFaultText{F::longtext_duplicate_chunk, "LONGTEXT_DUPLICATE_CHUNK",
                      "Duplicate long-text chunk"},
    WorkbookFaultText{F::longtext_count_mismatch, "LONGTEXT_COUNT_MISMATCH",
                      "Long-text chunk counts disagree"},
    WorkbookFaultText{F::longtext_hash_mismatch, "LONGTEXT_HASH_MISMATCH",
                      "Long-text chunk hashes disagree"},
    WorkbookFaultText{F::longtext_missing_chunk, "LONGTEXT_MISSING_CHUNK",
                      "Long-text chunks are missing or out of order"},
    WorkbookFaultText{F::longtext_out_of_order, "LONGTEXT_OUT_OF_ORDER",
                      "Long-text chunks are missing or out of order"},
    WorkbookFaultText{F::longtext_bad_hash, "LONGTEXT_BAD_HASH",
                      "Long-text integrity check failed"},
    WorkbookFaultText{F::duplicate_baseline_key, "DUPLICATE_BASELINE_KEY",
                      "Duplicate baseline key"},
    WorkbookFaultText{F::workbook_schema_mismatch, "WORKBOOK_SCHEMA_MISMATCH",
                      "Unsupported workbook schema"},
    WorkbookFaultText{F::baseline_missing, "BASELINE_MISSING", "Baseline metadata is incomplete"},
    WorkbookFaultText{F::baseline_chunks_invalid, "BASELINE_CHUNKS_INVALID",
                      "Baseline chunks are incomplete"},
    WorkbookFaultText{F::baseline_hash_mismatch, "BASELINE_HASH_MISMATCH",
                      "Baseline integrity check failed"},
    WorkbookFaultText{F::baseline_json_invalid, "BASELINE_JSON_INVALID",
                      "Baseline JSON is invalid"},
    WorkbookFaultText{F::baseline_longtext_without_chunks, "LONGTEXT_MISSING_CHUNK",
                      "Baseline long-text reference has no chunks"},
    WorkbookFaultText{F::baseline_longtext_bad_reference, "LONGTEXT_BAD_REFERENCE",
                      "Baseline long-text reference integrity check failed"},
    WorkbookFaultText{F::baseline_metadata_mismatch, "BASELINE_METADATA_MISMATCH",
                      "Baseline metadata does not match canonical JSON"},
    WorkbookFaultText{F::duplicate_document_field, "DUPLICATE_DOCUMENT_FIELD",
                      "Duplicate document field"},
    WorkbookFaultText{F::missing_document_field, "MISSING_DOCUMENT_FIELD",
                      "Document fields are incomplete"},
    WorkbookFaultText{F::delete_requires_uid, "DELETE_REQUIRES_UID",
                      "Delete rows require a record UID"},
    WorkbookFaultText{F::message_owner_conflict, "MESSAGE_OWNER_CONFLICT",
                      "Message conversation selectors disagree"},
    WorkbookFaultText{
        F::ambiguous_conversation, "AMBIGUOUS_CONVERSATION",
        "Message conversation ID matches multiple conversations; use conversation_uid"},
    WorkbookFaultText{F::unknown_conversation, "UNKNOWN_CONVERSATION",
                      "Message references an unknown conversation"},
    WorkbookFaultText{F::invalid_metadata_ref, "INVALID_METADATA_REF",
                      "Metadata technical reference is invalid"},
    WorkbookFaultText{F::duplicate_metadata_pointer, "DUPLICATE_METADATA_POINTER",
                      "Duplicate metadata pointer"},
    WorkbookFaultText{F::unknown_metadata_owner, "UNKNOWN_METADATA_OWNER",
                      "Metadata references an unknown owner"},
    WorkbookFaultText{F::metadata_value_invalid, "METADATA_VALUE_INVALID",
                      "Metadata JSON or pointer is invalid"},
};

// Builds "CODE: sheet!cell: message (detail)". Example: INVALID_INTEGER with sheet Tools, cell C5
// and no detail gives "INVALID_INTEGER: Tools!C5: Expected an integer".
std::string compose(const WorkbookFaultText& text, const std::string& sheet,
                    const std::string& cell, std::string_view detail) {
    std::string out = text.code;
    out += ": ";
    // With no sheet the whole location is left out, even if a cell was given, giving "CODE:
    // message".
    if (!sheet.empty()) {
        out += sheet;
        if (!cell.empty()) {
            out += '!';
            out += cell;
        }
        out += ": ";
    }
    out += text.message;
    // Detail is optional; with detail "x" the text ends in " (x)".
    if (!detail.empty()) {
        out += " (";
        out += detail;
        out += ')';
    }
    return out;
}

}  // namespace

// The whole table as a read-only span, in enum order.
std::span<const WorkbookFaultText> workbook_fault_texts() noexcept { return FAULTS; }

const WorkbookFaultText& workbook_fault_text(WorkbookFault fault) noexcept {
    // Indexes FAULTS directly by the enum's value, relying on the table's order matching the enum.
    return FAULTS[static_cast<std::size_t>(fault)];
}

// Reduces text to at most 96 code points, each either kept (ASCII letters, digits and _ ! . $ -)
// or replaced by a single '?'. For example, "Sheet 1!A1" becomes "Sheet?1!A1", and "é" becomes one
// '?'. Empty input gives empty output.
std::string safe_coordinate(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < text.size() && count < 96) {
        // next_code_point moves pos past one whole code point, so count limits characters, not
        // bytes.
        const char32_t c = text::next_code_point(text, pos);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '!' || c == '.' || c == '$' ||
                          c == '-';
        // The cast narrows only code points already known to be ASCII.
        out += keep ? static_cast<char>(c) : '?';
        ++count;
    }
    return out;
}

// Sheet and cell are sanitized once for the composed message and again for the stored fields,
// while detail enters the message unchanged. code_ copies the table's code for this fault.
RoundTripWorkbookError::RoundTripWorkbookError(WorkbookFault fault, std::string_view sheet,
                                               std::string_view cell, std::string_view detail)
    : ValueError(compose(workbook_fault_text(fault), safe_coordinate(sheet), safe_coordinate(cell),
                         detail)),
      fault_(fault),
      code_(workbook_fault_text(fault).code),
      sheet_(safe_coordinate(sheet)),
      cell_(safe_coordinate(cell)) {}

}  // namespace qv::roundtrip
