// Cursor's agent transcripts, ~/.cursor/projects/<project>/agent-transcripts/
// (written by the editor's agent and by cursor-agent), in two flavours.
// - <id>.txt: blocks led by a "user:" or "assistant:" line. A prompt sits in
//   <user_query> tags; an answer holds "[Thinking] …" (the reasoning, then on
//   the line after it the visible text), "[Tool call] Name" with its
//   arguments up to the next mark ("  key: value", values running on over
//   lines of their own), and "[Tool result] Name" (its output, often left
//   out). No times and no ids.
// - <id>/<id>.jsonl: one message per line, {"role", "message": {"content":
//   [text, tool_use, tool_result blocks]}}.
#include <vector>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"
#include "discovery/formats/text_lines.h"

namespace qv::discovery::formats {

namespace {

// The markers are matched only at the very start of an untrimmed line, so an indented "[Thinking]"
// stays ordinary text.
constexpr std::string_view THINKING = "[Thinking]";
constexpr std::string_view TOOL_CALL = "[Tool call]";
constexpr std::string_view TOOL_RESULT = "[Tool result]";

// The returned views point into `text`, which must outlive the vector.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for_each_line(text, [&lines](std::string_view line) { lines.push_back(line); });
    return lines;
}

// Joins lines[from, to) with '\n' and adds no trailing newline. from >= to gives an empty string.
// For example, from=1, to=3 over {"a","b","c"} gives "b\nc".
std::string join(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

// Whether a line continues a list, a table, a quote or code rather than
// starting a paragraph of prose.
bool is_structured(std::string_view line) {
    // A blank line counts as structured, so it never forms either side of a sentence boundary.
    if (line.empty()) return true;
    const char c = line.front();
    if (c == ' ' || c == '\t' || c == '-' || c == '*' || c == '+' || c == '|' || c == '>' ||
        c == '`' || c == '#') {
        // A leading "**" is bold prose, not a list bullet. So "**Note**" is not structured, while
        // "* item" and "- item" are.
        return !(line.substr(0, 2) == "**");
    }
    if (c >= '0' && c <= '9') {
        // This catches numbered items such as "12. step" or "3) step". A line made only of digits
        // finds no dot and falls through to the box-drawing test, which fails.
        const std::size_t dot = line.find_first_not_of("0123456789");
        if (dot != std::string_view::npos && (line[dot] == '.' || line[dot] == ')')) return true;
    }
    // Box drawing (a tree or a diagram) starts with the byte 0xE2.
    return static_cast<unsigned char>(c) == 0xE2;
}

bool ends_sentence(std::string_view line) {
    line = text::trim_end(line);
    if (line.empty()) return false;
    const char c = line.back();
    // Trailing whitespace is ignored, and ':' and ')' also count as ending a sentence.
    return c == '.' || c == '!' || c == '?' || c == ':' || c == ')';
}

bool starts_sentence(std::string_view line) {
    if (line.empty()) return false;
    const char c = line.front();
    // Only an ASCII capital or "**" starts a sentence. Lowercase or non-ASCII first bytes do not.
    return (c >= 'A' && c <= 'Z') || line.substr(0, 2) == "**";
}

// A "[Thinking]" part holds the reasoning and then, on the line right
// after its last sentence, the text the window showed. The text starts at
// the last line that begins a sentence right after a line that ends one.
std::pair<std::string, std::string> split_thinking(const std::vector<std::string_view>& lines) {
    // With no boundary, answer stays at the end, so every line is reasoning and the answer is
    // empty. The loop keeps overwriting, so the last boundary wins. For example, {"Check the
    // file.", "It exists.", "Done: it is there."} matches at i=0 and i=1, giving answer=2. The
    // reasoning is then "Check the file.\nIt exists." and the answer is "Done: it is there.".
    std::size_t answer = lines.size();
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (ends_sentence(lines[i]) && !is_structured(lines[i]) && starts_sentence(lines[i + 1]) &&
            !is_structured(lines[i + 1])) {
            answer = i + 1;
        }
    }
    return {join(lines, 0, answer), join(lines, answer, lines.size())};
}

class TextTranscript {
  public:
    // Holds the builder by reference, so the builder must outlive this object.
    explicit TextTranscript(ConversationBuilder& out) : out_(out) {}

    // Cuts the text into role blocks at lines reading exactly "user:" or "assistant:". Each block
    // runs from the line after its mark up to the next mark. Lines before the first mark belong to
    // no role and are dropped. close ends the previous block at each mark and once more at the end
    // for the last block.
    void read(std::string_view text) {
        const std::vector<std::string_view> lines = lines_of(text);
        std::size_t start = 0;
        enum class Who { none, user, assistant } who = Who::none;
        auto close = [&](std::size_t end) {
            if (who == Who::user) user(join(lines, start, end));
            if (who == Who::assistant) assistant(lines, start, end);
        };
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Trimming the end lets "user:" followed by a carriage return or trailing spaces still
            // count as a mark.
            const std::string_view line = text::trim_end(lines[i]);
            if (line == "user:" || line == "assistant:") {
                close(i);
                who = line == "user:" ? Who::user : Who::assistant;
                start = i + 1;
            }
        }
        close(lines.size());
    }

  private:
    // When both tags are present in order, the text between them is the prompt, and everything
    // outside them becomes one system entry. Otherwise the whole block is the prompt. 12 and 13
    // are the lengths of the opening and closing tags. For example, in
    // "<user_query>hi</user_query>", open=0 and close=14, so substr(12, 2) is "hi" and the rest is
    // empty.
    void user(std::string_view block) {
        const std::size_t open = block.find("<user_query>");
        const std::size_t close = block.find("</user_query>");
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            out_.user(block);
            return;
        }
        out_.user(block.substr(open + 12, close - open - 12));
        // Files and reminders the editor put beside the query.
        std::string rest(block.substr(0, open));
        rest += block.substr(close + 13);
        out_.system(rest);
    }

    // Text before the first marker becomes one assistant message, which may be empty. After that,
    // every iteration starts on a marker line, because gather always stops at a marker or at the
    // block end.
    void assistant(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
        std::size_t i = from;
        std::vector<std::string_view> part;
        // Moves the shared index past the lines up to the next marker and collects them into
        // `part`. Any other line is swallowed into the current part.
        auto gather = [&](std::size_t& at) {
            part.clear();
            while (at < to && !is_marker(lines[at])) part.push_back(lines[at++]);
        };
        gather(i);
        out_.assistant(join(part, 0, part.size()));
        while (i < to) {
            const std::string_view line = lines[i++];
            if (line.starts_with(THINKING)) {
                // Text on the "[Thinking]" line itself becomes the first line of the thought.
                std::vector<std::string_view> thought{text::trim(line.substr(THINKING.size()))};
                gather(i);
                thought.insert(thought.end(), part.begin(), part.end());
                auto [reasoning, answer] = split_thinking(thought);
                out_.reasoning(reasoning);
                out_.assistant(answer);
            } else if (line.starts_with(TOOL_CALL)) {
                const std::string_view name = text::trim(line.substr(TOOL_CALL.size()));
                gather(i);
                // "  key: value" lines, a value running on over lines of its own.
                std::string arguments;
                for (const std::string_view arg : part) {
                    if (!arguments.empty()) arguments += '\n';
                    // Only a two-space indent is stripped, so deeper indentation of a value
                    // running over several lines is kept.
                    arguments += arg.starts_with("  ") ? arg.substr(2) : arg;
                }
                // A call with no argument lines is logged with its own name as input.
                out_.tool(name, !text::is_blank(arguments) ? arguments : std::string(name));
            } else if (line.starts_with(TOOL_RESULT)) {
                const std::string_view name = text::trim(line.substr(TOOL_RESULT.size()));
                gather(i);
                out_.tool(name, join(part, 0, part.size()));
            }
        }
    }

    static bool is_marker(std::string_view line) {
        return line.starts_with(THINKING) || line.starts_with(TOOL_CALL) ||
               line.starts_with(TOOL_RESULT);
    }

    ConversationBuilder& out_;
};

// The role is taken from the top level, else from "message". Content is taken from "message"
// first, else from the top level. Any role other than assistant goes through the prompt rules:
// text inside user_query tags is the user's, other text starting with '<' is system, and the rest
// is user. `calls` is shared by all lines of the file, so a result on a later line finds its
// call's name.
void read_jsonl_record(const json::Value& r, ConversationBuilder& out, ToolCalls& calls) {
    std::string_view role = text_at(r, "role");
    const json::Value* message = at(r, "message");
    if (role.empty()) role = text_at(message, "role");
    const json::Value* content = at(message, "content");
    if (content == nullptr) content = at(r, "content");
    if (content == nullptr) return;
    const bool answer = role == "assistant";
    auto text = [&](std::string_view t) {
        if (answer) {
            out.assistant(t);
            return;
        }
        const std::string_view query = between(t, "<user_query>", "</user_query>");
        if (!text::is_blank(query)) {
            out.user(query);
        } else if (starts_with_any(t, {"<"})) {
            out.system(t);
        } else {
            out.user(t);
        }
    };
    if (content->is_text()) {
        text(content->as_text());
        return;
    }
    if (!content->is_array()) return;
    // Block types other than those below are ignored.
    for (const json::Value& block : content->as_array()) {
        const std::string_view kind = text_at(block, "type");
        if (kind == "text") {
            text(text_at(block, "text"));
        } else if (kind == "thinking" || kind == "reasoning") {
            // The reasoning comes from "thinking", falling back to "text" when that is empty.
            std::string_view thought = text_at(block, "thinking");
            if (thought.empty()) thought = text_at(block, "text");
            out.reasoning(thought);
        } else if (kind == "tool_use" || kind == "tool_call") {
            const std::string_view name = text_at(block, "name");
            calls.remember(text_at(block, "id"), name);
            const json::Value* input = at(block, "input");
            out.tool(name, input != nullptr ? input_text(*input) : std::string(name));
        } else if (kind == "tool_result") {
            out.tool(calls.name_of(text_at(block, "tool_use_id")), tool_result_text(block));
        }
    }
}

// The project folder name above agent-transcripts.
std::string project_of(const std::filesystem::path& file) {
    // Looks at the file's folder and at most two folders above it for one named agent-transcripts,
    // and returns its parent's name. For example, for p/agent-transcripts/abc/abc.jsonl the match
    // is one level up, so the result is "p". Anything deeper gives an empty name, and then no
    // project is recorded.
    std::filesystem::path folder = file.parent_path();
    for (int up = 0; up < 3 && !folder.empty(); ++up) {
        if (fs::path_text(folder.filename()) == "agent-transcripts")
            return fs::path_text(folder.parent_path().filename());
        folder = folder.parent_path();
    }
    return {};
}

class CursorTranscriptReader final : public FormatReader {
  public:
    std::string_view format() const override { return "cursor-agent-transcript"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() == ShapeProbe::Layout::text) {
            // A text file needs both a leading role line and one of the marks within the probed
            // head. Either one alone is rejected.
            const bool blocks = probe.starts_with("user:\n") || probe.starts_with("user:\r\n") ||
                                probe.starts_with("assistant:\n");
            const std::string_view head = probe.head();
            const bool marks = head.find("<user_query>") != std::string_view::npos ||
                               head.find(TOOL_CALL) != std::string_view::npos ||
                               head.find(THINKING) != std::string_view::npos;
            if (blocks && marks) return probe.path();
            return std::nullopt;
        }
        // JSON lines qualify only inside agent-transcripts and only when some record has "role"
        // plus "message" or "content".
        const bool messages = probe.holds_records() && probe.in_folder("agent-transcripts") &&
                              probe.any_record([](const auto& r) {
                                  return r.has("role") && (r.has("message") || r.has("content"));
                              });
        return messages ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"cursor", "Cursor"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        ConversationBuilder out(tool, format());
        // The file stem serves both as the session id and as the id passed to finish. The file's
        // modification time is passed too, since text transcripts carry no times of their own.
        const std::string id = stem_text(source.path);
        out.session_id(id);
        const std::string project = project_of(source.path);
        if (!project.empty()) out.meta("project", project);
        // Every suffix other than .txt is read as JSON lines.
        if (folded_suffix(source.path) == ".txt") {
            const std::optional<std::string> text = detail::read_text(source.path);
            if (!text) return {};
            TextTranscript(out).read(*text);
        } else {
            ToolCalls calls;
            if (!read_json_lines(source.path,
                                 [&](json::Value& r) { read_jsonl_record(r, out, calls); })) {
                return {};
            }
        }
        return listed(std::move(out).finish(source.path, id, mtime_of(source.path)));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_cursor_transcript_reader() {
    return std::make_unique<CursorTranscriptReader>();
}

}  // namespace qv::discovery::formats
