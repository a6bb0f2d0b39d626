// Aider's input history, <repository>/.aider.input.history: every prompt
// typed, as "# YYYY-MM-DD HH:MM:SS.ffffff" followed by its lines, each with
// a "+" in front. No answers and no runs: the file is one conversation.
#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"
#include "discovery/formats/text_lines.h"

namespace qv::discovery::formats {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// "# 2026-04-22 22:40:15.677705": the time, else none.
std::optional<std::string> stamp(std::string_view line) {
    // A stamp line needs the "# " lead plus at least 19 characters of date and time (2 + 19 = 21),
    // so shorter lines are never taken as stamps.
    if (line.size() < 21 || line.substr(0, 2) != "# ") return std::nullopt;
    const std::string_view time = text::trim(line.substr(2));
    // Only the first digit and the separator positions are checked: in "2026-04-22
    // 22:40:15.677705" the dashes sit at 4 and 7, the space at 10 and the colons at 13 and 16.
    if (time.size() < 19 || !is_digit(time[0]) || time[4] != '-' || time[7] != '-' ||
        time[10] != ' ' || time[13] != ':' || time[16] != ':') {
        return std::nullopt;
    }
    std::string iso(time);
    // Swapping the space for 'T' gives the ISO form "2026-04-22T22:40:15.677705"; the fraction is
    // kept as written.
    iso[10] = 'T';
    return iso;
}

class AiderInputHistoryReader final : public FormatReader {
  public:
    std::string_view format() const override { return "aider-input-history"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() != ShapeProbe::Layout::text) return std::nullopt;
        std::string_view head = probe.head();
        // Blank lines before the first stamp are skipped, so recognition still works when the file
        // opens with empty lines.
        while (!head.empty() && (head.front() == '\n' || head.front() == '\r'))
            head.remove_prefix(1);
        const std::size_t end = head.find('\n');
        // Without a newline in the probed head there is no second line to check for the "+" lead,
        // so the file is not claimed.
        if (end == std::string_view::npos) return std::nullopt;
        std::string_view first = head.substr(0, end);
        // The carriage return of a CRLF ending is dropped before the stamp test.
        if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
        // The line right after the stamp must begin with "+"; if nothing follows the newline,
        // substr yields an empty view and the test fails.
        if (!stamp(first) || head.substr(end + 1, 1) != "+") return std::nullopt;
        return probe.path();
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"aider", "Aider"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const std::optional<std::string> text = detail::read_text(source.path);
        if (!text) return {};
        ConversationBuilder out(tool, format());
        // The workspace is the folder that holds the history file.
        out.workspace(fs::path_text(source.path.parent_path()));
        std::string time;
        std::string prompt;
        // The lambda sends the gathered prompt with the time of the stamp that opened it, then
        // clears it; the first call, made at the first stamp, passes an empty prompt and time.
        auto flush = [&] {
            out.user(prompt, time);
            prompt.clear();
        };
        for_each_line(*text, [&](std::string_view line) {
            if (auto at = stamp(line)) {
                flush();
                time = std::move(*at);
            } else if (!line.empty() && line.front() == '+') {
                // The "+" is stripped and lines are joined by newlines: "+fix it" then "+in main"
                // give "fix it\nin main". Lines that are neither stamps nor "+" lines are ignored.
                if (!prompt.empty()) prompt += '\n';
                prompt += line.substr(1);
            }
        });
        // The last prompt has no stamp after it, so it is sent here.
        flush();
        return listed(std::move(out).finish_file(source.path));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_aider_input_history_reader() {
    return std::make_unique<AiderInputHistoryReader>();
}

}  // namespace qv::discovery::formats
