// The prompt history of opencode's and Kilo's terminal interface,
// ~/.local/state/opencode/prompt-history.jsonl (kilo/ for Kilo): one line per
// prompt, {"input", "parts", "mode"}, without times or sessions, so the file
// is one conversation.
#include "discovery/formats/json_input.h"
#include "discovery/formats/prompt_log.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

class PromptHistoryReader final : public FormatReader {
  public:
    std::string_view format() const override { return "opencode-prompt-history"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        const bool prompts = probe.holds_records() && probe.any_record([](const auto& r) {
            return r.has("input") && r.has("parts") && r.has("mode");
        });
        return prompts ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path& path) const override {
        for (const auto& part : path) {
            if (part == "kilo") return {"kilo-cli", "Kilo CLI"};
        }
        return {"opencode", "opencode"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        PromptLog log(tool, format());
        const bool read = read_json_lines(
            source.path, [&](json::Value& r) { log.prompt({}, {}, text_at(r, "input"), {}); });
        if (!read) return {};
        return std::move(log).finish(source.path);
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_prompt_history_reader() {
    return std::make_unique<PromptHistoryReader>();
}

}  // namespace qv::discovery::formats
