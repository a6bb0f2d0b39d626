/*
 * Maps each PackageFault to its machine code and English message through one table, ROWS, indexed
 * by the fault's numeric value. QuenvarroPackageError builds its text from that table. A
 * compile-time check holds the table to one row per enumerator in enumeration order, so a new
 * fault goes into the enumeration and the table at the same position. Member names read from a
 * package are reduced to printable ASCII before they reach the text or the stored member.
 */
#include "roundtrip/package/package_error.h"

#include <array>
#include <utility>

namespace qv::roundtrip {

namespace {

using F = PackageFault;

// Several faults share one code, INVALID_PACKAGE_ZIP among them, and differ only in their message.
struct Row {
    F fault;
    std::string_view code;
    std::string_view message;
};

// A row's position must equal its fault's value, because row() indexes this array directly. An
// inserted or reordered row would give every later fault the wrong code and message.
// overlapping_members and unreferenced_data share a message, so only their code tells them apart.
constexpr std::array ROWS = {
    Row{F::member_too_large, "MEMBER_TOO_LARGE", "Package member exceeds the byte limit"},
    Row{F::total_too_large, "TOTAL_TOO_LARGE", "Package content exceeds the byte limit"},
    Row{F::package_too_large, "PACKAGE_TOO_LARGE", "Package exceeds the outer byte limit"},
    Row{F::package_read_failed, "PACKAGE_READ_FAILED", "Package could not be read"},
    Row{F::invalid_zip, "INVALID_PACKAGE_ZIP",
        "File is not a structurally valid Quenvarro ZIP package"},
    Row{F::end_record_missing, "INVALID_PACKAGE_ZIP", "ZIP end record is missing"},
    Row{F::end_record_malformed, "INVALID_PACKAGE_ZIP", "ZIP end record is missing or malformed"},
    Row{F::end_record_signature, "INVALID_PACKAGE_ZIP", "ZIP end record signature is invalid"},
    Row{F::multi_disk, "UNSUPPORTED_ZIP_FEATURE", "Multi-disk ZIP packages are unsupported"},
    Row{F::too_many_members, "TOO_MANY_MEMBERS", "Package has too many ZIP entries"},
    Row{F::central_directory_bounds, "INVALID_PACKAGE_ZIP",
        "ZIP central-directory boundaries are invalid"},
    Row{F::central_header_truncated, "INVALID_PACKAGE_ZIP", "ZIP central header is truncated"},
    Row{F::central_header_signature, "INVALID_PACKAGE_ZIP",
        "ZIP central header signature is invalid"},
    Row{F::central_fields_truncated, "INVALID_PACKAGE_ZIP",
        "ZIP central header fields are truncated"},
    Row{F::member_name_encoding, "INVALID_MEMBER_NAME", "ZIP member name encoding is invalid"},
    Row{F::extra_field_truncated, "INVALID_PACKAGE_ZIP", "ZIP extra field is truncated"},
    Row{F::extra_field_malformed, "INVALID_PACKAGE_ZIP", "ZIP extra field is malformed"},
    Row{F::extra_field_unsupported, "UNSUPPORTED_ZIP_FEATURE",
        "ZIP64 and alternate path metadata are unsupported"},
    Row{F::encrypted_member, "ENCRYPTED_MEMBER", "Encrypted package members are forbidden"},
    Row{F::data_descriptor, "UNSUPPORTED_ZIP_FEATURE", "ZIP data descriptors are not supported"},
    Row{F::unsupported_flags, "UNSUPPORTED_ZIP_FEATURE", "ZIP member flags are unsupported"},
    Row{F::unsupported_method_or_version, "UNSUPPORTED_ZIP_FEATURE",
        "ZIP compression method or version is unsupported"},
    Row{F::zip64_member, "UNSUPPORTED_ZIP_FEATURE", "ZIP64 members are unsupported"},
    Row{F::unsafe_member_path, "UNSAFE_MEMBER_PATH", "Archive member path is unsafe"},
    Row{F::member_name_not_nfc, "UNSAFE_MEMBER_PATH", "ZIP member name is not NFC-normalized"},
    Row{F::duplicate_member, "DUPLICATE_MEMBER", "Package contains a duplicate member"},
    Row{F::casefold_collision, "CASEFOLD_COLLISION", "Package member names collide on Windows"},
    Row{F::special_member, "SPECIAL_MEMBER", "Symlinks and special files are forbidden"},
    Row{F::compression_ratio_exceeded, "COMPRESSION_RATIO_EXCEEDED",
        "Package member exceeds the compression-ratio limit"},
    Row{F::trailing_central_records, "INVALID_PACKAGE_ZIP",
        "ZIP central directory has trailing records"},
    Row{F::local_header_outside, "INVALID_PACKAGE_ZIP",
        "ZIP local header is outside the data area"},
    Row{F::local_header_signature, "INVALID_PACKAGE_ZIP", "ZIP local header signature is invalid"},
    Row{F::local_fields_truncated, "INVALID_PACKAGE_ZIP", "ZIP local header fields are truncated"},
    Row{F::local_member_name_not_nfc, "UNSAFE_MEMBER_PATH",
        "ZIP local member name is not NFC-normalized"},
    Row{F::local_encrypted_member, "ENCRYPTED_MEMBER", "Encrypted local ZIP members are forbidden"},
    Row{F::local_header_mismatch, "LOCAL_HEADER_MISMATCH",
        "ZIP local and central headers disagree"},
    Row{F::data_out_of_bounds, "INVALID_PACKAGE_ZIP", "ZIP member data crosses archive boundaries"},
    Row{F::unexpected_member, "UNEXPECTED_MEMBER", "Package member is not allowlisted"},
    Row{F::missing_member, "MISSING_MEMBER", "Package is missing a required member"},
    Row{F::overlapping_members, "OVERLAPPING_ZIP_MEMBERS",
        "ZIP local-record boundaries are not contiguous"},
    Row{F::unreferenced_data, "UNREFERENCED_ZIP_DATA",
        "ZIP local-record boundaries are not contiguous"},
    Row{F::trailing_unreferenced_data, "UNREFERENCED_ZIP_DATA",
        "ZIP data area contains unreferenced trailing bytes"},
    Row{F::trailing_compressed_data, "TRAILING_COMPRESSED_DATA",
        "Compressed member contains data after the DEFLATE end marker"},
    Row{F::no_decoding_progress, "MEMBER_DECOMPRESSION_FAILED",
        "Compressed member made no decoding progress"},
    Row{F::invalid_deflate, "MEMBER_DECOMPRESSION_FAILED",
        "Compressed member is not a valid raw DEFLATE stream"},
    Row{F::truncated_deflate, "TRUNCATED_COMPRESSED_DATA",
        "Compressed member ended before the DEFLATE end marker"},
    Row{F::unsupported_method, "UNSUPPORTED_ZIP_FEATURE", "ZIP compression method is unsupported"},
    Row{F::actual_member_too_large, "MEMBER_TOO_LARGE",
        "Package member exceeds the actual byte limit"},
    Row{F::actual_total_too_large, "TOTAL_TOO_LARGE",
        "Package content exceeds the actual byte limit"},
    Row{F::actual_ratio_exceeded, "COMPRESSION_RATIO_EXCEEDED",
        "Package member exceeds the actual compression-ratio limit"},
    Row{F::expanded_beyond_declared, "MEMBER_SIZE_MISMATCH",
        "Expanded member exceeds its declared size"},
    Row{F::actual_size_mismatch, "MEMBER_SIZE_MISMATCH",
        "Actual member size differs from ZIP headers"},
    Row{F::crc_mismatch, "MEMBER_CRC_MISMATCH", "Actual member CRC differs from ZIP headers"},
    Row{F::manifest_malformed, "MANIFEST_INVALID", "JSON is malformed"},
    Row{F::manifest_not_object, "MANIFEST_INVALID", "JSON root must be an object"},
    Row{F::package_schema_unsupported, "PACKAGE_SCHEMA_UNSUPPORTED",
        "Package schema is unsupported"},
    Row{F::workbook_schema_unsupported, "WORKBOOK_SCHEMA_UNSUPPORTED",
        "Workbook schema is unsupported"},
    Row{F::application_version_invalid, "MANIFEST_INVALID",
        "Manifest application version must be valid semantic versioning"},
    Row{F::application_version_unsupported, "APPLICATION_VERSION_UNSUPPORTED",
        "Package application version is not supported by this reader"},
    Row{F::manifest_field_types, "MANIFEST_INVALID", "Manifest fields have invalid types"},
    Row{F::manifest_flags, "MANIFEST_INVALID", "Manifest flags must be booleans"},
    Row{F::manifest_count_keys, "MANIFEST_INVALID",
        "Manifest counts must contain exactly the supported record types"},
    Row{F::manifest_count_values, "MANIFEST_INVALID",
        "Manifest counts must be nonnegative integers"},
    Row{F::manifest_members_incomplete, "MANIFEST_INVALID",
        "Manifest member metadata is incomplete"},
    Row{F::manifest_member_invalid, "MANIFEST_INVALID", "Manifest member metadata is invalid"},
    Row{F::manifest_member_hash, "MANIFEST_INVALID", "Manifest member hash is invalid"},
    Row{F::manifest_member_size, "MANIFEST_INVALID", "Manifest member size is invalid"},
    Row{F::declared_member_too_large, "MEMBER_TOO_LARGE", "Declared member size exceeds the limit"},
    Row{F::declared_total_too_large, "TOTAL_TOO_LARGE", "Declared package size exceeds the limit"},
    Row{F::canonical_size_mismatch, "MEMBER_SIZE_MISMATCH",
        "Canonical member size differs from the manifest baseline"},
    Row{F::canonical_hash_mismatch, "MEMBER_HASH_MISMATCH",
        "Canonical member hash differs from the manifest baseline"},
    Row{F::data_json_malformed, "DATA_JSON_INVALID", "JSON is malformed"},
    Row{F::data_json_not_object, "DATA_JSON_INVALID", "JSON root must be an object"},
    Row{F::data_json_not_canonical, "DATA_JSON_NOT_CANONICAL",
        "Canonical data JSON is not in deterministic form"},
    Row{F::data_json_model, "DATA_JSON_INVALID",
        "Canonical data does not match the document model"},
    Row{F::document_metadata_mismatch, "DOCUMENT_METADATA_MISMATCH",
        "Manifest identity does not match canonical data"},
    Row{F::document_schema_unsupported, "DOCUMENT_SCHEMA_UNSUPPORTED",
        "Canonical document schema is unsupported"},
    Row{F::document_count_mismatch, "DOCUMENT_COUNT_MISMATCH",
        "Manifest record counts do not match canonical data"},
    Row{F::workbook_invalid, "WORKBOOK_INVALID", "Edited workbook failed secure validation"},
    Row{F::workbook_baseline_mismatch, "WORKBOOK_BASELINE_MISMATCH",
        "Edited workbook does not share the canonical data baseline"},
};

// Runs at compile time. Each row's fault must equal its index, and the size must be the last
// enumerator plus one, so no fault lacks a row. Row 0 must be member_too_large, and the last row
// workbook_baseline_mismatch.
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < ROWS.size(); ++i) {
        if (static_cast<std::size_t>(ROWS[i].fault) != i) return false;
    }
    return ROWS.size() == static_cast<std::size_t>(F::workbook_baseline_mismatch) + 1;
}
static_assert(rows_in_order(), "one row per fault, in the order of the enumeration");

// There is no bounds check here; it relies on the static_assert and on `fault` holding a declared
// enumerator.
const Row& row(F fault) noexcept { return ROWS[static_cast<std::size_t>(fault)]; }

// Printable ASCII only, at most 160 characters: the name comes from the
// file and ends up in a message a person reads.
std::string printable_member(std::string_view member) {
    std::string out;
    // Reserves no more than the 160-character cap, even for a long name.
    out.reserve(std::min<std::size_t>(member.size(), 160));
    for (const char c : member) {
        // Each input byte yields exactly one output character, so the cut falls after 160 input
        // bytes.
        if (out.size() == 160) break;
        const auto u = static_cast<unsigned char>(c);
        out += (u >= 0x20 && u <= 0x7E) ? c : '?';
    }
    return out;
}

// Gives "CODE member: message", or "CODE: message" with no space when the member is empty.
std::string error_text(F fault, const std::string& member) {
    std::string text(row(fault).code);
    // A non-empty raw name stays non-empty after cleaning, since every byte maps to one character;
    // only an empty name drops the member part.
    if (!member.empty()) text += ' ' + member;
    text += ": ";
    text += row(fault).message;
    return text;
}

}  // namespace

// Both lookups read the same row, so a fault's code and message always come from one table entry.
std::string_view package_code(PackageFault fault) noexcept { return row(fault).code; }
std::string_view package_message(PackageFault fault) noexcept { return row(fault).message; }

// printable_member runs twice: once for the base-class text, which is built before the members,
// and once for member_. Both calls give the same string. The cause is stored as given and is not
// part of the error text.
QuenvarroPackageError::QuenvarroPackageError(PackageFault fault, std::string_view member,
                                             std::string cause)
    : ValueError(error_text(fault, printable_member(member))),
      fault_(fault),
      member_(printable_member(member)),
      cause_(std::move(cause)) {}

}  // namespace qv::roundtrip
