// Continue's sessions, ~/.continue/sessions/<id>.json: {"sessionId", "title",
// "workspaceDirectory" (a path or a file:// URI), "history": [{"message":
// {"role", "content"}, "editorState" (what was typed, as an editor
// document), "contextItems", "reasoning": {"text", "startAt"}, "promptLogs":
// [{"modelTitle"}]}]}. Messages carry no times; the index sessions.json
// beside them lists each session with its "dateCreated" (ms, as text).
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// The index sits in the same folder as the sessions: files() adds it to a session's sources, and
// read() looks each session up in it.
constexpr std::string_view INDEX_FILE = "sessions.json";

// The text of an editor document as the user typed it: paragraphs on
// lines of their own, a mention of a file or symbol as "@label".
void typed_text(const json::Value& node, std::string& out, int depth = 0) {
    // The depth limit of 32 bounds recursion on deeply nested documents; a node that is not an
    // object adds nothing.
    if (depth > 32 || !node.is_object()) return;
    const std::string_view type = text_at(node, "type");
    if (type == "text") {
        out += text_at(node, "text");
        return;
    }
    // For example, {"type":"mention","attrs":{"label":"main.cpp"}} yields "@main.cpp"; without a
    // label the id is used, and with neither only "@" is written.
    if (type == "mention") {
        out += '@';
        const json::Value* attrs = at(node, "attrs");
        std::string_view label = text_at(attrs, "label");
        if (label.empty()) label = text_at(attrs, "id");
        out += label;
        return;
    }
    if (type == "hardBreak") {
        out += '\n';
        return;
    }
    // Container nodes recurse into their children first. A paragraph, code block or heading then
    // ends its own line, so two paragraphs "hi" and "there" become "hi\nthere\n".
    if (const json::Array* children = array_at(node, "content")) {
        for (const json::Value& child : *children) typed_text(child, out, depth + 1);
    }
    if (type == "paragraph" || type == "codeBlock" || type == "heading") out += '\n';
}

class ContinueSessionReader final : public FormatReader {
  public:
    std::string_view format() const override { return "continue-session"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        const auto& records = probe.records();
        // Only the first record is examined, for both the session shape and the index shape.
        if (records.empty()) return std::nullopt;
        const ShapeProbe::Record& r = records.front();
        if (probe.layout() == ShapeProbe::Layout::json_object) {
            const ShapeProbe::Member* history = r.find("history");
            // A history alone is not enough. The object also needs a sessionId, or history entries
            // carrying Continue's contextItems or editorState, so other tools' objects with a
            // plain history member are not taken.
            const bool session =
                history != nullptr && (r.has("sessionId") || history->has_child("contextItems") ||
                                       history->has_child("editorState"));
            if (session) return probe.path();
        }
        // The index holds no conversation of its own; read, it gives none.
        if (probe.layout() == ShapeProbe::Layout::json_array && r.has("sessionId") &&
            r.has("dateCreated")) {
            return probe.path();
        }
        return std::nullopt;
    }

    // A session's file list is the session itself plus the index beside it, when the index exists.
    // The index's own list is just itself. The error_code keeps is_regular_file from throwing; an
    // error counts as no index.
    std::vector<std::filesystem::path> files(const std::filesystem::path& path) const override {
        std::vector<std::filesystem::path> out{path};
        std::error_code ec;
        std::filesystem::path index = path.parent_path() / INDEX_FILE;
        if (path.filename() != INDEX_FILE && std::filesystem::is_regular_file(index, ec))
            out.push_back(std::move(index));
        return out;
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"continue", "Continue"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        std::optional<json::Value> session = read_json_file(source.path);
        // Anything that is not an object with a history array gives no conversation. This includes
        // the index, which is an array.
        if (!session || !session->is_object()) return {};
        const json::Array* history = array_at(*session, "history");
        if (history == nullptr) return {};

        ConversationBuilder out(tool, format());
        const std::string_view id = text_at(*session, "sessionId");
        out.session_id(id);
        out.title(text_at(*session, "title"));
        std::string_view workspace = text_at(*session, "workspaceDirectory");
        // The index is read again for each session file. A missing or unreadable index leaves only
        // the session's own fields.
        const std::optional<json::Value> index =
            read_json_file(source.path.parent_path() / INDEX_FILE);
        // An empty id skips the index, rather than matching index entries whose id is also empty.
        if (index && index->is_array() && !id.empty()) {
            for (const json::Value& entry : index->as_array()) {
                if (text_at(entry, "sessionId") != id) continue;
                if (const json::Value* created = at(entry, "dateCreated")) {
                    // Milliseconds, written as text.
                    const std::string_view digits = created->is_text()
                                                        ? std::string_view(created->as_text())
                                                        : std::string_view();
                    // For example, "1700000000000" gives ms = 1700000000000, which is passed on as
                    // a number. Any non-digit, such as in "1.7e12", clears number, and the value
                    // goes to time_text unchanged. So does a dateCreated stored as a number, since
                    // its digits view is empty.
                    std::int64_t ms = 0;
                    bool number = !digits.empty();
                    for (const char c : digits) {
                        number = number && c >= '0' && c <= '9';
                        if (number) ms = ms * 10 + (c - '0');
                    }
                    out.started_at(number ? time_text(json::Value(ms)) : time_text(*created));
                }
                // The session's own workspace and title win; an index entry fills them only when
                // they are empty or blank.
                if (workspace.empty()) workspace = text_at(entry, "workspaceDirectory");
                if (text::is_blank(text_at(*session, "title"))) out.title(text_at(entry, "title"));
            }
        }
        out.workspace(workspace);

        // model carries across items, so an answer without prompt logs keeps the previous answer's
        // model title, and the last one found becomes the session's model.
        std::string model;
        ToolCalls tool_calls;
        for (const json::Value& item : *history) {
            const json::Value* message = at(item, "message");
            const std::string_view role = text_at(message, "role");
            const json::Value* content = at(message, "content");
            const std::string sent = content != nullptr ? text_of(*content) : std::string();
            std::string time;
            const json::Value* reasoning = at(item, "reasoning");
            // Items carry no time of their own; the reasoning start is the only one. Untimed
            // conversations then take started_at from the index date and updated_at from the file
            // time when finished.
            if (const json::Value* start = at(reasoning, "startAt")) time = time_text(*start);
            if (role == "user") {
                std::string typed;
                if (const json::Value* editor = at(item, "editorState")) typed_text(*editor, typed);
                if (text::is_blank(typed)) {
                    out.user(sent, time);
                } else {
                    // What Continue made of the input (a prompt template with
                    // the files pulled in) is text it injected.
                    out.user(typed, time);
                    // The sent content is kept as a system message only when it differs from what
                    // was typed after trimming. For example, "fix @a.cpp" typed but sent with the
                    // file's contents pulled in gives both messages.
                    if (text::trim(typed) != text::trim(sent)) out.system(sent, time);
                }
            } else if (role == "assistant") {
                // Reasoning is queued before the answer is added, so the builder attaches it to
                // this answer.
                out.reasoning(text_at(reasoning, "text"));
                if (const json::Array* logs = array_at(item, "promptLogs"); logs && !logs->empty())
                    model = text_at(logs->front(), "modelTitle");
                // assistant() returns null for a blank text, so an answer made only of tool calls
                // gets no message or id, while its calls below still become tool messages.
                if (ChatMessage* a = out.assistant(sent, time, model))
                    a->id = text_at(message, "id");
                if (const json::Array* requests = array_at(*message, "toolCalls")) {
                    for (const json::Value& call : *requests) {
                        const json::Value* function = at(call, "function");
                        const json::Value* arguments = at(function, "arguments");
                        // Calls are remembered by id, so the later "tool" item, which names only
                        // its toolCallId, is shown under the function's name.
                        tool_calls.remember(text_at(call, "id"), text_at(function, "name"));
                        out.tool(text_at(function, "name"),
                                 arguments != nullptr ? input_text(*arguments) : "", time);
                    }
                }
            } else if (role == "thinking") {
                // A separate thinking item queues reasoning for the next answer or tool call
                // instead of becoming a message.
                out.reasoning(sent);
            } else if (role == "tool") {
                out.tool(tool_calls.name_of(text_at(message, "toolCallId")), sent, time);
            } else if (role == "system") {
                out.system(sent, time);
            }
        }
        out.model(model);
        // finish_file gives none when every message was blank, and listed turns that into an empty
        // list.
        return listed(std::move(out).finish_file(source.path));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_continue_session_reader() {
    return std::make_unique<ContinueSessionReader>();
}

}  // namespace qv::discovery::formats
