#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace qv::roundtrip {

// Every way a .quenvarro package can be refused or fail to be written, one
// entry per code and message (MEMBER_SIZE_MISMATCH, for one, has four
// messages and so four entries here).
enum class PackageFault : std::uint8_t {
    // Writing, and the declared or actual sizes on reading.
    member_too_large,
    total_too_large,
    package_too_large,
    // Getting the bytes.
    package_read_failed,
    // The raw ZIP structure.
    invalid_zip,
    end_record_missing,
    end_record_malformed,
    end_record_signature,
    multi_disk,
    too_many_members,
    central_directory_bounds,
    central_header_truncated,
    central_header_signature,
    central_fields_truncated,
    member_name_encoding,
    extra_field_truncated,
    extra_field_malformed,
    extra_field_unsupported,
    encrypted_member,
    data_descriptor,
    unsupported_flags,
    unsupported_method_or_version,
    zip64_member,
    unsafe_member_path,
    member_name_not_nfc,
    duplicate_member,
    casefold_collision,
    special_member,
    compression_ratio_exceeded,
    trailing_central_records,
    local_header_outside,
    local_header_signature,
    local_fields_truncated,
    local_member_name_not_nfc,
    local_encrypted_member,
    local_header_mismatch,
    data_out_of_bounds,
    unexpected_member,
    missing_member,
    overlapping_members,
    unreferenced_data,
    trailing_unreferenced_data,
    // Inflating a member.
    trailing_compressed_data,
    no_decoding_progress,
    invalid_deflate,
    truncated_deflate,
    unsupported_method,
    actual_member_too_large,
    actual_total_too_large,
    actual_ratio_exceeded,
    expanded_beyond_declared,
    actual_size_mismatch,
    crc_mismatch,
    // The manifest.
    manifest_malformed,
    manifest_not_object,
    package_schema_unsupported,
    workbook_schema_unsupported,
    application_version_invalid,
    application_version_unsupported,
    manifest_field_types,
    manifest_flags,
    manifest_count_keys,
    manifest_count_values,
    manifest_members_incomplete,
    manifest_member_invalid,
    manifest_member_hash,
    manifest_member_size,
    declared_member_too_large,
    declared_total_too_large,
    // data.json and the workbook.
    canonical_size_mismatch,
    canonical_hash_mismatch,
    data_json_malformed,
    data_json_not_object,
    data_json_not_canonical,
    data_json_model,
    document_metadata_mismatch,
    document_schema_unsupported,
    document_count_mismatch,
    workbook_invalid,
    workbook_baseline_mismatch,
};

// The machine code ("MEMBER_TOO_LARGE") and the fixed English message.
std::string_view package_code(PackageFault fault) noexcept;
std::string_view package_message(PackageFault fault) noexcept;

// A refused package (or one that could not be written). Its text is the
// code, the member and a colon, then the message: "MEMBER_TOO_LARGE
// data.json: Package member exceeds the byte limit", or "TOTAL_TOO_LARGE:
// Package content exceeds the byte limit" without a member. The member name
// comes from the file, so it is kept only as printable ASCII ("?" for
// anything else) and cut to 160 characters. `cause` says what failed
// underneath, when something did.
class QuenvarroPackageError : public ValueError {
  public:
    explicit QuenvarroPackageError(PackageFault fault, std::string_view member = {},
                                   std::string cause = {});
    PackageFault fault() const noexcept { return fault_; }
    std::string_view code() const noexcept { return package_code(fault_); }
    std::string_view message() const noexcept { return package_message(fault_); }
    const std::string& member() const noexcept { return member_; }
    const std::string& cause() const noexcept { return cause_; }

  private:
    PackageFault fault_;
    std::string member_;
    std::string cause_;
};

}  // namespace qv::roundtrip
