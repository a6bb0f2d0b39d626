// Codex rollouts, ~/.codex/sessions/YYYY/MM/DD/rollout-<time>-<id>.jsonl
// (and archived_sessions/): one record per line, {"timestamp", "type",
// "payload"}. "session_meta" names the session, its folder and version;
// "turn_context" the model of the turn; "response_item" holds what the
// model saw and said (messages, reasoning, tool calls and their output);
// "event_msg" repeats prompts, answers and reasoning for the interface.
// Each prompt is therefore logged twice, and the injected instructions and
// environment come as user messages: the reader takes the response items,
// and the event messages only from a rollout that has no response items.
#include <vector>

#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// The IDE extension puts the editor's context before the request.
constexpr std::string_view IDE_CONTEXT = "# Context from my IDE setup:";
constexpr std::string_view IDE_REQUEST = "## My request for Codex:";

// The texts of a message's content parts joined.
std::string content_text(const json::Value& payload) {
    const json::Value* content = at(payload, "content");
    return content != nullptr ? text_of(*content) : std::string();
}

// A tool's output as the model got it: the shell tools wrap it in
// {"output": ..., "metadata": ...}.
std::string output_text(const json::Value& payload) {
    const json::Value* output = at(payload, "output");
    if (output == nullptr) return {};
    if (!output->is_text()) return text_of(*output);
    const std::string& raw = output->as_text();
    if (!raw.empty() && raw.front() == '{') {
        json::Parser parser;
        if (auto parsed = parser.parse(raw)) {
            const std::string_view inner = text_at(parsed.value(), "output");
            if (!inner.empty()) return std::string(inner);
        }
    }
    return raw;
}

// A function call's arguments come as JSON text; shown like other tools'
// input when they parse.
std::string arguments_text(const json::Value& arguments) {
    if (arguments.is_text() && !arguments.as_text().empty() && arguments.as_text().front() == '{') {
        json::Parser parser;
        if (auto parsed = parser.parse(arguments.as_text())) return input_text(parsed.value());
    }
    return input_text(arguments);
}

class Rollout {
  public:
    explicit Rollout(const DetectedTool& tool)
        : out_(tool, "codex-rollout"), events_(std::in_place, tool, "codex-rollout") {}

    void record(const json::Value& r) {
        const std::string_view type = text_at(r, "type");
        const json::Value* payload = at(r, "payload");
        if (payload == nullptr || !payload->is_object()) return;
        std::string time;
        if (const json::Value* t = at(r, "timestamp")) time = time_text(*t);
        if (type == "session_meta") {
            // A resumed session repeats the meta of the one it continues.
            if (!out_.has_session_id()) {
                for (ConversationBuilder* b : builders()) {
                    b->session_id(text_at(payload, "id"));
                    b->workspace(text_at(payload, "cwd"));
                    const std::string_view version = text_at(payload, "cli_version");
                    if (!version.empty()) b->meta("cli_version", std::string(version));
                }
            }
        } else if (type == "turn_context") {
            const std::string_view model = text_at(payload, "model");
            if (!model.empty()) model_ = model;
        } else if (type == "response_item") {
            item(*payload, std::move(time));
        } else if (type == "event_msg") {
            event(*payload, std::move(time));
        } else if (type == "compacted") {
            for (ConversationBuilder* b : builders()) b->system(text_at(payload, "message"), time);
        }
    }

    std::optional<Conversation> finish(const Source& source) && {
        ConversationBuilder& out = events_ ? *events_ : out_;
        out.model(model_);
        return std::move(out).finish_file(source.path);
    }

  private:
    // While no response item has come, the event messages are kept apart,
    // in case the rollout has no response items at all.
    std::vector<ConversationBuilder*> builders() {
        std::vector<ConversationBuilder*> all{&out_};
        if (events_) all.push_back(&*events_);
        return all;
    }

    void item(const json::Value& p, std::string time) {
        const std::string_view kind = text_at(p, "type");
        events_.reset();
        if (kind == "message") {
            const std::string_view role = text_at(p, "role");
            if (role == "user") {
                user_text(out_, content_text(p), time);
            } else if (role == "assistant") {
                out_.assistant(content_text(p), std::move(time), model_);
            } else {
                out_.system(content_text(p), std::move(time));
            }
        } else if (kind == "reasoning") {
            // The summary is the readable part; the encrypted content is not.
            if (const json::Array* summary = array_at(p, "summary")) {
                for (const json::Value& part : *summary) out_.reasoning(text_at(part, "text"));
            }
            if (const json::Array* content = array_at(p, "content")) {
                for (const json::Value& part : *content) out_.reasoning(text_at(part, "text"));
            }
        } else if (kind == "function_call" || kind == "custom_tool_call") {
            const std::string_view name = text_at(p, "name");
            calls_.remember(text_at(p, "call_id"), name);
            const json::Value* input = at(p, kind == "function_call" ? "arguments" : "input");
            out_.tool(name, input != nullptr ? arguments_text(*input) : "", std::move(time));
        } else if (kind == "function_call_output" || kind == "custom_tool_call_output") {
            out_.tool(calls_.name_of(text_at(p, "call_id")), output_text(p), std::move(time));
        } else if (kind == "local_shell_call") {
            const json::Value* command = at(at(p, "action"), "command");
            calls_.remember(text_at(p, "call_id"), "shell");
            out_.tool("shell", command != nullptr ? text_of(*command) : "", std::move(time));
        } else if (kind == "web_search_call") {
            out_.tool("web_search", text_at(at(p, "action"), "query"), std::move(time));
        }
    }

    void event(const json::Value& p, std::string time) {
        const std::string_view kind = text_at(p, "type");
        if (kind == "user_message") {
            if (events_) user_text(*events_, text_at(p, "message"), time);
        } else if (kind == "agent_message") {
            if (events_) events_->assistant(text_at(p, "message"), time, model_);
        } else if (kind == "error") {
            for (ConversationBuilder* b : builders()) b->system(text_at(p, "message"), time);
        }
    }

    // Prompts, and the text Codex sends as user messages of its own: the
    // project's instructions, the environment, the editor's context.
    static void user_text(ConversationBuilder& out, std::string_view text,
                          const std::string& time) {
        if (starts_with_any(
                text, {"<environment_context>", "<user_instructions>", "# AGENTS.md instructions",
                       "<permissions instructions>", "<user_shell_command>", "<turn_aborted>"})) {
            out.system(text, time);
            return;
        }
        if (starts_with_any(text, {IDE_CONTEXT})) {
            const std::size_t request = text.find(IDE_REQUEST);
            if (request != std::string_view::npos) {
                out.system(text.substr(0, request), time);
                out.user(text.substr(request + IDE_REQUEST.size()), time);
                return;
            }
        }
        out.user(text, time);
    }

    ConversationBuilder out_;
    ToolCalls calls_;
    std::string model_;
    std::optional<ConversationBuilder> events_;
};

class CodexRolloutReader final : public FormatReader {
  public:
    std::string_view format() const override { return "codex-rollout"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        const bool rollout = probe.holds_records() && probe.any_record([](const auto& r) {
            const std::string_view type = r.text("type");
            return r.has("payload") && (type == "session_meta" || type == "response_item" ||
                                        type == "event_msg" || type == "turn_context");
        });
        return rollout ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"codex-cli", "OpenAI Codex CLI"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        Rollout rollout(tool);
        if (!read_json_lines(source.path, [&](json::Value& r) { rollout.record(r); })) return {};
        return listed(std::move(rollout).finish(source));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_codex_rollout_reader() {
    return std::make_unique<CodexRolloutReader>();
}

}  // namespace qv::discovery::formats
