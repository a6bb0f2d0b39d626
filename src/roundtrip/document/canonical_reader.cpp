#include "roundtrip/document/canonical_reader.h"

#include <array>
#include <exception>
#include <string>
#include <system_error>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "roundtrip/document/direct_reader.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/limits.h"
#include "roundtrip/document/structure_budget.h"

namespace qv::roundtrip {

namespace {

namespace stdfs = std::filesystem;

[[noreturn]] void refuse(RoundTripCode code, std::string cause) {
    throw RoundTripImportError(code, std::move(cause));
}

// The members of a document's dictionary form. A file with any other member,
// or without one of these, would change on a round through the records.
constexpr std::array<std::string_view, 9> DOCUMENT_MEMBERS = {
    "schema",     "document_id",   "generated_at", "redacted", "lossy",
    "extensions", "conversations", "tools",        "transfers"};
constexpr std::array<std::string_view, 3> RECORD_ARRAYS = {"conversations", "tools", "transfers"};

// Builds each record of `items` with `from_dict`, checks that its dictionary
// form is the item exactly, and releases the item: the parsed value shrinks
// as the records grow, so the two are not both whole in memory.
template <class Record>
void take_records(json::Array& items, std::vector<Record>& out, std::string_view what) {
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        Record record = Record::from_dict(items[i]);
        if (!(record.to_dict() == items[i])) {
            refuse(RoundTripCode::JSON_MODEL_INVALID,
                   std::string(what) + " " + std::to_string(i) +
                       " changes when read into a record and written back");
        }
        items[i] = json::Value();
        out.push_back(std::move(record));
    }
}

RoundTripDocument build_document(json::Value&& value) {
    json::Object& members = value.as_object();
    for (std::string_view key : DOCUMENT_MEMBERS) {
        if (!members.contains(key))
            refuse(RoundTripCode::JSON_MODEL_INVALID,
                   "the member \"" + std::string(key) + "\" is missing");
    }
    if (members.size() != DOCUMENT_MEMBERS.size())
        refuse(RoundTripCode::JSON_MODEL_INVALID, "the document has members of no record");
    // The records are taken out, so that the document's own members can be
    // read and compared without them.
    std::array<json::Value, 3> records;
    for (std::size_t i = 0; i < RECORD_ARRAYS.size(); ++i) {
        json::Value& slot = *members.find(RECORD_ARRAYS[i]);
        if (!slot.is_array())
            refuse(RoundTripCode::JSON_MODEL_INVALID,
                   "the member \"" + std::string(RECORD_ARRAYS[i]) + "\" is no list");
        records[i] = std::move(slot);
        slot = json::Array();
    }
    RoundTripDocument document = RoundTripDocument::from_dict(value);
    if (!(document.to_dict() == value))
        refuse(RoundTripCode::JSON_MODEL_INVALID,
               "the document's own members change when read and written back");
    value = json::Value();
    take_records(records[0].as_array(), document.conversations, "conversation");
    take_records(records[1].as_array(), document.tools, "tool");
    take_records(records[2].as_array(), document.transfers, "transfer");
    return document;
}

}  // namespace

void enforce_canonical_json_bounds(const json::Value& payload) {
    if (auto issue = structure_budget_issue(payload))
        throw RoundTripValidationError({std::move(*issue)});
}

namespace {

// `readable` bytes can be read from bytes.data() onwards (see
// read_document_directly).
RoundTripDocument read_text(std::string_view bytes, std::size_t readable) {
    if (auto document = read_document_directly(bytes, readable)) return std::move(*document);
    json::Parser parser;
    auto parsed = parser.parse(
        bytes, readable,
        json::ParseOptions{.mode = json::ParseMode::strict, .overflow_to_infinity = true});
    if (!parsed) refuse(RoundTripCode::JSON_MALFORMED, parsed.error().message);
    json::Value& value = parsed.value();
    const json::Value* schema = value.find("schema");
    if (schema == nullptr || !(*schema == json::Value(DOCUMENT_SCHEMA)))
        refuse(RoundTripCode::JSON_SCHEMA_UNSUPPORTED,
               value.is_object()
                   ? "the schema member is not \"" + std::string(DOCUMENT_SCHEMA) + "\""
                   : "the JSON value is no object");
    enforce_canonical_json_bounds(value);
    try {
        return build_document(std::move(value));
    } catch (const RoundTripImportError&) {
        throw;
    } catch (const std::exception& e) {
        refuse(RoundTripCode::JSON_MODEL_INVALID, e.what());
    }
}

}  // namespace

RoundTripDocument read_canonical_json_text(std::string_view bytes) {
    // With simdjson's padding after them, the bytes are read where they lie.
    std::string padded;
    padded.reserve(bytes.size() + json::Parser::PADDING);
    padded.append(bytes);
    padded.append(json::Parser::PADDING, '\0');
    return read_text(std::string_view(padded.data(), bytes.size()), padded.size());
}

RoundTripDocument read_canonical_json(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = stdfs::file_size(path, ec);
    if (ec) refuse(RoundTripCode::JSON_READ_FAILED, ec.message());
    if (size > MAX_JSON_BYTES)
        refuse(RoundTripCode::JSON_FILE_TOO_LARGE, std::to_string(size) + " bytes");
    auto bytes = fs::read_file_padded(path, MAX_JSON_BYTES, json::Parser::PADDING);
    if (!bytes) {
        // Larger now than when its size was taken, or unreadable.
        const auto now = stdfs::file_size(path, ec);
        if (!ec && now > MAX_JSON_BYTES)
            refuse(RoundTripCode::JSON_FILE_TOO_LARGE, std::to_string(now) + " bytes");
        refuse(RoundTripCode::JSON_READ_FAILED, bytes.error().message);
    }
    std::string& padded = bytes.value();
    const std::string_view text(padded.data(), padded.size() - json::Parser::PADDING);
    return read_text(text, padded.size());
}

}  // namespace qv::roundtrip
