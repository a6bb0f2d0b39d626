// The Cline CLI/SDK's sessions, ~/.cline/data/sessions/<id>/: a pair of files.
// <id>.json describes the session ({"session_id", "started_at", "cwd",
// "model", "metadata": {"title"}, "messages_path"}); <id>.messages.json holds
// {"version", "sessionId", "messages": [{"id", "role", "content" (text, file,
// thinking, tool_use and tool_result blocks), "ts"}], "system_prompt"}.
#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// Reads a session stored as a pair of JSON files, a metadata file <id>.json and a messages file
// <id>.messages.json, into one conversation. recognise accepts either file by its first record's
// keys and always returns the messages file, so both files of a pair lead to the same source.
// files then adds the metadata file beside it when it exists. read takes the title, workspace,
// model and start and end times from the metadata, then feeds each message's blocks through
// read_messages into a ConversationBuilder, whose finish gives the listed conversation.
constexpr std::string_view MESSAGES_SUFFIX = ".messages.json";

// The session id of either file of the pair.
std::string session_of(const std::filesystem::path& file) {
    // The long suffix is checked first because stem() of abc.messages.json would drop only the
    // last ".json" and give abc.messages. Here abc.messages.json gives abc, and abc.json gives abc
    // through stem().
    std::string name = fs::path_text(file.filename());
    if (name.ends_with(MESSAGES_SUFFIX))
        return name.substr(0, name.size() - MESSAGES_SUFFIX.size());
    return fs::path_text(file.stem());
}

std::filesystem::path messages_file(const std::filesystem::path& folder, const std::string& id) {
    // Rebuilds the messages file name from the id, so recognise can map the metadata file abc.json
    // to abc.messages.json in the same folder.
    return folder / fs::path_from_text(id + std::string(MESSAGES_SUFFIX));
}

std::filesystem::path meta_file(const std::filesystem::path& folder, const std::string& id) {
    // The metadata file that files and read look for beside a messages file with the same id.
    return folder / fs::path_from_text(id + ".json");
}

void read_messages(const json::Array& messages, ConversationBuilder& out, std::string_view model) {
    // One table serves the whole session, so a tool_result in a later message can still find the
    // name its tool_use remembered by id.
    ToolCalls calls;
    for (const json::Value& m : messages) {
        std::string time;
        if (const json::Value* ts = at(m, "ts")) time = time_text(*ts);
        const bool answer = text_at(m, "role") == "assistant";
        // A per-message modelInfo.id wins over the session model passed in; the session model is
        // used only when that id is empty.
        std::string_view message_model = text_at(at(m, "modelInfo"), "id");
        if (message_model.empty()) message_model = model;
        const json::Value* content = at(m, "content");
        // A message without content, or with content that is neither text nor an array, adds
        // nothing.
        if (content == nullptr) continue;
        // Plain string content is a whole turn; any role other than assistant counts as a user
        // turn.
        if (content->is_text()) {
            if (answer) {
                out.assistant(content->as_text(), time, message_model);
            } else {
                out.user(content->as_text(), time);
            }
            continue;
        }
        if (!content->is_array()) continue;
        for (const json::Value& block : content->as_array()) {
            const std::string_view kind = text_at(block, "type");
            if (kind == "text") {
                if (answer) {
                    // Only assistant text blocks take the message id, and only when the builder
                    // hands back a message to tag.
                    if (ChatMessage* a = out.assistant(text_at(block, "text"), time, message_model))
                        a->id = text_at(m, "id");
                } else {
                    out.user(text_at(block, "text"), time);
                }
            } else if (kind == "thinking") {
                // Thinking blocks become reasoning whatever the message's role.
                out.reasoning(text_at(block, "thinking"));
            } else if (kind == "file") {
                // A file the user attached with @: its content went along.
                std::string text = "File: ";
                text += text_at(block, "path");
                text += '\n';
                text += text_at(block, "content");
                out.system(text, time);
            } else if (kind == "tool_use") {
                const std::string_view name = text_at(block, "name");
                calls.remember(text_at(block, "id"), name);
                const json::Value* input = at(block, "input");
                out.tool(name, input != nullptr ? input_text(*input) : "", time);
            } else if (kind == "tool_result") {
                std::string_view name = text_at(block, "name");
                // A result block without its own name falls back to the name remembered from the
                // tool_use whose id matches its tool_use_id.
                if (name.empty()) name = calls.name_of(text_at(block, "tool_use_id"));
                out.tool(name, tool_result_text(block), time);
            }
        }
    }
}

class ClineSdkSessionReader final : public FormatReader {
  public:
    std::string_view format() const override { return "cline-sdk-session"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // Only a JSON object with at least one record is considered; the first record decides
        // which of the two files this is.
        if (probe.layout() != ShapeProbe::Layout::json_object || probe.records().empty())
            return std::nullopt;
        const ShapeProbe::Record& r = probe.records().front();
        // The metadata test rejects names ending in the messages suffix, so a messages file is
        // judged only by the messages test.
        const bool meta = r.has("session_id") && (r.has("messages_path") || r.has("started_at")) &&
                          !probe.name().ends_with(MESSAGES_SUFFIX);
        const bool messages =
            probe.name().ends_with(MESSAGES_SUFFIX) && r.has("sessionId") && r.has("messages");
        if (!meta && !messages) return std::nullopt;
        const std::string id = session_of(probe.path());
        return messages_file(probe.path().parent_path(), id);
    }

    // path is the messages file that recognise returned. The metadata file is added only when it
    // is a regular file, and a filesystem error simply leaves it out.
    std::vector<std::filesystem::path> files(const std::filesystem::path& path) const override {
        const std::string id = session_of(path);
        std::vector<std::filesystem::path> out{path};
        std::error_code ec;
        std::filesystem::path meta = meta_file(path.parent_path(), id);
        if (std::filesystem::is_regular_file(meta, ec)) out.push_back(std::move(meta));
        return out;
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"cline-cli", "Cline CLI"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const std::string id = session_of(source.path);
        ConversationBuilder out(tool, format());
        out.session_id(id);
        std::string model;
        // When the metadata file can't be read, the title, workspace and times stay unset and the
        // model stays empty, but the messages are still read.
        if (const auto meta = read_json_file(meta_file(source.path.parent_path(), id))) {
            out.title(text_at(at(*meta, "metadata"), "title"));
            std::string_view cwd = text_at(*meta, "cwd");
            // workspace_root is the fallback when cwd is empty.
            if (cwd.empty()) cwd = text_at(*meta, "workspace_root");
            out.workspace(cwd);
            model = text_at(*meta, "model");
            const std::string_view started = text_at(*meta, "started_at");
            if (!started.empty()) out.started_at(std::string(started));
            const std::string_view ended = text_at(*meta, "ended_at");
            if (!ended.empty()) out.updated_at(std::string(ended));
        }
        if (const auto document = read_json_file(source.path)) {
            if (const json::Array* messages = array_at(*document, "messages"))
                read_messages(*messages, out, model);
        }
        out.model(model);
        // finish gets the messages file path, the session id and the messages file's modification
        // time; the metadata file's time is not consulted.
        return listed(std::move(out).finish(source.path, id, mtime_of(source.path)));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_cline_sdk_session_reader() {
    return std::make_unique<ClineSdkSessionReader>();
}

}  // namespace qv::discovery::formats
