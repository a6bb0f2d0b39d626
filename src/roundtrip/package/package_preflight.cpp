/*
 * Checks a raw .quenvarro package before anything in it is used, and turns every refusal into a
 * QuenvarroPackageError. preflight_package opens the bytes with the shared ZIP reader under a
 * strict policy and hooks the package's own checks into it: NameRules runs on each central record,
 * local_name on each local header's name, and required_members on the full entry list. The
 * reader's failures come back as ZipFailure values; package_fault translates them, and
 * names_member decides whether the failing member's name goes into the error.
 * inflate_package_member then reads single members from the archive that preflight_package
 * returned.
 */
#include "roundtrip/package/package_preflight.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "core/fs/files.h"
#include "core/security/safe_paths.h"
#include "core/text/unicode.h"
#include "roundtrip/package/package_error.h"
#include "roundtrip/package/package_limits.h"

namespace qv::roundtrip {

namespace {

using F = PackageFault;
using zip::ZipFault;

// Every refusal in this file goes through here, so each check either returns normally or throws;
// faults of the whole archive leave the member empty.
[[noreturn]] void refuse(F fault, std::string_view member = {}) {
    throw QuenvarroPackageError(fault, member);
}

// The package's code for each of the reader's faults. Where the reader has
// one fault for two of the package's messages, the caller tells them apart.
F package_fault(ZipFault fault) {
    // There is no default case, so the invalid_zip fallback after the switch only catches fault
    // values that no case names.
    switch (fault) {
        case ZipFault::end_record_missing:
            return F::end_record_malformed;
        case ZipFault::multi_disk:
            return F::multi_disk;
        case ZipFault::too_many_entries:
            return F::too_many_members;
        case ZipFault::central_directory_bounds:
            return F::central_directory_bounds;
        case ZipFault::trailing_central_records:
            return F::trailing_central_records;
        case ZipFault::central_header_truncated:
            return F::central_header_truncated;
        case ZipFault::central_header_signature:
            return F::central_header_signature;
        case ZipFault::central_fields_truncated:
            return F::central_fields_truncated;
        // Central and local name-decoding failures share one package code, so the error does not
        // say which header held the bad name.
        case ZipFault::name_encoding:
        case ZipFault::local_name_encoding:
            return F::member_name_encoding;
        // The policy allows names up to the format's own limit.
        case ZipFault::name_too_long:
            // This reader fault has no package code of its own and is reported as the general
            // invalid_zip.
            return F::invalid_zip;
        case ZipFault::extra_field_truncated:
            return F::extra_field_truncated;
        case ZipFault::extra_field_malformed:
            return F::extra_field_malformed;
        case ZipFault::extra_field_unsupported:
            return F::extra_field_unsupported;
        case ZipFault::encrypted:
            return F::encrypted_member;
        case ZipFault::data_descriptor:
            return F::data_descriptor;
        case ZipFault::unsupported_flags:
            return F::unsupported_flags;
        case ZipFault::unsupported_method:
            return F::unsupported_method_or_version;
        case ZipFault::zip64_member:
            return F::zip64_member;
        case ZipFault::entry_too_large:
            return F::member_too_large;
        case ZipFault::total_too_large:
            return F::total_too_large;
        case ZipFault::ratio_exceeded:
            return F::compression_ratio_exceeded;
        case ZipFault::local_header_outside:
            return F::local_header_outside;
        case ZipFault::local_header_signature:
            return F::local_header_signature;
        case ZipFault::local_fields_truncated:
            return F::local_fields_truncated;
        case ZipFault::local_encrypted:
            return F::local_encrypted_member;
        case ZipFault::local_header_mismatch:
            return F::local_header_mismatch;
        case ZipFault::data_out_of_bounds:
            return F::data_out_of_bounds;
        case ZipFault::overlapping_entries:
            return F::overlapping_members;
        case ZipFault::unreferenced_data:
            return F::unreferenced_data;
        case ZipFault::trailing_unreferenced_data:
            return F::trailing_unreferenced_data;
        case ZipFault::trailing_compressed_data:
            return F::trailing_compressed_data;
        case ZipFault::no_progress:
            return F::no_decoding_progress;
        case ZipFault::invalid_deflate:
            return F::invalid_deflate;
        case ZipFault::truncated_deflate:
            return F::truncated_deflate;
        case ZipFault::actual_entry_too_large:
            return F::actual_member_too_large;
        case ZipFault::actual_total_too_large:
            return F::actual_total_too_large;
        case ZipFault::actual_ratio_exceeded:
            return F::actual_ratio_exceeded;
        case ZipFault::expanded_beyond_declared:
            return F::expanded_beyond_declared;
        case ZipFault::size_mismatch:
            return F::actual_size_mismatch;
        case ZipFault::crc_mismatch:
            return F::crc_mismatch;
    }
    return F::invalid_zip;
}

// Faults whose error names no member: those of the archive as a whole and
// of a name that could not be decoded.
bool names_member(ZipFault fault) {
    // preflight_package passes an empty member when this returns false. For example,
    // overlapping_entries reports the member's name, while central_directory_bounds reports none.
    switch (fault) {
        case ZipFault::end_record_missing:
        case ZipFault::multi_disk:
        case ZipFault::too_many_entries:
        case ZipFault::central_directory_bounds:
        case ZipFault::trailing_central_records:
        case ZipFault::central_header_truncated:
        case ZipFault::central_header_signature:
        case ZipFault::central_fields_truncated:
        case ZipFault::name_encoding:
        case ZipFault::local_name_encoding:
        // Unlike unreferenced_data, which falls to the default and keeps its member, trailing data
        // is treated as a fault of the whole archive.
        case ZipFault::trailing_unreferenced_data:
            return false;
        default:
            return true;
    }
}

// Reduces a step to the part compared with device names by dropping trailing dots and blanks, then
// everything from the first remaining dot. For example, "nul.txt" gives "nul", "CON. " gives
// "CON", and "..." gives an empty view.
std::string_view step_device_stem(std::string_view step) {
    const std::size_t last = step.find_last_not_of(". ");
    step = last == std::string_view::npos ? std::string_view() : step.substr(0, last + 1);
    return step.substr(0, step.find('.'));
}

// Checks of each central record that the reader leaves to the package.
struct NameRules {
    // Exact names already seen, so a repeated name is refused as duplicate_member.
    std::unordered_set<std::string> names;
    // Case-folded NFC forms of the names seen, so "Data.json" and "data.json" collide even though
    // both are distinct in names.
    std::unordered_set<std::string> folded;

    // The order fixes which code is reported: an exact duplicate is refused as duplicate_member
    // before the case-fold check could see it, and a name is only case-folded after it is known to
    // be NFC. A special member with a bad name reports the name fault, because the special check
    // comes last.
    void central(const zip::Entry& entry) {
        if (!is_safe_member_path(entry.name)) refuse(F::unsafe_member_path, entry.name);
        // A name that is not already NFC is refused rather than normalized, so the name that was
        // checked and the name that is stored are the same bytes.
        const std::string normal = text::nfc(entry.name);
        if (normal != entry.name) refuse(F::member_name_not_nfc, entry.name);
        if (!names.insert(entry.name).second) refuse(F::duplicate_member, entry.name);
        if (!folded.insert(text::casefold(normal)).second) {
            refuse(F::casefold_collision, entry.name);
        }
        if (entry.special()) refuse(F::special_member, entry.name);
    }
};

// The path check reports the local name itself, but the NFC refusal reports the central entry's
// name.
void local_name(const zip::Entry& entry, std::string_view name) {
    if (!is_safe_member_path(name)) refuse(F::unsafe_member_path, name);
    if (text::nfc(name) != name) refuse(F::local_member_name_not_nfc, entry.name);
}

// Exactly the three members: the first unexpected name in code point order
// is reported, then the first missing one.
void required_members(const std::vector<zip::Entry>& entries) {
    // An ordered set makes the reported unexpected name independent of the order of the entries in
    // the archive.
    std::set<std::string> present;
    for (const zip::Entry& entry : entries) present.insert(entry.name);
    for (const std::string& name : present) {
        if (std::find(ALLOWED_MEMBERS.begin(), ALLOWED_MEMBERS.end(), name) ==
            ALLOWED_MEMBERS.end()) {
            refuse(F::unexpected_member, name);
        }
    }
    // Only reached when every present name is allowed, so missing members are reported in
    // ALLOWED_MEMBERS order.
    for (std::string_view name : ALLOWED_MEMBERS) {
        if (!present.contains(std::string(name))) refuse(F::missing_member, name);
    }
}

}  // namespace

bool is_safe_member_path(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Only bytes below 0x20 and DEL are refused here; bytes of 0x80 and above pass, so UTF-8
        // names reach the later checks.
        if (u < 0x20 || u == 0x7F) return false;
    }
    if (name.front() == '/' || name.front() == '\\') return false;
    // A letter followed by a colon, as in "C:x", counts as drive-qualified even without a
    // separator after it.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        return false;
    }
    // Backslashes become slashes in a copy so both separators split steps; "a\..\b" yields the
    // steps "a", "..", "b" and is refused at "..".
    std::string slashed(name);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    std::string_view rest = slashed;
    while (true) {
        const std::size_t cut = rest.find('/');
        const std::string_view step = rest.substr(0, cut);
        // An empty step catches doubled and trailing separators: "a//b" and "a/" each produce one.
        if (step.empty() || step == "." || step == "..") return false;
        // These rules apply to every step, not only the last, so "x./y" is refused at "x.".
        if (step.back() == '.' || step.back() == ' ' || step.find(':') != std::string_view::npos) {
            return false;
        }
        if (security::is_device_name(step_device_stem(step))) return false;
        // The last step has no slash after it, so reaching it with every step accepted means the
        // whole name passes.
        if (cut == std::string_view::npos) return true;
        rest.remove_prefix(cut + 1);
    }
}

void check_package_size(std::string_view bytes) {
    if (bytes.size() > MAX_PACKAGE_BYTES) refuse(F::package_too_large);
}

// The reported size is checked first, so an oversized file is refused without being read; the read
// is still capped at MAX_PACKAGE_BYTES because the file can change between the two calls.
std::string read_package_file(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) throw QuenvarroPackageError(F::package_read_failed, {}, error.message());
    if (size > MAX_PACKAGE_BYTES) refuse(F::package_too_large);
    auto bytes = fs::read_file(path, MAX_PACKAGE_BYTES);
    if (!bytes) {
        // Larger now than when its size was taken, or unreadable.
        const auto now = std::filesystem::file_size(path, error);
        // If the size is still within the limit, or the second size query fails, the error is
        // package_read_failed with the read's message.
        if (!error && now > MAX_PACKAGE_BYTES) refuse(F::package_too_large);
        throw QuenvarroPackageError(F::package_read_failed, {}, bytes.error().message);
    }
    return std::move(bytes.value());
}

zip::Policy package_zip_policy() {
    zip::Limits limits;
    limits.max_entries = MAX_MEMBERS;
    limits.max_name_bytes = 0xFFFF;
    limits.max_entry_bytes = MAX_MEMBER_BYTES;
    limits.max_total_bytes = MAX_TOTAL_UNCOMPRESSED;
    limits.max_ratio = MAX_COMPRESSION_RATIO;
    limits.ratio_free_bytes = RATIO_FREE_BYTES;
    return zip::Policy::strict(limits);
}

zip::Archive preflight_package(std::string_view bytes) {
    check_package_size(bytes);
    // 22 bytes is the size of the smallest ZIP end-of-central-directory record, so shorter input
    // is refused before the reader runs.
    if (bytes.size() < 22) refuse(F::end_record_missing);
    // rules lives in this frame and the lambda captures it by reference; its sets build up over
    // all central records of one open call, which is how duplicates and collisions are found.
    NameRules rules;
    zip::Checks checks;
    checks.central = [&rules](const zip::Entry& entry) { rules.central(entry); };
    checks.local_name = local_name;
    checks.entries = required_members;
    auto archive = zip::Archive::open(bytes, package_zip_policy(), checks);
    if (!archive) {
        const zip::ZipFailure& failure = archive.error();
        // The member name is dropped for whole-archive and undecodable-name faults, as
        // names_member decides.
        refuse(package_fault(failure.fault),
               names_member(failure.fault) ? std::string_view(failure.member) : "");
    }
    return std::move(archive.value());
}

std::string inflate_package_member(zip::Archive& archive, std::string_view name) {
    const zip::Entry* entry = archive.find(name);
    // A name absent from the archive gets missing_member, the same code that required_members
    // uses.
    if (!entry) refuse(F::missing_member, name);
    auto bytes = archive.read(*entry);
    // Read faults always report the entry's stored name; the names_member filter used at open is
    // not applied here.
    if (!bytes) refuse(package_fault(bytes.error().fault), entry->name);
    return std::move(bytes.value());
}

}  // namespace qv::roundtrip
