#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

namespace qv::discovery::formats {

// Builds one conversation the way the tool's own window showed it, with the
// rules every reader shares:
// - a prompt the user typed is a "user" message, an answer an "assistant"
//   message, a tool call or result a "tool" message with its tool name, and
//   text the tool injected (context, instructions, reminders, notices) a
//   "system" message;
// - readable reasoning goes to the metadata "reasoning" of the answer or
//   tool call it led to, never into the text;
// - blank texts are no messages, and a prompt, answer or notice logged
//   twice in a row (same role, text and time) is one;
// - the title is the tool's stored title (without <think> blocks), else the
//   first prompt; started_at/updated_at are the first and last message
//   times, else the session's own times, else (updated_at only) the file's.
class ConversationBuilder {
  public:
    ConversationBuilder(const DetectedTool& tool, std::string_view format);

    // Each returns the message added (or the equal one before it), or null
    // for a blank text. Texts are trimmed.
    ChatMessage* user(std::string_view text, std::string_view timestamp = {});
    ChatMessage* assistant(std::string_view text, std::string_view timestamp = {},
                           std::string_view model = {});
    ChatMessage* system(std::string_view text, std::string_view timestamp = {});
    // By the tool's own role name: "user" and "assistant" as above, any
    // other role as text the tool put in.
    ChatMessage* spoken(std::string_view role, std::string_view text,
                        std::string_view timestamp = {}, std::string_view model = {});
    // A tool call or its result; an empty name is written "tool".
    ChatMessage* tool(std::string_view tool_name, std::string_view text,
                      std::string_view timestamp = {});

    // Reasoning for the next answer or tool call (appended to any pending).
    void reasoning(std::string_view text);

    // The tool's own title of the session.
    void title(std::string_view stored);
    // The tool's own session id, kept in the metadata "native_session_id"
    // and part of the conversation's id.
    void session_id(std::string_view id);
    // What tells this conversation apart from others of the same source
    // when the tool gives it no session id (a project's prompts in a shared
    // prompt history): part of the conversation's id.
    void key(std::string_view key);
    void workspace(std::string_view path);
    // The session's model; without one, the last answer's model.
    void model(std::string_view model);
    // The session's own times, used when no message has a time.
    void started_at(std::string time);
    void updated_at(std::string time);
    // A further metadata member (after "format" and "native_session_id").
    void meta(std::string key, json::Value value);

    const std::vector<ChatMessage>& messages() const noexcept { return messages_; }
    bool has_session_id() const noexcept { return !session_id_.empty(); }

    // The conversation of the source `path` (its source_path), or none when
    // it has no message. `fallback_title` serves when there is neither a
    // stored title nor a prompt; `file_mtime_ns` dates a conversation
    // without any time.
    std::optional<Conversation> finish(const std::filesystem::path& path,
                                       std::string_view fallback_title,
                                       std::optional<std::int64_t> file_mtime_ns) &&;
    // finish() for a conversation kept in the file `path`: its name is the
    // fallback title, its time the fallback time.
    std::optional<Conversation> finish_file(const std::filesystem::path& path) &&;

  private:
    ChatMessage* add(std::string_view role, std::string_view text, std::string_view timestamp,
                     std::string_view tool_name, std::string_view model);
    void settle_reasoning();

    const DetectedTool& tool_;
    std::string format_;
    std::vector<ChatMessage> messages_;
    std::string pending_reasoning_;
    std::string title_;
    std::string session_id_;
    std::string key_;
    std::string workspace_;
    std::string model_;
    std::string started_at_;
    std::string updated_at_;
    json::Object extra_;
};

// A reader's result of at most one conversation.
std::vector<Conversation> listed(std::optional<Conversation> conversation);

// The title text of a stored title: <think>…</think> blocks (and an
// unclosed <think> to the end) removed, white space collapsed, cut to 100
// characters plus "…". Empty when nothing is left.
std::string clean_title(std::string_view stored);

// The text between `open` and `close` (e.g. "<task>" and "</task>") when
// `text` is exactly one such block, trimmed; none otherwise.
std::optional<std::string_view> enclosed(std::string_view text, std::string_view open,
                                         std::string_view close);

// The path of a "file://" URI (percent-decoded); other texts unchanged.
std::string path_from_uri(std::string_view text);

// The ISO text of a time the way message times are written (seconds or
// milliseconds since the epoch, or text as given).
std::string time_text(const json::Value& value);

// The UTC ISO text of a file's modification time.
std::string time_of_mtime(std::int64_t mtime_ns);

// A file's modification time, for finish(); none when it cannot be read.
std::optional<std::int64_t> mtime_of(const std::filesystem::path& path);

// The file name without its last suffix, as text (a fallback title).
std::string stem_text(const std::filesystem::path& path);

}  // namespace qv::discovery::formats
