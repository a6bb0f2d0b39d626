#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace qv::roundtrip {

// Every way a workbook can be refused, one entry per code and message (a
// code with two messages, such as UNEXPECTED_SHEET, has two entries).
enum class WorkbookFault : std::uint8_t {
    // Cell text.
    cell_escape_malformed,
    cell_escape_out_of_range,
    // Writing.
    duplicate_metadata_ref,
    write_failed,
    // The file and its ZIP structure.
    workbook_too_large,
    workbook_read_failed,
    invalid_zip,
    too_many_zip_members,
    duplicate_zip_member,
    encrypted_zip_member,
    part_too_large,
    content_too_large,
    active_content_forbidden,
    unexpected_sheet_part,
    unexpected_part,
    missing_part,
    relationship_forbidden,
    invalid_worksheet_xml,
    formula_forbidden,
    content_types_invalid,
    invalid_relationships,
    external_relationship_forbidden,
    // After opening.
    invalid_workbook,
    duplicate_sheet,
    unexpected_sheet_name,
    missing_sheet,
    baseline_not_hidden,
    // Cells, long texts, the baseline and the Instructions sheet.
    duplicate_header,
    missing_header,
    invalid_integer,
    invalid_boolean,
    invalid_action,
    invalid_metadata_action,
    unknown_record_uid,
    duplicate_record_uid,
    record_ref_mismatch,
    record_ref_collision,
    record_ref_too_long,
    duplicate_record_ref,
    longtext_reference_without_chunks,
    longtext_bad_reference,
    invalid_json_list,
    longtext_chunk_too_large,
    longtext_duplicate_chunk,
    longtext_count_mismatch,
    longtext_hash_mismatch,
    longtext_missing_chunk,
    longtext_out_of_order,
    longtext_bad_hash,
    duplicate_baseline_key,
    workbook_schema_mismatch,
    baseline_missing,
    baseline_chunks_invalid,
    baseline_hash_mismatch,
    baseline_json_invalid,
    baseline_longtext_without_chunks,
    baseline_longtext_bad_reference,
    baseline_metadata_mismatch,
    duplicate_document_field,
    missing_document_field,
    // The overlay of the record sheets and the metadata.
    delete_requires_uid,
    message_owner_conflict,
    ambiguous_conversation,
    unknown_conversation,
    invalid_metadata_ref,
    duplicate_metadata_pointer,
    unknown_metadata_owner,
    metadata_value_invalid,
};

struct WorkbookFaultText {
    WorkbookFault fault;
    const char* code;
    const char* message;
};

// The one table of codes and messages, in the order of the enumeration.
std::span<const WorkbookFaultText> workbook_fault_texts() noexcept;
const WorkbookFaultText& workbook_fault_text(WorkbookFault fault) noexcept;

// The single error of the workbook codec. Its text is the code, ": ", the
// place when there is a sheet ("Messages!C5: ", or "LongText: " without a
// cell), then the message. Sheet and cell are sanitised for display.
class RoundTripWorkbookError : public ValueError {
  public:
    explicit RoundTripWorkbookError(WorkbookFault fault, std::string_view sheet = {},
                                    std::string_view cell = {}, std::string_view detail = {});

    WorkbookFault fault() const noexcept { return fault_; }
    const std::string& code() const noexcept { return code_; }
    const std::string& sheet() const noexcept { return sheet_; }
    const std::string& cell() const noexcept { return cell_; }

  private:
    WorkbookFault fault_;
    std::string code_;
    std::string sheet_;
    std::string cell_;
};

// A place for display: each character other than an ASCII letter or digit
// or one of _ ! . $ - becomes "?", and only the first 96 characters stay.
std::string safe_coordinate(std::string_view text);

}  // namespace qv::roundtrip
