// Codex's prompt history, ~/.codex/history.jsonl: one line per prompt typed,
// {"session_id", "ts" (seconds), "text"}.
#include "discovery/formats/json_input.h"
#include "discovery/formats/prompt_log.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// Each history line becomes one PromptLog prompt keyed by its session_id, with an empty second
// argument, the prompt text and its time.
class CodexHistoryReader final : public FormatReader {
  public:
    std::string_view format() const override { return "codex-history"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // A record counts only if it has all three history keys and at most four members, so
        // larger objects that merely share these names are left to other readers.
        const bool prompts = probe.holds_records() && probe.any_record([](const auto& r) {
            return r.has("session_id") && r.has("ts") && r.has("text") && r.members.size() <= 4;
        });
        return prompts ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"codex-cli", "OpenAI Codex CLI"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        PromptLog log(tool, format());
        const bool read = read_json_lines(source.path, [&](json::Value& r) {
            const json::Value* time = at(r, "ts");
            // A line without "ts" gives an empty time rather than a guessed one.
            log.prompt(text_at(r, "session_id"), {}, text_at(r, "text"),
                       time != nullptr ? time_text(*time) : std::string());
        });
        // When read_json_lines reports failure, nothing is returned, and any prompts already
        // handed to the log are discarded.
        if (!read) return {};
        return std::move(log).finish(source.path);
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_codex_history_reader() {
    return std::make_unique<CodexHistoryReader>();
}

}  // namespace qv::discovery::formats
