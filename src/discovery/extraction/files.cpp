#include "discovery/extraction/files.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/folded_keys.h"
#include "discovery/extraction/jsonl.h"
#include "discovery/extraction/messages.h"
#include "discovery/extraction/searched_document.h"
#include "discovery/extraction/values.h"

namespace qv::discovery {

namespace {

// Markdown and text files shorter than this are not taken as a conversation.
constexpr std::size_t MIN_PLAIN_TEXT_CHARS = 20;

bool readable_size(const std::optional<FileStatus>& status) {
    return status && status->size > 0 && status->size <= MAX_FILE_BYTES;
}

// A parser of its own per document: the shared one would keep the buffers of
// a 90 MiB document alive for the rest of the run.
std::optional<json::Value> parse_document(std::string_view text) {
    json::Parser parser;
    auto parsed = parser.parse(text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

bool is_legacy_export(const json::Value& value) {
    const json::Value* schema = value.find("schema");
    return schema != nullptr && schema->is_text() && schema->as_text() == LEGACY_EXPORT_SCHEMA;
}

std::optional<std::string> metadata_text(const json::Object& metadata, std::string_view key) {
    const json::Value* value = metadata.find(key);
    if (value == nullptr) return std::nullopt;
    return detail::text_form(*value);
}

std::string iso_from_mtime(std::int64_t mtime_ns) {
    const auto micros =
        std::chrono::round<std::chrono::microseconds>(std::chrono::nanoseconds(mtime_ns));
    return iso_from_unix_micros(micros.count()).value_or(std::string());
}

// A JSON Lines file is read in blocks and its lines handed on as they come:
// the text never sits in memory whole, which for a large transcript saves
// the time of filling a buffer of its size as much as the memory. The result
// is the one of decoding the whole file first: plain UTF-8 (after a
// byte-order mark) is read as it is, and anything else is decoded in full and
// read again. None when the file cannot be read or grows past the limit.
std::optional<JsonLines> read_json_lines(const std::filesystem::path& path) {
    constexpr std::size_t BLOCK = std::size_t{1} << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> block(BLOCK);
    JsonLinesReader reader(true);
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (!size_error) reader.expect_total_bytes(size);
    std::int64_t total = 0;
    bool utf8 = true;
    bool first = true;
    while (utf8) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count == 0) break;
        total += static_cast<std::int64_t>(count);
        if (total > MAX_FILE_BYTES) return std::nullopt;
        std::string_view piece(block.data(), count);
        if (first && piece.size() >= 3 && piece.substr(0, 3) == "\xEF\xBB\xBF")
            piece.remove_prefix(3);
        first = false;
        utf8 = reader.feed(piece);
    }
    if (in.bad()) return std::nullopt;
    if (utf8) {
        JsonLines lines = reader.finish();
        // The last line is checked only now.
        if (!reader.failed()) return lines;
    }
    std::optional<std::string> text = detail::read_text(path);
    if (!text) return std::nullopt;
    return parse_jsonl_text(*text);
}

bool plain_utf8(std::string_view raw) {
    const bool has_bom = raw.size() >= 3 && std::memcmp(raw.data(), "\xEF\xBB\xBF", 3) == 0;
    return !has_bom && text::is_valid_utf8(raw);
}

// A file's bytes as they were read, or none: then the file is read here.
using ReadBytes = std::optional<std::string_view>;

// The lines of a JSON Lines file, as read_json_lines() gives them.
std::optional<JsonLines> json_lines_of(const std::filesystem::path& path, ReadBytes bytes) {
    if (!bytes) return read_json_lines(path);
    if (plain_utf8(*bytes)) {
        JsonLinesReader reader(true);
        if (reader.feed(*bytes)) {
            JsonLines lines = reader.finish();
            if (!reader.failed()) return lines;
        }
    }
    return parse_jsonl_text(text::decode_bytes(*bytes));
}

// Calls `use` with the decoded text of a file, as read_text() gives it;
// plain UTF-8 read already is used where it lies. False when the file
// cannot be read.
template <typename Use>
bool with_text(const std::filesystem::path& path, ReadBytes bytes, Use&& use) {
    if (bytes && plain_utf8(*bytes)) {
        use(*bytes);
        return true;
    }
    const std::optional<std::string> text =
        bytes ? std::optional(text::decode_bytes(*bytes)) : detail::read_text(path);
    if (!text) return false;
    use(std::string_view(*text));
    return true;
}

}  // namespace

std::string folded_suffix(const std::filesystem::path& path) {
    return text::casefold(fs::path_text(path.extension()));
}

namespace detail {

std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = fs::read_file(path, static_cast<std::size_t>(MAX_FILE_BYTES));
    if (!bytes) return std::nullopt;
    std::string& raw = bytes.value();
    // Plain UTF-8, by far the common case, is handed over without a copy;
    // everything else goes through the full decoder.
    const bool has_bom = raw.size() >= 3 && std::memcmp(raw.data(), "\xEF\xBB\xBF", 3) == 0;
    if (!has_bom && text::is_valid_utf8(raw)) return std::move(raw);
    return text::decode_bytes(raw);
}

}  // namespace detail

namespace {

std::optional<Conversation> conversation_of(const std::filesystem::path& path,
                                            const DetectedTool& tool, const FileStatus& status,
                                            ReadBytes bytes) {
    const std::string suffix = folded_suffix(path);
    std::vector<ChatMessage> messages;
    json::Object metadata;
    if (suffix == ".jsonl" || suffix == ".ndjson") {
        std::optional<JsonLines> lines = json_lines_of(path, bytes);
        if (!lines) return std::nullopt;
        messages = std::move(lines->messages);
        metadata = std::move(lines->metadata);
    } else if (suffix == ".json") {
        std::optional<detail::SearchedDocument> document;
        with_text(path, bytes, [&document](std::string_view text) {
            document = detail::read_document_for_search(text);
        });
        if (!document || is_legacy_export(document->root)) return std::nullopt;
        messages = extract_messages_from_json(*document);
        if (document->root.is_object()) {
            const FoldedKeys view(document->root.as_object());
            for (const std::string_view key :
                 {"id", "session_id", "sessionId", "title", "cwd", "workspace", "model"}) {
                if (const json::Value* value = view.first({key}))
                    metadata.append_unchecked(std::string(key), *value);
            }
        }
    } else if (suffix == ".md" || suffix == ".txt") {
        bool too_short = true;
        const bool read = with_text(path, bytes, [&](std::string_view text) {
            const std::string_view trimmed = text::trim(text);
            if (text::code_point_length(trimmed) < MIN_PLAIN_TEXT_CHARS) return;
            too_short = false;
            ChatMessage message;
            message.index = 0;
            message.role = "user";
            message.content = std::string(trimmed);
            messages.push_back(std::move(message));
        });
        if (!read || too_short) return std::nullopt;
    }
    if (messages.empty()) return std::nullopt;

    const std::optional<std::string> session_id = metadata_text(metadata, "session_id");
    const std::optional<std::string> session_id_camel = metadata_text(metadata, "sessionId");
    const std::string resolved = resolved_path_text(path);
    auto optional_view = [](const std::optional<std::string>& s) {
        return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };

    Conversation c;
    c.id = stable_id(
        {tool.id(), resolved, optional_view(session_id), optional_view(session_id_camel)});
    std::string fallback = metadata_text(metadata, "title").value_or(std::string());
    if (fallback.empty()) fallback = fs::path_text(path.stem());
    c.title = detail::title_from_messages(messages, fallback);
    c.source_tool_id = tool.id();
    c.source_tool_name = tool.name();
    c.messages = std::move(messages);
    c.updated_at = iso_from_mtime(status.mtime_ns);
    if (const json::Value* cwd = metadata.find("cwd")) {
        c.workspace_path = detail::text_form(*cwd);
    } else if (const json::Value* workspace = metadata.find("workspace")) {
        c.workspace_path = detail::text_form(*workspace);
    }
    c.source_path = fs::path_text(path);
    c.model = metadata_text(metadata, "model").value_or(std::string());
    c.metadata.reserve(metadata.size() + 1);
    c.metadata.append_unchecked("format", suffix);
    for (auto& [key, value] : metadata) c.metadata.append_unchecked(key, value);
    return c;
}

}  // namespace

namespace detail {

std::optional<Conversation> file_to_conversation(const std::filesystem::path& path,
                                                 const DetectedTool& tool) {
    const std::optional<FileStatus> status = file_status(path);
    if (!readable_size(status)) return std::nullopt;
    return conversation_of(path, tool, *status, std::nullopt);
}

std::optional<Conversation> file_to_conversation(const std::filesystem::path& path,
                                                 const DetectedTool& tool,
                                                 const FileStatus& status,
                                                 std::string_view bytes) {
    if (!readable_size(status)) return std::nullopt;
    return conversation_of(path, tool, status, bytes);
}

std::vector<Conversation> conversations_from_legacy_export(const json::Value& data) {
    if (!data.is_object() || !is_legacy_export(data)) {
        throw ValueError("Expected an quenvarro.export.v1 object");
    }
    const json::Value* items = data.find("conversations");
    if (items == nullptr || !items->is_array())
        throw ValueError("Legacy export conversations must be a list");
    std::vector<Conversation> conversations;
    conversations.reserve(items->as_array().size());
    for (const json::Value& item : items->as_array())
        conversations.push_back(Conversation::from_dict(item));
    return conversations;
}

std::optional<std::vector<Conversation>> legacy_export_from_json_file(
    const std::filesystem::path& path) {
    if (folded_suffix(path) != ".json") return std::nullopt;
    if (!readable_size(file_status(path))) return std::nullopt;
    std::optional<std::string> text = read_text(path);
    if (!text) return std::nullopt;
    std::optional<json::Value> document = parse_document(*text);
    text.reset();
    if (!document || !document->is_object() || !is_legacy_export(*document)) return std::nullopt;
    try {
        return conversations_from_legacy_export(*document);
    } catch (const std::exception&) {
        // Still a legacy export, so it is not read as a chat either; it just
        // yields nothing.
        return std::vector<Conversation>{};
    }
}

}  // namespace detail

}  // namespace qv::discovery
