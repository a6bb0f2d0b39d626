// GitHub Copilot CLI's older sessions,
// ~/.copilot/history-session-state/session_<id>_<ms>.json: one object
// {"sessionId", "startTime", "chatMessages" (the API messages, OpenAI form),
// "timeline" (what the window showed: "info", "user", "copilot",
// "tool_call_completed" with its arguments and result)}. The timeline is
// read when it has entries, the API messages otherwise.
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// Gives an empty string when the entry has no "timestamp", so the builder receives an empty time.
std::string time_at(const json::Value& v) {
    const json::Value* t = at(v, "timestamp");
    return t != nullptr ? time_text(*t) : std::string();
}

// Writes the timeline entries in file order, and entries of any other type are skipped. Each tool
// entry yields one record with its arguments. When the entry has a "result", it yields a second
// record with the output under the same name and time. The output is "log" when non-empty,
// otherwise the whole result as text.
void read_timeline(const json::Array& timeline, ConversationBuilder& out) {
    for (const json::Value& entry : timeline) {
        const std::string_view type = text_at(entry, "type");
        const std::string time = time_at(entry);
        if (type == "user") {
            out.user(text_at(entry, "text"), time);
        } else if (type == "copilot") {
            out.assistant(text_at(entry, "text"), time);
        } else if (type == "info" || type == "error" || type == "warning") {
            out.system(text_at(entry, "text"), time);
        } else if (type == "tool_call_completed" || type == "tool_call_requested") {
            const std::string_view name = text_at(entry, "name");
            const json::Value* arguments = at(entry, "arguments");
            out.tool(name, arguments != nullptr ? input_text(*arguments) : "", time);
            if (const json::Value* result = at(entry, "result")) {
                const std::string_view log = text_at(result, "log");
                out.tool(name, !log.empty() ? std::string(log) : text_of(*result), time);
            }
        }
    }
}

// API messages carry no timestamps here, so no time is passed to the builder. calls lives only for
// this array: a "tool" message gets its name from an earlier assistant "tool_calls" entry with the
// matching id. Roles other than user, assistant and tool are skipped.
void read_chat_messages(const json::Array& messages, ConversationBuilder& out) {
    ToolCalls calls;
    for (const json::Value& m : messages) {
        const std::string_view role = text_at(m, "role");
        const json::Value* content = at(m, "content");
        // The content is turned into text for every role and is empty when the message has no
        // "content".
        const std::string text = content != nullptr ? text_of(*content) : std::string();
        if (role == "user") {
            out.user(text);
        } else if (role == "assistant") {
            // The assistant text is written before that message's tool calls, even when it is
            // empty.
            out.assistant(text);
            if (const json::Array* requests = array_at(m, "tool_calls")) {
                for (const json::Value& call : *requests) {
                    const json::Value* function = at(call, "function");
                    const std::string_view name = text_at(function, "name");
                    calls.remember(text_at(call, "id"), name);
                    const json::Value* arguments = at(function, "arguments");
                    // When "arguments" is missing, the call is logged with empty input.
                    out.tool(name, arguments != nullptr ? input_text(*arguments) : "");
                }
            }
        } else if (role == "tool") {
            out.tool(calls.name_of(text_at(m, "tool_call_id")), text);
        }
        // The "system" message is the tool's own instructions, not part of
        // the conversation.
    }
}

class CopilotCliSessionStateReader final : public FormatReader {
  public:
    std::string_view format() const override { return "copilot-cli-session-state"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // Only a single JSON object is considered, and only its first record is checked.
        if (probe.layout() != ShapeProbe::Layout::json_object || probe.records().empty())
            return std::nullopt;
        const ShapeProbe::Record& r = probe.records().front();
        // The file needs both "sessionId" and "startTime", plus at least one of the two message
        // lists.
        if (r.has("sessionId") && r.has("startTime") &&
            (r.has("timeline") || r.has("chatMessages")))
            return probe.path();
        return std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"copilot-cli", "GitHub Copilot CLI"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        // A file that does not parse as one JSON document gives no conversations.
        std::optional<json::Value> document = read_json_file(source.path);
        if (!document) return {};
        ConversationBuilder out(tool, format());
        out.session_id(text_at(*document, "sessionId"));
        const std::string_view start = text_at(*document, "startTime");
        if (!start.empty()) out.started_at(std::string(start));
        const json::Array* timeline = array_at(*document, "timeline");
        const json::Array* messages = array_at(*document, "chatMessages");
        // A non-empty timeline wins. An empty or missing one falls back to "chatMessages". When
        // neither list is present, only the session id and start time reach the builder.
        if (timeline != nullptr && !timeline->empty()) {
            read_timeline(*timeline, out);
        } else if (messages != nullptr) {
            read_chat_messages(*messages, out);
        }
        return listed(std::move(out).finish_file(source.path));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_copilot_cli_session_state_reader() {
    return std::make_unique<CopilotCliSessionStateReader>();
}

}  // namespace qv::discovery::formats
