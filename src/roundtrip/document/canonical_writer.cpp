#include "roundtrip/document/canonical_writer.h"

#include <charconv>

#include "core/fs/files.h"
#include "core/json/compat.h"
#include "core/json/write.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/limits.h"
#include "roundtrip/document/staging.h"

namespace qv::roundtrip {

namespace {

// The canonical form is written straight from the records: building the
// dictionary form of a whole document first costs more than writing it. The
// members of each record are written in code point order, the order the
// generic writer sorts them into; the tests hold the two byte for byte
// equal. The metadata is checked where to_dict checks it, so a value JSON
// cannot hold fails with the same error.

void append_text(std::string_view key_and_colon, std::string_view text, std::string& out) {
    out += key_and_colon;
    json::append_string_literal(text, out);
}

void append_int(std::int64_t value, std::string& out) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void write_message(const ChatMessage& message, std::string& scratch, std::string& out) {
    json::check_json_compatible(message.metadata.object(), "$.message.metadata");
    append_text("{\"content\":", message.content, out);
    append_text(",\"id\":", message.id.view(), out);
    out += ",\"index\":";
    append_int(message.index, out);
    out += ",\"metadata\":";
    json::write_canonical(message.metadata.object(), out);
    append_text(",\"model\":", message.model.view(), out);
    // The uid's text, through a buffer the caller reuses.
    scratch.clear();
    message.record_uid.append_to(scratch);
    append_text(",\"record_uid\":", scratch, out);
    append_text(",\"role\":", message.role.view(), out);
    append_text(",\"timestamp\":", message.timestamp.view(), out);
    append_text(",\"tool_name\":", message.tool_name.view(), out);
    out += '}';
}

void write_conversation(const Conversation& c, std::string& out) {
    json::check_json_compatible(c.metadata, "$.conversation.metadata");
    append_text("{\"id\":", c.id, out);
    out += ",\"messages\":[";
    std::string scratch;
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        if (i != 0) out += ',';
        write_message(c.messages[i], scratch, out);
    }
    out += "],\"metadata\":";
    json::write_canonical(c.metadata, out);
    append_text(",\"model\":", c.model, out);
    append_text(",\"record_uid\":", c.record_uid, out);
    append_text(",\"schema\":", Conversation::SCHEMA, out);
    out += c.selected ? ",\"selected\":true" : ",\"selected\":false";
    append_text(",\"source_path\":", c.source_path, out);
    append_text(",\"source_tool_id\":", c.source_tool_id, out);
    append_text(",\"source_tool_name\":", c.source_tool_name, out);
    append_text(",\"started_at\":", c.started_at, out);
    append_text(",\"title\":", c.title, out);
    append_text(",\"updated_at\":", c.updated_at, out);
    append_text(",\"workspace_path\":", c.workspace_path, out);
    out += '}';
}

// Few and small: their dictionary forms are written as they are.
template <class Record>
void write_records(const std::vector<Record>& records, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != 0) out += ',';
        json::write_canonical(records[i].to_dict(), out);
    }
    out += ']';
}

// About the length of the text, so that the buffer grows once or twice.
std::size_t expected_size(const RoundTripDocument& document) {
    std::size_t size = 4096;
    for (const Conversation& c : document.conversations) {
        size += 512 + c.title.size() + c.workspace_path.size() + c.source_path.size();
        for (const ChatMessage& m : c.messages)
            size += 200 + m.content.size() + m.content.size() / 16;
    }
    return size;
}

}  // namespace

std::string canonical_json(const RoundTripDocument& document) {
    json::check_json_compatible(document.extensions, "$.extensions");
    std::string out;
    out.reserve(expected_size(document));
    out += "{\"conversations\":[";
    for (std::size_t i = 0; i < document.conversations.size(); ++i) {
        if (i != 0) out += ',';
        write_conversation(document.conversations[i], out);
    }
    append_text("],\"document_id\":", document.document_id, out);
    out += ",\"extensions\":";
    json::write_canonical(document.extensions, out);
    append_text(",\"generated_at\":", document.generated_at, out);
    out += document.lossy ? ",\"lossy\":true" : ",\"lossy\":false";
    out += document.redacted ? ",\"redacted\":true" : ",\"redacted\":false";
    append_text(",\"schema\":", document.schema, out);
    out += ",\"tools\":";
    write_records(document.tools, out);
    out += ",\"transfers\":";
    write_records(document.transfers, out);
    out += '}';
    return out;
}

std::filesystem::path export_json(const std::filesystem::path& path,
                                  const RoundTripDocument& document,
                                  const ProgressCallback& progress) {
    report_progress(progress, 0.1, "Belge doğrulanıyor…");
    const RoundTripDocument staged = validated_clone(document);
    report_progress(progress, 0.6, "JSON yazılıyor…");
    const std::string bytes = canonical_json(staged);
    if (bytes.size() > MAX_JSON_BYTES)
        throw RoundTripValidationError(
            {RoundTripIssue(RoundTripCode::JSON_BYTE_LIMIT, "document")});
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    fs::write_file_atomic(path, bytes);
    report_progress(progress, 1.0, "JSON hazır");
    return path;
}

}  // namespace qv::roundtrip
