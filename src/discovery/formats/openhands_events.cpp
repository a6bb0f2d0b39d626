// OpenHands conversations: one folder per conversation, one JSON file per
// event.
// - The CLI and agent SDK, ~/.openhands/conversations/<id>/: meta.json
//   ("title", "created_at", the working folder), base_state.json and
//   events/event-<n>-<id>.json, each {"id", "timestamp", "source": "user" |
//   "agent" | "environment", "kind": "MessageEvent" | "ActionEvent" |
//   "ObservationEvent" | "AgentErrorEvent" | "SystemPromptEvent" | …}.
// - Version 0.x, ~/.openhands/sessions/<id>/events/<n>.json: {"id", "timestamp",
//   "source", "message", "action" ("message", "run", "edit", "finish", …)
//   with "args", or "observation" with "content"}.
// Times are local and written without an offset; they are kept as written.
#include <algorithm>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

namespace stdfs = std::filesystem;

// Cap on the event files listed for one conversation, used by both files() and read().
constexpr std::size_t MAX_EVENTS = 20'000;

// Any error, such as a missing path, counts as not a folder.
bool is_folder(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

// The number in "event-00012-<id>.json" or "12.json", for the order.
std::int64_t event_number(const stdfs::path& file) {
    // Reads the leading digits after an optional "event-" prefix: "event-00012-abc" gives 12, "7"
    // gives 7, and a name without leading digits gives 0.
    std::string name = fs::path_text(file.stem());
    if (name.starts_with("event-")) name.erase(0, 6);
    std::int64_t n = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The .json files of the conversation's "events" folder, at most MAX_EVENTS as listed, ordered by
// event number. The stable sort keeps the listed order among files whose numbers tie, such as
// files with no number.
std::vector<stdfs::path> event_files(const stdfs::path& conversation) {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (stdfs::directory_iterator it(conversation / "events", ec), end;
         !ec && it != end && out.size() < MAX_EVENTS; it.increment(ec)) {
        if (it->path().extension() == ".json" && it->is_regular_file(ec)) out.push_back(it->path());
    }
    std::stable_sort(out.begin(), out.end(), [](const stdfs::path& a, const stdfs::path& b) {
        return event_number(a) < event_number(b);
    });
    return out;
}

// The texts of [{"type": "text", "text"}] parts, or a text.
std::string parts_text(const json::Value* value) {
    // A missing value gives "".
    return value != nullptr ? text_of(*value) : std::string();
}

// Feeds each event record to the builder. SDK events carry "kind", while 0.x events carry "action"
// or "observation"; an event with none of these adds nothing.
class Events {
  public:
    explicit Events(ConversationBuilder& out) : out_(out) {}

    void event(const json::Value& e) {
        std::string time;
        if (const json::Value* t = at(e, "timestamp")) time = time_text(*t);
        const std::string_view source = text_at(e, "source");
        const std::string_view kind = text_at(e, "kind");
        // "kind" is checked first, so an SDK event that also has an "action" is read as an SDK
        // event.
        if (!kind.empty()) {
            sdk_event(e, kind, source, time);
        } else if (at(e, "action") != nullptr) {
            action(e, source, time);
        } else if (at(e, "observation") != nullptr) {
            observation(e, time);
        }
    }

  private:
    void sdk_event(const json::Value& e, std::string_view kind, std::string_view source,
                   const std::string& time) {
        if (kind == "MessageEvent") {
            const json::Value* message = at(e, "llm_message");
            out_.reasoning(text_at(message, "reasoning_content"));
            const std::string text = parts_text(at(message, "content"));
            // Any source other than "user", such as "agent", makes the message an answer.
            if (source == "user") {
                out_.user(text, time);
            } else {
                out_.assistant(text, time);
            }
        } else if (kind == "ActionEvent") {
            // Both the thought parts and the "reasoning_content" text are added as reasoning,
            // before the action itself.
            out_.reasoning(parts_text(at(e, "thought")));
            out_.reasoning(text_at(e, "reasoning_content"));
            const json::Value* act = at(e, "action");
            std::string_view name = text_at(e, "tool_name");
            // Finishing or messaging the user is an answer.
            const std::string_view act_kind = text_at(act, "kind");
            // A finish action becomes an answer with its "message". Any other action becomes a
            // tool call with the whole action object as its input, named by "tool_name" or, when
            // that is empty, by the action's kind.
            if (act_kind == "FinishAction") {
                out_.assistant(text_at(act, "message"), time);
            } else if (act != nullptr) {
                if (name.empty()) name = act_kind;
                out_.tool(name, input_text(*act), time);
            }
        } else if (kind == "ObservationEvent" || kind == "UserRejectObservation") {
            // The text is the first non-blank of: the observation's "content" parts, its "output",
            // the whole observation as JSON, and the event's "rejection_reason".
            const json::Value* obs = at(e, "observation");
            std::string text = parts_text(at(obs, "content"));
            if (text::is_blank(text)) text = parts_text(at(obs, "output"));
            if (text::is_blank(text) && obs != nullptr) text = input_text(*obs);
            if (text::is_blank(text)) text = text_at(e, "rejection_reason");
            out_.tool(text_at(e, "tool_name"), text, time);
        } else if (kind == "AgentErrorEvent") {
            // Agent errors become system messages. Any other kind falls through and adds nothing.
            out_.system(text_at(e, "error"), time);
        }
        // The system prompt and the state updates are no part of the
        // conversation.
    }

    // 0.x events: the action's name decides how the record is read. Any "args.thought" is added as
    // reasoning before anything else.
    void action(const json::Value& e, std::string_view source, const std::string& time) {
        const std::string_view act = text_at(e, "action");
        const json::Value* args = at(e, "args");
        out_.reasoning(text_at(args, "thought"));
        if (act == "message") {
            std::string_view text = text_at(args, "content");
            if (text.empty()) text = text_at(e, "message");
            if (source == "user") {
                out_.user(text, time);
            } else {
                out_.assistant(text, time);
            }
        } else if (act == "finish") {
            // A finish is read as the answer: its "final_thought", or else the event's "message".
            std::string_view text = text_at(args, "final_thought");
            if (text.empty()) text = text_at(e, "message");
            out_.assistant(text, time);
        } else if (act == "think") {
            out_.reasoning(text_at(args, "thought"));
        } else if (act == "system" || act == "recall" || act == "change_agent_state" ||
                   act == "null") {
            // The tool's own bookkeeping.
        } else if (!act.empty()) {
            // Any other action is a tool call named by the action. Its input is the command, the
            // path or the message, in that order; when all are empty, the args as JSON.
            std::string_view text = text_at(args, "command");
            if (text.empty()) text = text_at(args, "path");
            if (text.empty()) text = text_at(e, "message");
            out_.tool(act,
                      !text.empty() ? std::string(text)
                                    : (args != nullptr ? input_text(*args) : std::string()),
                      time);
        }
    }

    void observation(const json::Value& e, const std::string& time) {
        const std::string_view obs = text_at(e, "observation");
        // These observations carry the tool's own bookkeeping and are skipped.
        if (obs == "agent_state_changed" || obs == "recall" || obs == "null") return;
        std::string_view text = text_at(e, "content");
        if (text.empty()) text = text_at(e, "message");
        // An "error" observation becomes a system message. Any other observation is tool output,
        // named by the observation's type.
        if (obs == "error") {
            out_.system(text, time);
        } else {
            out_.tool(obs, text, time);
        }
    }

    ConversationBuilder& out_;
};

class OpenHandsEventsReader final : public FormatReader {
  public:
    std::string_view format() const override { return "openhands-events"; }

    // A probed event must lie in a folder named "events" and carry "timestamp", "source" and one
    // of "action", "observation" or "kind"; the conversation is the folder above it. A meta.json
    // or base_state.json beside an "events" folder names the same conversation.
    std::optional<stdfs::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() != ShapeProbe::Layout::json_object || probe.records().empty())
            return std::nullopt;
        const ShapeProbe::Record& r = probe.records().front();
        const stdfs::path folder = probe.path().parent_path();
        if (fs::path_text(folder.filename()) == "events") {
            const bool event = r.has("timestamp") && r.has("source") &&
                               (r.has("action") || r.has("observation") || r.has("kind"));
            if (event) return folder.parent_path();
            return std::nullopt;
        }
        // The conversation's own files, beside its events.
        if ((probe.name() == "meta.json" || probe.name() == "base_state.json") &&
            is_folder(folder / "events")) {
            return folder;
        }
        return std::nullopt;
    }

    // meta.json and base_state.json when present, then the events in event-number order.
    std::vector<stdfs::path> files(const stdfs::path& conversation) const override {
        std::vector<stdfs::path> out;
        for (const char* name : {"meta.json", "base_state.json"}) {
            std::error_code ec;
            stdfs::path file = conversation / name;
            if (stdfs::is_regular_file(file, ec)) out.push_back(std::move(file));
        }
        for (stdfs::path& event : event_files(conversation)) out.push_back(std::move(event));
        return out;
    }

    ToolRef tool(const stdfs::path&) const override { return {"openhands", "OpenHands"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const stdfs::path& conversation = source.path;
        ConversationBuilder out(tool, format());
        const std::string id = fs::path_text(conversation.filename());
        out.session_id(id);
        if (const auto meta = read_json_file(conversation / "meta.json")) {
            out.title(text_at(*meta, "title"));
            // The first of these keys with a non-empty text gives the workspace; the rest are not
            // read.
            for (const std::string_view key :
                 {"working_dir", "workspace_dir", "cwd", "selected_repository"}) {
                const std::string_view dir = text_at(*meta, key);
                if (!dir.empty()) {
                    out.workspace(dir);
                    break;
                }
            }
            if (const json::Value* created = at(*meta, "created_at"))
                out.started_at(time_text(*created));
        }
        // Events are fed in event-number order. The newest modification time among the event files
        // becomes the conversation's time; it stays unset when no file has one.
        Events events(out);
        std::optional<std::int64_t> newest;
        for (const stdfs::path& file : event_files(conversation)) {
            // An unreadable event is skipped, but its file's modification time still counts.
            if (const auto event = read_json_file(file)) events.event(*event);
            const auto mtime = mtime_of(file);
            if (mtime && (!newest || *mtime > *newest)) newest = mtime;
        }
        return listed(std::move(out).finish(conversation, id, newest));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_openhands_events_reader() {
    return std::make_unique<OpenHandsEventsReader>();
}

}  // namespace qv::discovery::formats
