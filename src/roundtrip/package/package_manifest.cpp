/*
 * Writes and reads the package manifest. build_manifest counts the document's records and digests
 * the data and workbook bytes. read_manifest parses strict JSON and checks fields in a fixed
 * order: schemas, application version, identity texts, flags, counts, then member digests. It
 * throws QuenvarroPackageError at the first failure, so the fault reported depends on that order.
 * is_semantic_version checks a version against the Semantic Versioning grammar using the
 * identifier helpers above it.
 */
#include "roundtrip/package/package_manifest.h"

#include <algorithm>

#include "core/ids/ids.h"
#include "core/json/parse.h"
#include "core/version.h"
#include "roundtrip/document/limits.h"
#include "roundtrip/package/package_limits.h"
#include "roundtrip/workbook/cell_text.h"

namespace qv::roundtrip {

namespace {

using F = PackageFault;
using json::Value;

// Each refusal names manifest.json unless a member is passed, as the size-limit checks do with the
// data or workbook name.
[[noreturn]] void refuse(F fault, std::string_view member = MANIFEST_MEMBER) {
    throw QuenvarroPackageError(fault, member);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric identifier: digits without a leading zero (0 itself is fine).
bool is_number_part(std::string_view part) {
    // "07" fails, while "0" and "10" pass.
    return !part.empty() && std::all_of(part.begin(), part.end(), is_digit) &&
           (part.size() == 1 || part.front() != '0');
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; in a pre-release a
// numeric identifier has no leading zero.
bool are_identifiers(std::string_view text, bool pre_release) {
    // Splits on each dot in turn, so an empty part, as in "a..b" or with a trailing dot, fails.
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
            return false;
        }
        // Leading zeros are refused only in all-digit pre-release parts. "01" fails there, "0a"
        // passes, and a build part allows "001".
        if (pre_release && std::all_of(part.begin(), part.end(), is_digit) &&
            !is_number_part(part)) {
            return false;
        }
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

// Tests the integer's text rather than a converted value, so integers wider than 64 bits qualify
// too.
bool is_nonnegative_integer(const Value& v) { return v.is_int() && !v.int_text().starts_with('-'); }

bool is_lower_hex_digest(const Value& v) {
    // Exactly 64 lowercase hex characters; uppercase digits are refused.
    if (!v.is_text() || v.as_text().size() != 64) return false;
    return std::all_of(v.as_text().begin(), v.as_text().end(),
                       [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f'); });
}

// The object's keys are exactly `keys`.
template <std::size_t N>
bool has_exactly(const Value& v, const std::array<std::string_view, N>& keys) {
    // Equal size plus every listed key present means no other key can be there.
    if (!v.is_object() || v.as_object().size() != N) return false;
    return std::all_of(keys.begin(), keys.end(),
                       [&](std::string_view key) { return v.as_object().contains(key); });
}

constexpr std::array<std::string_view, 2> DIGEST_MEMBERS = {DATA_MEMBER, WORKBOOK_MEMBER};

// A missing collection or one that is not an array counts 0.
std::size_t entries(const Value* collection) {
    return collection != nullptr && collection->is_array() ? collection->as_array().size() : 0;
}

}  // namespace

// First cuts the build part after the first '+', then the pre-release after the first '-' of what
// remains, leaving the core. So "1.2.3-rc.1+b-5" gives build "b-5", pre-release "rc.1" and core
// "1.2.3". A hyphen inside the build part therefore never splits the core.
bool is_semantic_version(std::string_view text) {
    std::string_view build;
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        if (!are_identifiers(build, false)) return false;
        text = text.substr(0, plus);
    }
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        if (!are_identifiers(text.substr(dash + 1), true)) return false;
        text = text.substr(0, dash);
    }
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return false;
        if (!is_number_part(text.substr(0, dot))) return false;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return true;
}

RecordCounts document_counts(const Value& payload) {
    RecordCounts counts{};
    const Value* conversations = payload.find("conversations");
    // Index order follows COUNT_KEYS: conversations, messages, tools, transfers.
    counts[0] = static_cast<std::int64_t>(entries(conversations));
    if (conversations != nullptr && conversations->is_array()) {
        for (const Value& conversation : conversations->as_array()) {
            // Messages are summed over every conversation in the list.
            counts[1] += static_cast<std::int64_t>(entries(conversation.find("messages")));
        }
    }
    counts[2] = static_cast<std::int64_t>(entries(payload.find("tools")));
    counts[3] = static_cast<std::int64_t>(entries(payload.find("transfers")));
    return counts;
}

Value build_manifest(const Value& payload, std::string_view data, std::string_view workbook) {
    const RecordCounts counts = document_counts(payload);
    json::Object count_object;
    for (std::size_t i = 0; i < COUNT_KEYS.size(); ++i) {
        count_object.set(std::string(COUNT_KEYS[i]), counts[i]);
    }
    const auto digest = [](std::string_view bytes) {
        return Value(json::Object{{"sha256", sha256_hex(bytes)},
                                  {"size", static_cast<std::int64_t>(bytes.size())}});
    };
    // A missing key is written as empty text. read_manifest refuses that for document_schema and
    // document_id, and for the flags as not boolean.
    const auto text_of = [&payload](std::string_view key) {
        const Value* v = payload.find(key);
        return v != nullptr ? *v : Value("");
    };
    return json::Object{
        {"schema", PACKAGE_SCHEMA},
        {"document_schema", text_of("schema")},
        {"workbook_schema", WORKBOOK_SCHEMA},
        {"application_version", VERSION},
        {"package_id", new_record_uid()},
        {"document_id", text_of("document_id")},
        {"generated_at", utc_now_iso()},
        {"redacted", text_of("redacted")},
        {"lossy", text_of("lossy")},
        {"counts", std::move(count_object)},
        {"members", json::Object{{std::string(DATA_MEMBER), digest(data)},
                                 {std::string(WORKBOOK_MEMBER), digest(workbook)}}},
    };
}

Value strict_json_object(std::string_view bytes, PackageFault malformed, PackageFault not_object,
                         std::string_view member) {
    auto parsed = json::parse(bytes, json::ParseMode::strict);
    // The parser's message is kept as the error's cause.
    if (!parsed) throw QuenvarroPackageError(malformed, member, parsed.error().message);
    if (!parsed.value().is_object()) throw QuenvarroPackageError(not_object, member);
    return std::move(parsed.value());
}

Manifest read_manifest(std::string_view bytes) {
    const Value manifest =
        strict_json_object(bytes, F::manifest_malformed, F::manifest_not_object, MANIFEST_MEMBER);
    const auto member = [&manifest](std::string_view key) -> const Value& {
        // A static default Value stands for a missing key, so the lambda can return a reference
        // that outlives the call.
        static const Value absent;
        const Value* v = manifest.find(key);
        return v != nullptr ? *v : absent;
    };
    // Uses json::Value's exact equality, so only that exact text is accepted.
    if (!(member("schema") == Value(PACKAGE_SCHEMA))) refuse(F::package_schema_unsupported);
    if (!(member("workbook_schema") == Value(WORKBOOK_SCHEMA))) {
        refuse(F::workbook_schema_unsupported);
    }
    const Value& version = member("application_version");
    if (!version.is_text() || !is_semantic_version(version.as_text())) {
        refuse(F::application_version_invalid);
    }
    // A malformed version is MANIFEST_INVALID, while a well-formed one other than the running
    // VERSION is APPLICATION_VERSION_UNSUPPORTED.
    if (version.as_text() != VERSION) refuse(F::application_version_unsupported);
    for (std::string_view key : {"document_schema", "package_id", "document_id", "generated_at"}) {
        const Value& v = member(key);
        // Empty text is refused here just like a value of the wrong kind.
        if (!v.is_text() || v.as_text().empty()) refuse(F::manifest_field_types);
    }
    if (!member("redacted").is_bool() || !member("lossy").is_bool()) refuse(F::manifest_flags);

    Manifest out;
    out.document_schema = member("document_schema").as_text();
    out.document_id = member("document_id").as_text();
    out.redacted = member("redacted").as_bool();
    out.lossy = member("lossy").as_bool();

    const Value& counts = member("counts");
    if (!has_exactly(counts, COUNT_KEYS)) refuse(F::manifest_count_keys);
    for (std::size_t i = 0; i < COUNT_KEYS.size(); ++i) {
        // has_exactly proved every count key present, so find cannot return null here.
        const Value& count = *counts.find(COUNT_KEYS[i]);
        if (!is_nonnegative_integer(count)) refuse(F::manifest_count_values);
        // A count beyond 64 bits cannot match any document; it is compared
        // as the largest one.
        out.counts[i] = count.to_int64().value_or(INT64_MAX);
    }

    const Value& members = member("members");
    if (!has_exactly(members, DIGEST_MEMBERS)) refuse(F::manifest_members_incomplete);
    std::uint64_t total = 0;
    for (std::string_view name : DIGEST_MEMBERS) {
        // has_exactly proved both member names present, so this find cannot return null.
        const Value& entry = *members.find(name);
        if (!entry.is_object()) refuse(F::manifest_member_invalid);
        const Value* sha = entry.find("sha256");
        if (sha == nullptr || !is_lower_hex_digest(*sha)) refuse(F::manifest_member_hash);
        const Value* size = entry.find("size");
        if (size == nullptr || !is_nonnegative_integer(*size)) refuse(F::manifest_member_size);
        const auto declared = size->to_int64();
        // Also refuses a size wider than 64 bits, for which to_int64 yields nothing.
        if (!declared || static_cast<std::uint64_t>(*declared) > MAX_MEMBER_BYTES) {
            refuse(F::declared_member_too_large, name);
        }
        // The sum cannot overflow, since there are two addends each at most MAX_MEMBER_BYTES. It
        // is checked after each addition, so the member named is the one whose size pushed it
        // over.
        total += static_cast<std::uint64_t>(*declared);
        if (total > MAX_TOTAL_UNCOMPRESSED) refuse(F::declared_total_too_large, name);
        // DIGEST_MEMBERS holds two names, so any name other than data.json is the workbook.
        MemberDigest& digest = name == DATA_MEMBER ? out.data : out.workbook;
        digest.sha256 = sha->as_text();
        digest.size = *declared;
    }
    return out;
}

}  // namespace qv::roundtrip
