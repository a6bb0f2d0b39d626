/*
 * Collects the messages of one conversation in order, then turns them, with the stored title, ids,
 * times, workspace and metadata, into a Conversation. Readers call user, assistant, system or tool
 * for each logged entry, and reasoning() before the answer it belongs to. add() trims texts, drops
 * blanks, merges back-to-back duplicates and hands pending reasoning to the next assistant or tool
 * message, while settle_reasoning() gives leftovers to the message before. finish() is
 * rvalue-qualified and moves the messages out, so it comes last. The free helpers clean titles,
 * decode file URIs and render times for the readers.
 */
#include "discovery/formats/conversation_builder.h"

#include <chrono>

#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "core/text/unicode.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/messages.h"
#include "discovery/extraction/values.h"

namespace qv::discovery::formats {

namespace {

// The limit counts code points, not bytes.
constexpr std::size_t MAX_TITLE_CHARS = 100;

constexpr std::string_view USER = "user";
constexpr std::string_view ASSISTANT = "assistant";
constexpr std::string_view SYSTEM = "system";
constexpr std::string_view TOOL = "tool";

// Reasoning already on the message is kept and the new text follows after a blank line; a
// "reasoning" value that is not text is replaced.
void append_reasoning(ChatMessage& m, std::string_view text) {
    json::Object& metadata = m.metadata.edit();
    json::Value* existing = metadata.find("reasoning");
    if (existing != nullptr && existing->is_text()) {
        std::string& joined = existing->as_text();
        joined += "\n\n";
        joined += text;
    } else {
        metadata.set("reasoning", std::string(text));
    }
}

// Returns -1 for a non-hex character, so path_from_uri keeps a malformed escape such as "%zz" as
// literal text.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ConversationBuilder::ConversationBuilder(const DetectedTool& tool, std::string_view format)
    : tool_(tool), format_(format) {}

ChatMessage* ConversationBuilder::user(std::string_view text, std::string_view timestamp) {
    return add(USER, text, timestamp, {}, {});
}

ChatMessage* ConversationBuilder::assistant(std::string_view text, std::string_view timestamp,
                                            std::string_view model) {
    return add(ASSISTANT, text, timestamp, {}, model);
}

ChatMessage* ConversationBuilder::system(std::string_view text, std::string_view timestamp) {
    return add(SYSTEM, text, timestamp, {}, {});
}

// Any role but exactly "user" or "assistant", such as "developer", becomes system text, and the
// model is dropped.
ChatMessage* ConversationBuilder::spoken(std::string_view role, std::string_view text,
                                         std::string_view timestamp, std::string_view model) {
    if (role == "user") return user(text, timestamp);
    if (role == "assistant") return assistant(text, timestamp, model);
    return system(text, timestamp);
}

ChatMessage* ConversationBuilder::tool(std::string_view tool_name, std::string_view text,
                                       std::string_view timestamp) {
    // Names are trimmed, so " Bash " is stored as "Bash"; a blank name becomes "tool".
    const std::string_view name = text::trim(tool_name);
    return add(TOOL, text, timestamp, name.empty() ? TOOL : name, {});
}

ChatMessage* ConversationBuilder::add(std::string_view role, std::string_view text,
                                      std::string_view timestamp, std::string_view tool_name,
                                      std::string_view model) {
    const std::string_view content = text::trim(text);
    if (content.empty()) return nullptr;
    // Assistant and tool messages take the pending reasoning; any other role first settles it onto
    // the message before.
    const bool answer = role == ASSISTANT || role == TOOL;
    // Tool results may well repeat each other ("No files found"); they are
    // told apart by their calls, so only other messages are compared.
    if (!messages_.empty() && role != TOOL) {
        ChatMessage& last = messages_.back();
        // All four fields must match, so the same prompt repeated at a different time is kept
        // twice.
        if (last.role == role && last.content == content && last.tool_name == tool_name &&
            last.timestamp == timestamp) {
            // The earlier message is returned, so a caller setting an id on the result acts on the
            // kept copy.
            return &last;
        }
    }
    // Settling before the append sends reasoning left over from the previous answer to that
    // answer, not to the prompt being added.
    if (!answer) settle_reasoning();
    // The blocks of one line share its time: they share its copy too.
    SharedText time;
    // Only the previous message is compared, so an equal time separated by a different one gets
    // its own copy.
    if (!messages_.empty() && messages_.back().timestamp == timestamp) {
        time = messages_.back().timestamp;
    } else {
        time = timestamp;
    }
    ChatMessage& m = messages_.emplace_back();
    // index is the position in messages_, from 0; merged duplicates return above without taking an
    // index.
    m.index = static_cast<std::int64_t>(messages_.size() - 1);
    // The pooled fields take the text as it is; a std::string on the way
    // would cost an allocation for any model name past a few characters.
    m.role = role;
    m.content = std::string(content);
    m.timestamp = std::move(time);
    m.model = model;
    m.tool_name = tool_name;
    // Pending reasoning is cleared once it is placed, so it is attached to one message only.
    if (answer && !pending_reasoning_.empty()) {
        append_reasoning(m, pending_reasoning_);
        pending_reasoning_.clear();
    }
    return &m;
}

void ConversationBuilder::reasoning(std::string_view text) {
    const std::string_view trimmed = text::trim(text);
    if (trimmed.empty()) return;
    // Blank parts are skipped and the rest are joined by a blank line: "a" then " b " gives
    // "a\n\nb".
    if (!pending_reasoning_.empty()) pending_reasoning_ += "\n\n";
    pending_reasoning_ += trimmed;
}

// Reasoning that no answer followed (the turn ended, or the user spoke
// next) belongs to the answer or tool call just before, if there is one.
void ConversationBuilder::settle_reasoning() {
    if (pending_reasoning_.empty()) return;
    // When the previous message is a user or system message, or there is none, the reasoning is
    // dropped.
    if (!messages_.empty() && (messages_.back().role == ASSISTANT || messages_.back().role == TOOL))
        append_reasoning(messages_.back(), pending_reasoning_);
    pending_reasoning_.clear();
}

// The title is cleaned at once, so a title made only of <think> blocks is empty, and finish()
// falls back to the messages.
void ConversationBuilder::title(std::string_view stored) { title_ = clean_title(stored); }

void ConversationBuilder::session_id(std::string_view id) {
    session_id_ = std::string(text::trim(id));
}

void ConversationBuilder::key(std::string_view key) { key_ = std::string(key); }

void ConversationBuilder::workspace(std::string_view path) {
    workspace_ = path_from_uri(text::trim(path));
}

void ConversationBuilder::model(std::string_view model) { model_ = std::string(text::trim(model)); }

void ConversationBuilder::started_at(std::string time) { started_at_ = std::move(time); }

void ConversationBuilder::updated_at(std::string time) { updated_at_ = std::move(time); }

void ConversationBuilder::meta(std::string key, json::Value value) {
    extra_.set(std::move(key), std::move(value));
}

std::optional<Conversation> ConversationBuilder::finish(
    const std::filesystem::path& path, std::string_view fallback_title,
    std::optional<std::int64_t> file_mtime_ns) && {
    // Trailing reasoning is settled before anything is read; with no messages at all, no
    // conversation results.
    settle_reasoning();
    if (messages_.empty()) return std::nullopt;

    Conversation c;
    const std::string resolved = resolved_path_text(path);
    const std::string& key = !key_.empty() ? key_ : session_id_;
    // key() takes precedence over the session id. With neither, the id depends only on the tool
    // and the resolved path.
    c.id = key.empty() ? stable_id({tool_.id(), resolved}) : stable_id({tool_.id(), resolved, key});
    c.title = !title_.empty() ? title_ : detail::title_from_messages(messages_, fallback_title);
    c.source_tool_id = tool_.id();
    c.source_tool_name = tool_.name();

    std::string first;
    std::string last;
    for (const ChatMessage& m : messages_) {
        if (m.timestamp.empty()) continue;
        // Times are compared as text, which orders ISO timestamps of one format correctly. Taking
        // the minimum and maximum, rather than the first and last message, keeps the range right
        // for out-of-order logs.
        if (first.empty() || m.timestamp < first) first = m.timestamp;
        if (last.empty() || m.timestamp > last) last = m.timestamp;
    }
    c.started_at = !first.empty() ? first : started_at_;
    c.updated_at = !last.empty() ? last : updated_at_;
    // The file time only ever fills updated_at; started_at stays empty when nothing dates the
    // start.
    if (c.updated_at.empty() && file_mtime_ns) c.updated_at = time_of_mtime(*file_mtime_ns);

    c.workspace_path = workspace_;
    c.source_path = fs::path_text(path);
    c.model = model_;
    if (c.model.empty()) {
        // Without a session model, the last assistant message that names a model supplies it.
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
            if (it->role == ASSISTANT && !it->model.empty()) {
                c.model = it->model;
                break;
            }
        }
    }
    c.metadata.reserve(2 + extra_.size());
    c.metadata.append_unchecked("format", format_);
    if (!session_id_.empty()) c.metadata.append_unchecked("native_session_id", session_id_);
    for (std::size_t i = 0; i < extra_.size(); ++i) {
        // Values are moved out of extra_, which is acceptable only because finish() consumes the
        // builder.
        c.metadata.set(extra_.key_at(i), std::move(extra_.value_at(i)));
    }
    c.messages = std::move(messages_);
    return c;
}

std::optional<Conversation> ConversationBuilder::finish_file(const std::filesystem::path& path) && {
    // For "abc.json" the fallback title is "abc"; the mtime is none when the file's status cannot
    // be read.
    return std::move(*this).finish(path, stem_text(path), mtime_of(path));
}

std::vector<Conversation> listed(std::optional<Conversation> conversation) {
    std::vector<Conversation> out;
    if (conversation) out.push_back(std::move(*conversation));
    return out;
}

std::string clean_title(std::string_view stored) {
    std::string kept;
    std::string_view rest = stored;
    while (!rest.empty()) {
        // The walk keeps the text outside each <think>…</think> block: "a<think>x</think>b" keeps
        // "ab", and an unclosed "a<think>x" keeps "a".
        const std::size_t open = rest.find("<think>");
        if (open == std::string_view::npos) {
            kept += rest;
            break;
        }
        kept += rest.substr(0, open);
        const std::size_t close = rest.find("</think>", open);
        if (close == std::string_view::npos) break;
        rest.remove_prefix(close + std::string_view("</think>").size());
    }
    std::string title = text::collapse_whitespace(text::trim(kept));
    // The byte size is checked first, since no text of 100 bytes or fewer can exceed 100 code
    // points. A longer title is cut to 100 code points plus "…", 101 in all.
    if (title.size() > MAX_TITLE_CHARS && text::code_point_length(title) > MAX_TITLE_CHARS) {
        title.resize(text::prefix_code_points(title, MAX_TITLE_CHARS).size());
        title += "\u2026";
    }
    return title;
}

std::optional<std::string_view> enclosed(std::string_view text, std::string_view open,
                                         std::string_view close) {
    std::string_view t = text::trim(text);
    // For example, "  <task> do it </task> " gives "do it". A text shorter than open plus close
    // cannot match.
    if (t.size() < open.size() + close.size() || t.substr(0, open.size()) != open ||
        t.substr(t.size() - close.size()) != close) {
        return std::nullopt;
    }
    return text::trim(t.substr(open.size(), t.size() - open.size() - close.size()));
}

std::string path_from_uri(std::string_view text) {
    constexpr std::string_view SCHEME = "file://";
    // The scheme check is case-sensitive; any other text is returned unchanged, including a path
    // that is already plain.
    if (text.substr(0, SCHEME.size()) != SCHEME) return std::string(text);
    std::string_view rest = text.substr(SCHEME.size());
    // "file:///c%3A/x" names C:/x on Windows; "file:///home/x" names /home/x.
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int hi = hex_digit(rest[i + 1]);
            const int lo = hex_digit(rest[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // Two hex digits become one byte: "%3A" gives ':' and "%20" a space.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += rest[i];
    }
    if (out.size() >= 4 && out[0] == '/' && out[2] == ':' && out[3] == '/') out.erase(0, 1);
    return out;
}

std::string time_text(const json::Value& value) { return detail::timestamp(value); }

std::string time_of_mtime(std::int64_t mtime_ns) {
    // Nanoseconds are rounded to microseconds, so 1500 ns becomes 2 µs. A time the ISO conversion
    // rejects yields an empty text.
    const auto micros =
        std::chrono::round<std::chrono::microseconds>(std::chrono::nanoseconds(mtime_ns));
    return iso_from_unix_micros(micros.count()).value_or(std::string());
}

std::optional<std::int64_t> mtime_of(const std::filesystem::path& path) {
    const std::optional<FileStatus> status = file_status(path);
    return status ? std::optional(status->mtime_ns) : std::nullopt;
}

// Only the last suffix goes: "a.tar.gz" gives "a.tar".
std::string stem_text(const std::filesystem::path& path) { return fs::path_text(path.stem()); }

}  // namespace qv::discovery::formats
