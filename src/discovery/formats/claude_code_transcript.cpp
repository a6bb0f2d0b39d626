// Claude Code project transcripts: ~/.claude/projects/<folder>/<session>.jsonl,
// one event per line with "type", "uuid", "sessionId", "cwd", "timestamp" and
// the API message under "message". An answer is split over several lines,
// one per content block (thinking, text, tool_use); tool results come back
// as "user" lines; slash commands, their output and injected reminders are
// "user" lines wrapped in tags. Versions 1.x and 2.x differ in the lines
// around the messages ("summary", "attachment", "permission-mode", ...).
#include <unordered_set>

#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

bool is_true(const json::Value* value) {
    return value != nullptr && value->is_bool() && value->as_bool();
}

class Transcript {
  public:
    explicit Transcript(const DetectedTool& tool) : out_(tool, "claude-code-transcript") {}

    void record(const json::Value& r) {
        const std::string_view type = text_at(r, "type");
        if (type == "summary") {
            const std::string_view summary = text_at(r, "summary");
            if (!text::is_blank(summary)) summary_ = summary;
            return;
        }
        if (type == "custom-title") {
            std::string_view title = text_at(r, "customTitle");
            if (title.empty()) title = text_at(r, "title");
            if (!text::is_blank(title)) custom_title_ = title;
            return;
        }
        if (type != "user" && type != "assistant" && type != "system") return;
        // A line logged again (a resumed session copies earlier ones) is
        // the same message.
        const std::string_view uuid = text_at(r, "uuid");
        if (!uuid.empty() && !seen_.insert(std::string(uuid)).second) return;
        // A sub-agent's turns run inside a tool call and are no part of the
        // conversation the window shows.
        if (is_true(at(r, "isSidechain"))) return;
        if (!out_.has_session_id()) out_.session_id(text_at(r, "sessionId"));
        if (!workspace_set_) {
            const std::string_view cwd = text_at(r, "cwd");
            if (!cwd.empty()) {
                out_.workspace(cwd);
                workspace_set_ = true;
            }
        }
        std::string time;
        if (const json::Value* t = at(r, "timestamp")) time = time_text(*t);
        if (type == "system") {
            out_.system(text_at(r, "content"), std::move(time));
        } else if (type == "user") {
            user(r, std::move(time), uuid);
        } else {
            assistant(r, time);
        }
    }

    std::optional<Conversation> finish(const Source& source) && {
        if (!custom_title_.empty()) {
            out_.title(custom_title_);
        } else if (!summary_.empty()) {
            out_.title(summary_);
        }
        return std::move(out_).finish_file(source.path);
    }

  private:
    void user(const json::Value& r, std::string time, std::string_view uuid) {
        const json::Value* message = at(r, "message");
        const json::Value* content = at(message, "content");
        if (content == nullptr) return;
        // Meta lines are text Claude Code wrote itself (an expanded command,
        // a caveat); a compaction summary stands in for earlier turns.
        const bool injected = is_true(at(r, "isMeta")) || is_true(at(r, "isCompactSummary"));
        if (content->is_text()) {
            if (ChatMessage* m = user_text(content->as_text(), time, injected)) m->id = uuid;
            return;
        }
        if (!content->is_array()) return;
        for (const json::Value& block : content->as_array()) {
            const std::string_view kind = text_at(block, "type");
            if (kind == "text") {
                if (ChatMessage* m = user_text(text_at(block, "text"), time, injected))
                    m->id = uuid;
            } else if (kind == "tool_result" || kind.ends_with("_tool_result")) {
                const std::string_view call = text_at(block, "tool_use_id");
                if (ChatMessage* m = out_.tool(calls_.name_of(call), tool_result_text(block), time))
                    m->id = call;
            }
        }
    }

    ChatMessage* user_text(std::string_view text, const std::string& time, bool injected) {
        if (injected) return out_.system(text, time);
        if (text.find("<command-name>") != std::string_view::npos) {
            // A slash command: the window shows what was typed.
            const std::string_view name =
                text::trim(between(text, "<command-name>", "</command-name>"));
            const std::string_view args =
                text::trim(between(text, "<command-args>", "</command-args>"));
            last_command_ = name;
            std::string typed(name);
            if (!args.empty()) {
                typed += ' ';
                typed += args;
            }
            return out_.user(typed, time);
        }
        if (starts_with_any(text, {"<local-command-stdout>", "<local-command-stderr>"})) {
            std::string output(between(text, "<local-command-stdout>", "</local-command-stdout>"));
            output += between(text, "<local-command-stderr>", "</local-command-stderr>");
            return out_.tool(last_command_.empty() ? std::string_view("command") : last_command_,
                             output, time);
        }
        if (starts_with_any(text, {"<bash-input>"})) {
            std::string typed = "! ";
            typed += text::trim(between(text, "<bash-input>", "</bash-input>"));
            return out_.user(typed, time);
        }
        if (starts_with_any(text, {"<bash-stdout>", "<bash-stderr>"})) {
            std::string output(between(text, "<bash-stdout>", "</bash-stdout>"));
            const std::string_view error =
                text::trim(between(text, "<bash-stderr>", "</bash-stderr>"));
            if (!error.empty()) {
                output += '\n';
                output += error;
            }
            return out_.tool("Bash", output, time);
        }
        if (starts_with_any(text, {"<local-command-caveat>", "<system-reminder>", "Caveat:",
                                   "[Request interrupted", "<user-prompt-submit-hook>"})) {
            return out_.system(text, time);
        }
        return out_.user(text, time);
    }

    void assistant(const json::Value& r, const std::string& time) {
        const json::Value* message = at(r, "message");
        const json::Value* content = at(message, "content");
        if (content == nullptr) return;
        std::string_view model = text_at(message, "model");
        if (model == "<synthetic>") model = {};
        const std::string_view id = text_at(message, "id");
        if (is_true(at(r, "isApiErrorMessage"))) {
            out_.system(text_of(*content), time);
            return;
        }
        if (content->is_text()) {
            if (ChatMessage* m = out_.assistant(content->as_text(), time, model)) m->id = id;
            return;
        }
        if (!content->is_array()) return;
        for (const json::Value& block : content->as_array()) {
            const std::string_view kind = text_at(block, "type");
            if (kind == "text") {
                if (ChatMessage* m = out_.assistant(text_at(block, "text"), time, model))
                    m->id = id;
            } else if (kind == "thinking") {
                // The signature that comes with it is of no use to a reader.
                out_.reasoning(text_at(block, "thinking"));
            } else if (kind == "tool_use" || kind == "server_tool_use") {
                const std::string_view call = text_at(block, "id");
                const std::string_view name = text_at(block, "name");
                calls_.remember(call, name);
                const json::Value* input = at(block, "input");
                if (ChatMessage* m =
                        out_.tool(name, input != nullptr ? input_text(*input) : "", time))
                    m->id = call;
            } else if (kind.ends_with("_tool_result")) {
                const std::string_view call = text_at(block, "tool_use_id");
                out_.tool(calls_.name_of(call), tool_result_text(block), time);
            }
        }
    }

    ConversationBuilder out_;
    ToolCalls calls_;
    std::unordered_set<std::string> seen_;
    std::string summary_;
    std::string custom_title_;
    std::string last_command_;
    bool workspace_set_ = false;
};

bool is_transcript_record(const ShapeProbe::Record& r) {
    const std::string_view type = r.text("type");
    if (type == "summary" && r.has("leafUuid")) return true;
    return r.has("sessionId") && r.has("parentUuid") && !type.empty();
}

class ClaudeCodeTranscriptReader final : public FormatReader {
  public:
    std::string_view format() const override { return "claude-code-transcript"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        if (!probe.holds_records() || !probe.any_record(is_transcript_record)) return std::nullopt;
        return probe.path();
    }

    ToolRef tool(const std::filesystem::path& path) const override {
        // Qwen Code writes the same records below ~/.qwen.
        for (const auto& part : path) {
            if (part == ".qwen") return {"qwen-code", "Qwen Code"};
        }
        return {"claude-code", "Claude Code"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        Transcript transcript(tool);
        if (!read_json_lines(source.path, [&](json::Value& r) { transcript.record(r); })) return {};
        return listed(std::move(transcript).finish(source));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_claude_code_transcript_reader() {
    return std::make_unique<ClaudeCodeTranscriptReader>();
}

}  // namespace qv::discovery::formats
