// Cline's task folders, <editor>/User/globalStorage/saoudrizwan.claude-dev/
// tasks/<task id>/ (Roo Code and Kilo Code keep the same layout under their
// own extension folders, the Cline CLI under ~/.cline/data/tasks): one task is
// one conversation, kept in three files.
// - api_conversation_history.json: the API messages ({"role", "content"}
//   with text, thinking, tool_use and tool_result blocks). The first prompt
//   is wrapped in <task>; tool results come back as user text
//   "[tool for 'x'] Result: ..."; every user turn carries an injected
//   <environment_details> block.
// - ui_messages.json: what the window showed, {"ts" (ms), "type": "say" |
//   "ask", "say"/"ask": kind, "text", "conversationHistoryIndex"}; it dates
//   the API messages, and is the conversation when the API file is missing.
// - task_metadata.json: models and environment, no messages.
#include <map>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// Reads one task folder into one conversation. recognise claims any of four known files by exact
// name and by the shape of its first record, and returns the folder, so all files of a task lead
// to one source; files lists whichever of them exist. read takes the model from the last
// model_usage entry and the title and workspace from history_item.json. It then prefers the API
// message list, dated from the UI log, and falls back to the UI log alone. Task holds the state
// these passes share: the builder, the tool-call names, the index-to-time map, the workspace found
// in environment details and a scratch JSON value.
constexpr std::string_view API_FILE = "api_conversation_history.json";
constexpr std::string_view UI_FILE = "ui_messages.json";
constexpr std::string_view METADATA_FILE = "task_metadata.json";
constexpr std::string_view HISTORY_ITEM_FILE = "history_item.json";

// The project folder named in an <environment_details> block.
std::string_view working_directory(std::string_view details) {
    // Tries the two headings in order and returns the text up to the first ')' after the first
    // heading found. For example, "# Current Working Directory (/src/app) Files" gives /src/app. A
    // heading with no ')' after it moves the search on to the next heading.
    for (const std::string_view heading :
         {"# Current Working Directory (", "# Current Workspace Directory ("}) {
        const std::size_t at = details.find(heading);
        if (at == std::string_view::npos) continue;
        const std::size_t from = at + heading.size();
        const std::size_t end = details.find(')', from);
        if (end != std::string_view::npos) return details.substr(from, end - from);
    }
    return {};
}

// "[read_file for 'x.cs'] Result:" gives "read_file"; none when the text
// is no tool result.
std::optional<std::string_view> result_tool(std::string_view text) {
    // Only the first line is examined. "[read_file for 'x.cs'] Result:" leaves read_file for
    // 'x.cs' inside the brackets, and the part before its first space, read_file, is the tool;
    // with no space, the whole bracketed text is the name.
    text = text::trim(text);
    if (text.empty() || text.front() != '[') return std::nullopt;
    const std::size_t line_end = text.find('\n');
    const std::string_view first = text.substr(0, line_end);
    const std::size_t close = first.find("] Result:");
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = first.substr(1, close - 1);
    const std::size_t space = inside.find(' ');
    return space == std::string_view::npos ? inside : inside.substr(0, space);
}

class Task {
  public:
    Task(const DetectedTool& tool, std::string_view format) : out_(tool, format) {}

    ConversationBuilder& out() { return out_; }

    // The time of each API message: the first UI message that belongs to
    // the one before it (the UI log numbers them one behind).
    void date_from(const json::Array& ui) {
        for (const json::Value& item : ui) {
            const json::Value* index = at(item, "conversationHistoryIndex");
            const json::Value* ts = at(item, "ts");
            if (index == nullptr || !index->is_int() || ts == nullptr) continue;
            // A UI item with index 3 dates API message 4. Items without an integer index or
            // without ts are skipped, and emplace keeps the first time stored for a key, so later
            // items with the same index don't replace it.
            times_.emplace(index->as_int() + 1, time_text(*ts));
        }
    }

    void api(const json::Array& messages, std::string_view model) {
        // Must run after date_from, since each message's position k is looked up in times_; a
        // message with no entry gets an empty time. Role assistant goes to assistant(), every
        // other role to user().
        for (std::size_t k = 0; k < messages.size(); ++k) {
            const json::Value& m = messages[k];
            const auto found = times_.find(static_cast<std::int64_t>(k));
            const std::string time = found != times_.end() ? found->second : std::string();
            const json::Value* content = at(m, "content");
            if (content == nullptr) continue;
            std::string_view message_model = text_at(at(m, "modelInfo"), "modelId");
            if (message_model.empty()) message_model = model;
            if (text_at(m, "role") == "assistant") {
                assistant(*content, time, message_model);
            } else {
                user(*content, time);
            }
        }
    }

    // The window's log alone, when the API messages are missing.
    void ui(const json::Array& items) {
        // The first non-blank say/text item is the task prompt and becomes the user turn; every
        // later say/text item is taken as the assistant's.
        bool task_seen = false;
        for (const json::Value& item : items) {
            const std::string_view type = text_at(item, "type");
            // Ask items take their kind from the "ask" field, all other items from "say".
            const std::string_view kind = text_at(item, type == "ask" ? "ask" : "say");
            const std::string_view text = text_at(item, "text");
            std::string time;
            if (const json::Value* ts = at(item, "ts")) time = time_text(*ts);
            const std::string_view model = text_at(at(item, "modelInfo"), "modelId");
            if (kind == "text" && type == "say") {
                if (!task_seen && !text::is_blank(text)) {
                    out_.user(text, time);
                    task_seen = true;
                } else {
                    out_.assistant(text, time, model);
                }
            } else if (kind == "user_feedback") {
                out_.user(text, time);
            } else if (kind == "reasoning") {
                out_.reasoning(text);
            } else if (kind == "completion_result" && type == "say") {
                out_.assistant(text, time, model);
            } else if (kind == "followup") {
                // Followup text is JSON; its question field is shown when present, otherwise the
                // raw text.
                const std::string_view question = json_field(text, "question");
                out_.assistant(!question.empty() ? question : text, time, model);
            } else if (kind == "tool") {
                const std::string_view name = json_field(text, "tool");
                // The tool's name comes from the "tool" field of the text's JSON, defaulting to
                // "tool"; the full text is kept as the call's input.
                out_.tool(name.empty() ? std::string_view("tool") : name, text, time);
            } else if (kind == "command" || kind == "command_output") {
                out_.tool("execute_command", text, time);
            } else if (kind == "error" || kind == "api_req_failed") {
                // Kinds not matched above add nothing to the conversation.
                out_.system(text, time);
            }
        }
    }

    void working_dir_from_details() {
        // Called by read only when history_item.json couldn't be read, and after the messages,
        // since workspace_ is filled while user text is read.
        if (!workspace_.empty()) out_.workspace(workspace_);
    }

  private:
    // A short text field of a JSON text (the UI log keeps tool calls and
    // questions as JSON in "text"); the parsed value lives until the next call.
    std::string_view json_field(std::string_view text, std::string_view key) {
        // Text that doesn't start with '{' or fails to parse gives an empty field.
        if (text.empty() || text.front() != '{') return {};
        json::Parser parser;
        auto parsed = parser.parse(text);
        if (!parsed) return {};
        scratch_ = std::move(parsed).value();
        return text_at(scratch_, key);
    }

    void user(const json::Value& content, const std::string& time) {
        if (content.is_text()) {
            user_text(content.as_text(), time);
            return;
        }
        if (!content.is_array()) return;
        for (const json::Value& block : content.as_array()) {
            const std::string_view kind = text_at(block, "type");
            if (kind == "text") {
                user_text(text_at(block, "text"), time);
            } else if (kind == "tool_result") {
                // The name comes from calls_, which assistant() fills from tool_use blocks of
                // earlier messages.
                out_.tool(calls_.name_of(text_at(block, "tool_use_id")), tool_result_text(block),
                          time);
            }
        }
    }

    void user_text(std::string_view text, const std::string& time) {
        if (starts_with_any(text, {"<environment_details>"})) {
            // Only the first block that names a folder sets workspace_; every block is still kept
            // as system text.
            if (workspace_.empty()) workspace_ = std::string(working_directory(text));
            out_.system(text, time);
            return;
        }
        if (starts_with_any(text, {"<task>"})) {
            const std::string_view task = between(text, "<task>", "</task>");
            out_.user(task, time);
            const std::size_t end = text.find("</task>");
            // Whatever follows </task>, skipping its 7 characters, becomes a system message beside
            // the prompt.
            if (end != std::string_view::npos) out_.system(text.substr(end + 7), time);
            return;
        }
        if (const auto tool = result_tool(text)) {
            const std::string_view feedback = between(text, "<feedback>", "</feedback>");
            const std::string_view answer = between(text, "<answer>", "</answer>");
            // A tool result carrying non-blank feedback or answer is the user's reply, with
            // feedback preferred over answer.
            if (!text::is_blank(feedback) || !text::is_blank(answer)) {
                // The user's reply to a completed task or a question.
                out_.user(!text::is_blank(feedback) ? feedback : answer, time);
                return;
            }
            // Otherwise everything after the first "Result:", skipping its 7 characters, is the
            // output of the tool named in brackets.
            out_.tool(*tool, text.substr(text.find("Result:") + 7), time);
            return;
        }
        // These wrappers are tested after the tool-result case, so feedback inside a tool result
        // has already been handled above.
        if (const auto feedback = enclosed(text, "<feedback>", "</feedback>")) {
            out_.user(*feedback, time);
            return;
        }
        if (const auto message = enclosed(text, "<user_message>", "</user_message>")) {
            out_.user(*message, time);
            return;
        }
        // Known injected prefixes become system text; any text left after all these tests is the
        // user's own.
        if (starts_with_any(text, {"[TASK RESUMPTION]", "# task_progress", "[ERROR]",
                                   "# Reminder:", "<system-reminder>", "[IMPORTANT]"})) {
            out_.system(text, time);
            return;
        }
        out_.user(text, time);
    }

    void assistant(const json::Value& content, const std::string& time, std::string_view model) {
        if (content.is_text()) {
            assistant_text(content.as_text(), time, model);
            return;
        }
        if (!content.is_array()) return;
        for (const json::Value& block : content.as_array()) {
            const std::string_view kind = text_at(block, "type");
            if (kind == "text") {
                assistant_text(text_at(block, "text"), time, model);
            } else if (kind == "thinking") {
                out_.reasoning(text_at(block, "thinking"));
            } else if (kind == "tool_use") {
                const std::string_view name = text_at(block, "name");
                calls_.remember(text_at(block, "id"), name);
                const json::Value* input = at(block, "input");
                // What the agent says to the user through a tool is an answer.
                if (name == "attempt_completion") {
                    // attempt_completion, ask_followup_question and plan_mode_respond become
                    // assistant turns from their result, question or response input; every other
                    // tool becomes a tool call with its input.
                    out_.assistant(text_at(input, "result"), time, model);
                } else if (name == "ask_followup_question") {
                    out_.assistant(text_at(input, "question"), time, model);
                } else if (name == "plan_mode_respond") {
                    out_.assistant(text_at(input, "response"), time, model);
                } else {
                    out_.tool(name, input != nullptr ? input_text(*input) : "", time);
                }
            }
        }
    }

    // Older versions write the reasoning inline, in <thinking> tags.
    void assistant_text(std::string_view text, const std::string& time, std::string_view model) {
        // Each <thinking>...</thinking> pair becomes reasoning, and the text around the pairs is
        // joined as the answer; 10 and 11 are the lengths of the two tags. For example,
        // "a<thinking>b</thinking>c" gives reasoning b and answer ac. An unclosed <thinking> stops
        // the scan and stays in the answer.
        std::string answer;
        std::string_view rest = text;
        while (true) {
            const std::size_t open = rest.find("<thinking>");
            if (open == std::string_view::npos) break;
            const std::size_t close = rest.find("</thinking>", open);
            if (close == std::string_view::npos) break;
            answer += rest.substr(0, open);
            out_.reasoning(rest.substr(open + 10, close - open - 10));
            rest.remove_prefix(close + 11);
        }
        answer += rest;
        out_.assistant(answer, time, model);
    }

    ConversationBuilder out_;
    ToolCalls calls_;
    // API message index to the time of the UI item that dates it, filled by date_from.
    std::map<std::int64_t, std::string> times_;
    std::string workspace_;
    // Owns the last value parsed by json_field, which the views it returns point into.
    json::Value scratch_;
};

class ClineTaskReader final : public FormatReader {
  public:
    std::string_view format() const override { return "cline-task"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        const auto& records = probe.records();
        if (records.empty()) return std::nullopt;
        const ShapeProbe::Record& r = records.front();
        bool known = false;
        // A file with any other name is never claimed, whatever its shape.
        if (probe.name() == API_FILE) {
            known = probe.layout() == ShapeProbe::Layout::json_array && r.has("role") &&
                    r.has("content");
        } else if (probe.name() == UI_FILE) {
            known = probe.layout() == ShapeProbe::Layout::json_array && r.has("ts") &&
                    (r.text("type") == "say" || r.text("type") == "ask");
        } else if (probe.name() == METADATA_FILE) {
            known =
                probe.layout() == ShapeProbe::Layout::json_object &&
                (r.has("files_in_context") || r.has("model_usage") || r.has("environment_history"));
        } else if (probe.name() == HISTORY_ITEM_FILE) {
            known =
                probe.layout() == ShapeProbe::Layout::json_object && r.has("task") && r.has("ts");
        }
        if (!known) return std::nullopt;
        return probe.path().parent_path();
    }

    std::vector<std::filesystem::path> files(const std::filesystem::path& folder) const override {
        std::vector<std::filesystem::path> out;
        // Files are listed in this fixed order, and only those that exist as regular files.
        for (const std::string_view name : {API_FILE, UI_FILE, METADATA_FILE, HISTORY_ITEM_FILE}) {
            std::error_code ec;
            std::filesystem::path file = folder / name;
            if (std::filesystem::is_regular_file(file, ec)) out.push_back(std::move(file));
        }
        return out;
    }

    ToolRef tool(const std::filesystem::path& folder) const override {
        // Each path component is case-folded and compared with the known extension folder names;
        // the first match wins, and a path matching none gets the default label.
        for (const auto& part : folder) {
            const std::string name = text::casefold(fs::path_text(part));
            if (name == "rooveterinaryinc.roo-cline") return {"roo-code", "Roo Code"};
            if (name == "kilocode.kilo-code") return {"kilo-code", "Kilo Code"};
            if (name == ".cline") return {"cline-cli", "Cline CLI"};
        }
        return {"cline", "Cline"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const std::filesystem::path& folder = source.path;
        Task task(tool, format());
        ConversationBuilder& out = task.out();
        // The task folder's name is the session id and is passed again to finish.
        out.session_id(fs::path_text(folder.filename()));

        const std::optional<json::Value> metadata = read_json_file(folder / METADATA_FILE);
        std::string model;
        if (metadata) {
            if (const json::Array* usage = array_at(*metadata, "model_usage");
                usage != nullptr && !usage->empty()) {
                // The last model_usage entry's model_id becomes the model; a missing or empty list
                // leaves it empty.
                model = text_at(usage->back(), "model_id");
            }
        }
        const std::optional<json::Value> item = read_json_file(folder / HISTORY_ITEM_FILE);
        if (item) {
            out.title(text_at(*item, "task"));
            out.workspace(text_at(*item, "workspace"));
        }

        const std::optional<json::Value> ui = read_json_file(folder / UI_FILE);
        const std::optional<json::Value> api = read_json_file(folder / API_FILE);
        // The UI log serves only for times when the API list exists, and date_from must precede
        // api.
        if (api && api->is_array()) {
            if (ui && ui->is_array()) task.date_from(ui->as_array());
            task.api(api->as_array(), model);
        } else if (ui && ui->is_array()) {
            task.ui(ui->as_array());
        }
        // history_item's workspace is used when that file could be read; only without it does the
        // folder found in environment details apply.
        if (!item) task.working_dir_from_details();
        out.model(model);

        std::optional<std::int64_t> newest;
        // The conversation's time is the newest modification time among the source's files. Files
        // without one are skipped, and if none has one the time stays unset.
        for (const std::filesystem::path& file : source.files) {
            const auto mtime = mtime_of(file);
            if (mtime && (!newest || *mtime > *newest)) newest = mtime;
        }
        return listed(std::move(out).finish(folder, fs::path_text(folder.filename()), newest));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_cline_task_reader() {
    return std::make_unique<ClineTaskReader>();
}

}  // namespace qv::discovery::formats
