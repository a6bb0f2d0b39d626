// Claude Code project transcripts: ~/.claude/projects/<folder>/<session>.jsonl,
// one event per line with "type", "uuid", "sessionId", "cwd", "timestamp" and
// the API message under "message". An answer is split over several lines,
// one per content block (thinking, text, tool_use); tool results come back
// as "user" lines; slash commands, their output and injected reminders are
// "user" lines wrapped in tags. Versions 1.x and 2.x differ in the lines
// around the messages ("summary", "attachment", "permission-mode", ...).
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/json/dom.h"
#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// The reader takes the few fields it needs straight from simdjson's parsed
// line: a transcript line carries far more than a message (usage, the
// tool's result twice, versions), and building all of it as values was
// most of the cost of reading one. Both kinds of node read alike; a built
// value serves the rare line that only the exact parser reads (an integer
// beyond 64 bits, a lone surrogate escape).
class ElementNode {
  public:
    ElementNode() = default;
    explicit ElementNode(simdjson::dom::element element) : element_(element), present_(true) {}

    explicit operator bool() const noexcept { return present_; }

    // A repeated key's later value, as the parser keeps it.
    ElementNode at(std::string_view key) const {
        simdjson::dom::object object;
        if (!present_ || element_.get_object().get(object) != simdjson::SUCCESS) return {};
        ElementNode found;
        for (const simdjson::dom::key_value_pair field : object) {
            if (field.key == key) found = ElementNode(field.value);
        }
        return found;
    }
    // The values of all `keys` in one pass over the object.
    template <std::size_t N>
    void collect(const std::array<std::string_view, N>& keys,
                 std::array<ElementNode, N>& values) const {
        simdjson::dom::object object;
        if (!present_ || element_.get_object().get(object) != simdjson::SUCCESS) return;
        for (const simdjson::dom::key_value_pair field : object) {
            for (std::size_t i = 0; i < N; ++i) {
                if (field.key == keys[i]) values[i] = ElementNode(field.value);
            }
        }
    }
    bool is_text() const noexcept { return present_ && element_.is_string(); }
    bool is_array() const noexcept { return present_ && element_.is_array(); }
    std::string_view text() const {
        std::string_view text;
        if (!present_ || element_.get_string().get(text) != simdjson::SUCCESS) return {};
        return text;
    }
    bool is_true() const {
        bool b = false;
        return present_ && element_.get_bool().get(b) == simdjson::SUCCESS && b;
    }
    template <class Use>
    void each(Use&& use) const {
        simdjson::dom::array items;
        if (!present_ || element_.get_array().get(items) != simdjson::SUCCESS) return;
        for (const simdjson::dom::element item : items) use(ElementNode(item));
    }
    json::Value value() const { return present_ ? json::value_of(element_) : json::Value(); }

  private:
    simdjson::dom::element element_;
    bool present_ = false;
};

class ValueNode {
  public:
    ValueNode() = default;
    explicit ValueNode(const json::Value* value) : value_(value) {}

    explicit operator bool() const noexcept { return value_ != nullptr; }

    ValueNode at(std::string_view key) const { return ValueNode(formats::at(value_, key)); }
    template <std::size_t N>
    void collect(const std::array<std::string_view, N>& keys,
                 std::array<ValueNode, N>& values) const {
        for (std::size_t i = 0; i < N; ++i) values[i] = at(keys[i]);
    }
    bool is_text() const noexcept { return value_ != nullptr && value_->is_text(); }
    bool is_array() const noexcept { return value_ != nullptr && value_->is_array(); }
    std::string_view text() const { return is_text() ? std::string_view(value_->as_text()) : ""; }
    bool is_true() const { return value_ != nullptr && value_->is_bool() && value_->as_bool(); }
    template <class Use>
    void each(Use&& use) const {
        if (!is_array()) return;
        for (const json::Value& item : value_->as_array()) use(ValueNode(&item));
    }
    json::Value value() const { return value_ != nullptr ? *value_ : json::Value(); }

  private:
    const json::Value* value_ = nullptr;
};

// The members of a line the reader looks at, found in one pass rather
// than one search of the line per member.
template <class Node>
class LineFields {
  public:
    explicit LineFields(const Node& line) : line_(line) { line.collect(KEYS, values_); }

    Node at(std::string_view key) const {
        for (std::size_t i = 0; i < KEYS.size(); ++i) {
            if (KEYS[i] == key) return values_[i];
        }
        return line_.at(key);
    }

  private:
    static constexpr std::array<std::string_view, 14> KEYS = {"type",
                                                              "summary",
                                                              "customTitle",
                                                              "title",
                                                              "uuid",
                                                              "isSidechain",
                                                              "sessionId",
                                                              "cwd",
                                                              "timestamp",
                                                              "content",
                                                              "message",
                                                              "isMeta",
                                                              "isCompactSummary",
                                                              "isApiErrorMessage"};
    Node line_;
    std::array<Node, KEYS.size()> values_;
};

// The message time of a line: a text as it lies in the line, anything else
// converted into `converted`.
template <class Node>
std::string_view node_time(const Node& node, std::string& converted) {
    if (!node) return {};
    if (node.is_text()) return node.text();
    converted = time_text(node.value());
    return converted;
}

template <class Node>
std::string node_input_text(const Node& node) {
    if (!node) return {};
    if (node.is_text()) return std::string(node.text());
    return input_text(node.value());
}

template <class Node>
std::string node_result_text(const Node& block) {
    const Node content = block.at("content");
    if (content.is_text()) return std::string(content.text());
    json::Value holder{json::Object{}};
    if (content) holder.as_object().append_unchecked("content", content.value());
    return tool_result_text(holder);
}

// The uuids of the lines read so far. A transcript has one per line, so
// they are kept in blocks rather than in an allocation each, and found in
// one open table rather than a node each.
class SeenIds {
  public:
    // False when `id` was seen before.
    bool insert(std::string_view id) {
        if ((count_ + 1) * 4 > slots_.size() * 3) grow();
        std::string_view& slot = find(id);
        if (slot.data() != nullptr) return false;
        slot = kept(id);
        ++count_;
        return true;
    }

  private:
    // The slot holding `id`, or the empty one where it would go.
    std::string_view& find(std::string_view id) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = std::hash<std::string_view>{}(id) & mask;
        while (slots_[at].data() != nullptr && slots_[at] != id) at = (at + 1) & mask;
        return slots_[at];
    }

    void grow() {
        std::vector<std::string_view> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        for (const std::string_view id : old) {
            if (id.data() != nullptr) find(id) = id;
        }
    }

    std::string_view kept(std::string_view id) {
        if (capacity_ - used_ < id.size() || blocks_.empty()) {
            capacity_ = std::max(BLOCK, id.size());
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::copy(id.begin(), id.end(), at);
        used_ += id.size();
        return {at, id.size()};
    }

    static constexpr std::size_t BLOCK = std::size_t{16} << 10;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
    // Empty slots have no data.
    std::vector<std::string_view> slots_;
    std::size_t count_ = 0;
};

class Transcript {
  public:
    explicit Transcript(const DetectedTool& tool) : out_(tool, "claude-code-transcript") {}

    template <class Node>
    void record(const Node& line) {
        const LineFields<Node> r(line);
        const std::string_view type = r.at("type").text();
        if (type == "summary") {
            const std::string_view summary = r.at("summary").text();
            if (!text::is_blank(summary)) summary_ = summary;
            return;
        }
        if (type == "custom-title") {
            std::string_view title = r.at("customTitle").text();
            if (title.empty()) title = r.at("title").text();
            if (!text::is_blank(title)) custom_title_ = title;
            return;
        }
        if (type != "user" && type != "assistant" && type != "system") return;
        // A line logged again (a resumed session copies earlier ones) is
        // the same message.
        const std::string_view uuid = r.at("uuid").text();
        if (!uuid.empty() && !seen_.insert(uuid)) return;
        // A sub-agent's turns run inside a tool call and are no part of the
        // conversation the window shows.
        if (r.at("isSidechain").is_true()) return;
        if (!out_.has_session_id()) out_.session_id(r.at("sessionId").text());
        if (!workspace_set_) {
            const std::string_view cwd = r.at("cwd").text();
            if (!cwd.empty()) {
                out_.workspace(cwd);
                workspace_set_ = true;
            }
        }
        std::string converted;
        const std::string_view time = node_time(r.at("timestamp"), converted);
        if (type == "system") {
            out_.system(r.at("content").text(), time);
        } else if (type == "user") {
            user(r, time, uuid);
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
    template <class Node>
    void user(const LineFields<Node>& r, std::string_view time, std::string_view uuid) {
        const Node content = r.at("message").at("content");
        if (!content) return;
        // Meta lines are text Claude Code wrote itself (an expanded command,
        // a caveat); a compaction summary stands in for earlier turns.
        const bool injected = r.at("isMeta").is_true() || r.at("isCompactSummary").is_true();
        if (content.is_text()) {
            identify(user_text(content.text(), time, injected), uuid);
            return;
        }
        content.each([&](const Node& block) {
            const std::string_view kind = block.at("type").text();
            if (kind == "text") {
                identify(user_text(block.at("text").text(), time, injected), uuid);
            } else if (kind == "tool_result" || kind.ends_with("_tool_result")) {
                const std::string_view call = block.at("tool_use_id").text();
                identify(out_.tool(calls_.name_of(call), node_result_text(block), time), call);
            }
        });
    }

    // An answer split over several lines, or over the blocks of one, keeps
    // one id: its messages share one copy of it.
    void identify(ChatMessage* m, std::string_view id) {
        if (m == nullptr) return;
        if (last_id_ != id) last_id_ = id;
        m->id = last_id_;
    }

    ChatMessage* user_text(std::string_view text, std::string_view time, bool injected) {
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

    template <class Node>
    void assistant(const LineFields<Node>& r, std::string_view time) {
        const Node message = r.at("message");
        const Node content = message.at("content");
        if (!content) return;
        std::string_view model = message.at("model").text();
        if (model == "<synthetic>") model = {};
        const std::string_view id = message.at("id").text();
        if (r.at("isApiErrorMessage").is_true()) {
            out_.system(text_of(content.value()), time);
            return;
        }
        if (content.is_text()) {
            identify(out_.assistant(content.text(), time, model), id);
            return;
        }
        content.each([&](const Node& block) {
            const std::string_view kind = block.at("type").text();
            if (kind == "text") {
                identify(out_.assistant(block.at("text").text(), time, model), id);
            } else if (kind == "thinking") {
                // The signature that comes with it is of no use to a reader.
                out_.reasoning(block.at("thinking").text());
            } else if (kind == "tool_use" || kind == "server_tool_use") {
                const std::string_view call = block.at("id").text();
                const std::string_view name = block.at("name").text();
                calls_.remember(call, name);
                identify(out_.tool(name, node_input_text(block.at("input")), time), call);
            } else if (kind.ends_with("_tool_result")) {
                const std::string_view call = block.at("tool_use_id").text();
                out_.tool(calls_.name_of(call), node_result_text(block), time);
            }
        });
    }

    ConversationBuilder out_;
    ToolCalls calls_;
    SeenIds seen_;
    std::string summary_;
    std::string custom_title_;
    std::string last_command_;
    SharedText last_id_;
    bool workspace_set_ = false;
};

bool is_transcript_record(const ShapeProbe::Record& r) {
    const std::string_view type = r.text("type");
    if (type == "summary" && r.has("leafUuid")) return true;
    return r.has("sessionId") && r.has("parentUuid") && !type.empty();
}

// One parser per thread for the lines of every transcript, as deep as
// Parser reads so that the same lines are refused. Its buffers grow with the
// longest line; grown past ordinary lines, they go with the file.
constexpr std::size_t KEPT_LINE_CAPACITY = std::size_t{1} << 20;

std::unique_ptr<simdjson::dom::parser>& line_parser() {
    thread_local std::unique_ptr<simdjson::dom::parser> parser;
    if (parser == nullptr) {
        parser = std::make_unique<simdjson::dom::parser>();
        [[maybe_unused]] const auto code =
            parser->allocate(std::size_t{1} << 16, json::MAX_DEPTH + 1);
    }
    return parser;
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
        std::unique_ptr<simdjson::dom::parser>& lines = line_parser();
        // Made only for a line simdjson refuses: most files have none.
        std::optional<json::Parser> exact;
        const auto read_line = [&](std::string_view line, std::size_t readable) {
            simdjson::dom::element record;
            // Read where it lies when there are bytes to spare after it.
            const bool copy = readable < line.size() + simdjson::SIMDJSON_PADDING;
            if (line.size() <= json::Parser::TAPE_LIMIT &&
                lines->parse(line.data(), line.size(), copy).get(record) == simdjson::SUCCESS) {
                transcript.record(ElementNode(record));
            } else {
                if (!exact) exact.emplace();
                if (auto value = exact->parse(line, readable))
                    transcript.record(ValueNode(&value.value()));
            }
        };
        const bool read = for_each_json_line(source.path, read_line);
        if (lines->capacity() > KEPT_LINE_CAPACITY) lines.reset();
        if (!read) return {};
        return listed(std::move(transcript).finish(source));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_claude_code_transcript_reader() {
    return std::make_unique<ClaudeCodeTranscriptReader>();
}

}  // namespace qv::discovery::formats
