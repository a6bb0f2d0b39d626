// Aider's log of every exchange with the model, <repository>/.aider.llm.history
// (--llm-history-file): "TO LLM <time>" followed by the whole request, its
// messages separated by "-------" lines and every line led by its role
// (SYSTEM, USER, ASSISTANT); then "LLM RESPONSE <time>" and the answer's
// lines led by ASSISTANT. Each request repeats the system prompt, the
// repository map, the files and the earlier turns, so only its last user
// message is new: that is the prompt, less the reminder Aider appends to
// it (the end of the system prompt, repeated).
#include <vector>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"
#include "discovery/formats/text_lines.h"

namespace qv::discovery::formats {

namespace {

constexpr std::string_view REQUEST = "TO LLM ";
constexpr std::string_view RESPONSE = "LLM RESPONSE ";
constexpr std::string_view SEPARATOR = "-------";

struct Message {
    std::string role;
    std::vector<std::string_view> lines;
};

// The role that leads a line ("USER text"), and the line without it.
std::string_view split_role(std::string_view& line) {
    for (const std::string_view role : {"SYSTEM", "USER", "ASSISTANT"}) {
        if (line.substr(0, role.size()) != role) continue;
        if (line.size() == role.size()) {
            line = {};
            return role;
        }
        if (line[role.size()] == ' ') {
            line.remove_prefix(role.size() + 1);
            return role;
        }
    }
    return {};
}

std::string joined(const std::vector<std::string_view>& lines, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// The prompt without the reminder that repeats the end of the system prompt.
std::string prompt_text(const Message& prompt, const Message* system) {
    std::size_t keep = prompt.lines.size();
    if (system != nullptr) {
        std::size_t common = 0;
        const auto& a = prompt.lines;
        const auto& b = system->lines;
        while (common < a.size() && common < b.size() &&
               text::trim(a[a.size() - 1 - common]) == text::trim(b[b.size() - 1 - common])) {
            ++common;
        }
        // A few shared blank lines are no reminder.
        if (common >= 3 && common < a.size()) keep = a.size() - common;
    }
    return joined(prompt.lines, keep);
}

class Exchange {
  public:
    explicit Exchange(const DetectedTool& tool) : out_(tool, "aider-llm-history") {}

    void request(std::vector<Message> messages, const std::string& time) {
        const Message* system = nullptr;
        const Message* prompt = nullptr;
        for (const Message& m : messages) {
            if (m.role == "SYSTEM" && system == nullptr) system = &m;
            if (m.role == "USER") prompt = &m;
        }
        if (prompt == nullptr) return;
        const std::string text = prompt_text(*prompt, system);
        // A request sent again without an answer between is the same prompt.
        if (!answered_ && text == last_prompt_) return;
        last_prompt_ = text;
        answered_ = false;
        // Messages Aider writes itself after a failed edit or a command.
        if (starts_with_any(text, {"# 1 SEARCH/REPLACE block failed", "The LLM did not conform",
                                   "I ran this command:", "Fix any errors below",
                                   "I added these files to the chat:"})) {
            out_.system(text, time);
        } else {
            out_.user(text, time);
        }
    }

    void response(const std::vector<std::string_view>& lines, const std::string& time) {
        if (out_.assistant(joined(lines, lines.size()), time) != nullptr) answered_ = true;
    }

    std::optional<Conversation> finish(const std::filesystem::path& path) && {
        out_.workspace(fs::path_text(path.parent_path()));
        return std::move(out_).finish(path, stem_text(path), mtime_of(path));
    }

  private:
    ConversationBuilder out_;
    std::string last_prompt_;
    bool answered_ = false;
};

class AiderLlmHistoryReader final : public FormatReader {
  public:
    std::string_view format() const override { return "aider-llm-history"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() != ShapeProbe::Layout::text) return std::nullopt;
        if (!probe.starts_with(REQUEST) && !probe.starts_with(RESPONSE)) return std::nullopt;
        return probe.path();
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"aider", "Aider"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const std::optional<std::string> text = detail::read_text(source.path);
        if (!text) return {};
        Exchange exchange(tool);
        enum class Part { none, request, response } part = Part::none;
        std::string time;
        std::vector<Message> messages;
        std::vector<std::string_view> answer;
        auto close = [&] {
            if (part == Part::request) exchange.request(std::move(messages), time);
            if (part == Part::response) exchange.response(answer, time);
            messages.clear();
            answer.clear();
        };
        for_each_line(*text, [&](std::string_view line) {
            if (line.substr(0, REQUEST.size()) == REQUEST) {
                close();
                part = Part::request;
                time = std::string(text::trim(line.substr(REQUEST.size())));
            } else if (line.substr(0, RESPONSE.size()) == RESPONSE) {
                close();
                part = Part::response;
                time = std::string(text::trim(line.substr(RESPONSE.size())));
            } else if (part == Part::request) {
                if (line == SEPARATOR) {
                    messages.push_back({});
                    return;
                }
                const std::string_view role = split_role(line);
                if (messages.empty()) messages.push_back({});
                if (!role.empty() && messages.back().role.empty()) messages.back().role = role;
                messages.back().lines.push_back(line);
            } else if (part == Part::response) {
                split_role(line);
                answer.push_back(line);
            }
        });
        close();
        return listed(std::move(exchange).finish(source.path));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_aider_llm_history_reader() {
    return std::make_unique<AiderLlmHistoryReader>();
}

}  // namespace qv::discovery::formats
