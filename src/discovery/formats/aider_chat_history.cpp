// Aider's chat transcript, <repository>/.aider.chat.history.md, appended to
// by every run: "# aider chat started at YYYY-MM-DD HH:MM:SS" starts a run;
// "#### " lines are what the user typed (one prompt over consecutive
// lines); "> " lines are the tool's own notices (the command line, the
// model, costs, confirmations, command output); everything else is the
// model's answer, with its reasoning in <thinking-content-…> tags. One
// conversation per run; no message has a time of its own.
#include <vector>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"
#include "discovery/formats/text_lines.h"

namespace qv::discovery::formats {

namespace {

constexpr std::string_view RUN_START = "# aider chat started at ";
constexpr std::string_view PROMPT = "####";

// "2026-04-22 22:40:12" as "2026-04-22T22:40:12" (a local time, as written).
std::string local_time(std::string_view written) {
    std::string time(text::trim(written));
    if (time.size() > 10 && time[10] == ' ') time[10] = 'T';
    return time;
}

class Run {
  public:
    Run(const DetectedTool& tool, std::string started, std::string_view workspace)
        : out_(tool, "aider-chat-history"), started_(std::move(started)) {
        out_.started_at(started_);
        out_.updated_at(started_);
        out_.key(started_);
        out_.workspace(workspace);
    }

    void line(std::string_view line) {
        if (line.substr(0, PROMPT.size()) == PROMPT &&
            (line.size() == PROMPT.size() || line[PROMPT.size()] == ' ')) {
            if (kind_ != Kind::prompt) flush();
            kind_ = Kind::prompt;
            append(line.substr(std::min(line.size(), PROMPT.size() + 1)));
        } else if (!line.empty() && line.front() == '>') {
            if (kind_ != Kind::notice) flush();
            kind_ = Kind::notice;
            line.remove_prefix(line.size() > 1 && line[1] == ' ' ? 2 : 1);
            append(line);
            const std::string_view trimmed = text::trim(line);
            for (const std::string_view label : {"Model: ", "Main model: "}) {
                if (trimmed.substr(0, label.size()) != label) continue;
                std::string_view model = trimmed.substr(label.size());
                model = model.substr(0, model.find(" with "));
                model_ = model;
            }
        } else {
            if (kind_ != Kind::answer) {
                // A blank line ends a prompt or a notice without starting an
                // answer.
                if (text::is_blank(line)) {
                    flush();
                    return;
                }
                flush();
            }
            kind_ = Kind::answer;
            append(line);
        }
    }

    std::optional<Conversation> finish(const std::filesystem::path& path,
                                       std::optional<std::string> updated) && {
        flush();
        if (!has_chat_) return std::nullopt;
        if (updated) out_.updated_at(std::move(*updated));
        out_.model(model_);
        return std::move(out_).finish(path, "aider " + started_, std::nullopt);
    }

  private:
    enum class Kind { none, prompt, notice, answer };

    void append(std::string_view piece) {
        // Markdown line breaks: the two blanks at the end are no text.
        piece = text::trim_end(piece);
        if (!block_.empty()) block_ += '\n';
        block_ += piece;
    }

    void flush() {
        const Kind kind = kind_;
        kind_ = Kind::none;
        std::string block = std::move(block_);
        block_.clear();
        if (text::is_blank(block)) return;
        if (kind == Kind::prompt) {
            // Aider logs the answer to one of its questions as input too.
            if (block.find("(Y)es/(N)o") != std::string::npos) {
                out_.system(block);
                return;
            }
            out_.user(block);
            last_prompt_ = text::trim(block);
            has_chat_ = true;
        } else if (kind == Kind::notice) {
            // After a command ("/run make", "/add x.py") the notices are
            // what the command did.
            if (!last_prompt_.empty() && last_prompt_.front() == '/') {
                const std::string_view command =
                    std::string_view(last_prompt_).substr(1, last_prompt_.find(' ') - 1);
                out_.tool(command, block);
            } else {
                out_.system(block);
            }
        } else if (kind == Kind::answer) {
            answer(block);
            last_prompt_.clear();
        }
    }

    void answer(std::string_view text) {
        std::string kept;
        while (true) {
            const std::size_t open = text.find("<thinking-content-");
            if (open == std::string_view::npos) break;
            const std::size_t open_end = text.find('>', open);
            if (open_end == std::string_view::npos) break;
            const std::string tag(text.substr(open + 1, open_end - open - 1));
            const std::string close = "</" + tag + ">";
            const std::size_t end = text.find(close, open_end);
            if (end == std::string_view::npos) break;
            kept += text.substr(0, open);
            out_.reasoning(text.substr(open_end + 1, end - open_end - 1));
            text.remove_prefix(end + close.size());
        }
        kept += text;
        if (out_.assistant(kept, {}, model_) != nullptr) has_chat_ = true;
    }

    ConversationBuilder out_;
    std::string started_;
    std::string model_;
    std::string block_;
    std::string last_prompt_;
    Kind kind_ = Kind::none;
    bool has_chat_ = false;
};

class AiderChatHistoryReader final : public FormatReader {
  public:
    std::string_view format() const override { return "aider-chat-history"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() != ShapeProbe::Layout::text || !probe.starts_with(RUN_START))
            return std::nullopt;
        return probe.path();
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"aider", "Aider"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const std::optional<std::string> text = detail::read_text(source.path);
        if (!text) return {};
        // The transcript lives in the repository Aider ran in.
        const std::string workspace = fs::path_text(source.path.parent_path());
        std::vector<Run> runs;
        for_each_line(*text, [&](std::string_view line) {
            if (line.substr(0, RUN_START.size()) == RUN_START) {
                runs.emplace_back(tool, local_time(line.substr(RUN_START.size())), workspace);
            } else if (!runs.empty()) {
                runs.back().line(line);
            }
        });
        std::vector<Conversation> out;
        // The last run wrote the file last; the others keep their start.
        const std::optional<std::int64_t> mtime = mtime_of(source.path);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::optional<std::string> updated;
            if (i + 1 == runs.size() && mtime) updated = time_of_mtime(*mtime);
            if (auto c = std::move(runs[i]).finish(source.path, std::move(updated)))
                out.push_back(std::move(*c));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_aider_chat_history_reader() {
    return std::make_unique<AiderChatHistoryReader>();
}

}  // namespace qv::discovery::formats
