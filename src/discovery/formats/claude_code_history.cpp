// Claude Code's prompt history, ~/.claude/history.jsonl: one line per prompt
// typed, {"display", "pastedContents", "timestamp" (ms), "project",
// "sessionId"}; older lines have no session id.
#include "discovery/formats/json_input.h"
#include "discovery/formats/prompt_log.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// "display" shows a long paste as "[Pasted text #N +K lines]"; the text
// itself is kept under pastedContents.N.content.
std::string with_pastes(std::string_view display, const json::Value* pasted) {
    // Each paste with non-empty content replaces the span from "[Pasted text #N" to the next ']':
    // "see [Pasted text #1 +3 lines]" with pastedContents {"1": {"content": "a"}} gives "see a".
    // Only the first match of each marker is replaced.
    std::string out(display);
    if (pasted == nullptr || !pasted->is_object()) return out;
    const json::Object& pastes = pasted->as_object();
    for (std::size_t i = 0; i < pastes.size(); ++i) {
        const std::string_view content = text_at(pastes.value_at(i), "content");
        if (content.empty()) continue;
        const std::string marker = "[Pasted text #" + pastes.key_at(i);
        const std::size_t at = out.find(marker);
        // A missing marker or one with no closing bracket leaves the text unchanged.
        if (at == std::string::npos) continue;
        const std::size_t end = out.find(']', at);
        if (end == std::string::npos) continue;
        out.replace(at, end + 1 - at, content);
    }
    return out;
}

class ClaudeCodeHistoryReader final : public FormatReader {
  public:
    std::string_view format() const override { return "claude-code-history"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // A file is claimed when any record has display and timestamp together with project or
        // sessionId.
        const bool prompts = probe.holds_records() && probe.any_record([](const auto& r) {
            return r.has("display") && r.has("timestamp") &&
                   (r.has("project") || r.has("sessionId"));
        });
        return prompts ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"claude-code", "Claude Code"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        PromptLog log(tool, format());
        const bool read = read_json_lines(source.path, [&](json::Value& r) {
            const std::string text = with_pastes(text_at(r, "display"), at(r, "pastedContents"));
            const json::Value* time = at(r, "timestamp");
            // Older lines have no sessionId, so an empty id is passed; a missing timestamp gives
            // an empty time.
            log.prompt(text_at(r, "sessionId"), text_at(r, "project"), text,
                       time != nullptr ? time_text(*time) : std::string());
        });
        // A file that cannot be read yields no conversations.
        if (!read) return {};
        return std::move(log).finish(source.path);
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_claude_code_history_reader() {
    return std::make_unique<ClaudeCodeHistoryReader>();
}

}  // namespace qv::discovery::formats
