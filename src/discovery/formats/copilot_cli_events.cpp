// GitHub Copilot CLI's sessions, ~/.copilot/session-state/<id>/events.jsonl
// (older builds: session-state/<id>.jsonl): one event per line, {"type",
// "data", "id", "timestamp", "parentId"}. "session.start" names the session
// and its folder; "user.message" holds what was typed ("content") and what
// the tool sent ("transformedContent"); "assistant.message" the answer, its
// readable reasoning and the tool requests, which "tool.execution_start" and
// "tool.execution_complete" then log again with their results.
#include <unordered_set>
#include <vector>

#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// Keeps every line of one events file before building anything, because whether a tool request
// inside an "assistant.message" gets written depends on a "tool.execution_start" that can come
// later in the file. collect fills records_ and started_ while the file is read. finish then
// replays the records through event in file order, and only after that does it hand the model to
// the builder.
class Events {
  public:
    explicit Events(const DetectedTool& tool) : out_(tool, "copilot-cli-events") {}

    // Stores the id of every execution start before any record is replayed. That lets event skip a
    // request that has its own start record, wherever in the file that record lies.
    void collect(json::Value& r) {
        const std::string_view type = text_at(r, "type");
        if (type == "tool.execution_start")
            started_.insert(std::string(text_at(at(r, "data"), "toolCallId")));
        // The parsed line is moved into records_, so the replay works on the kept records and not
        // on the reader's buffer.
        records_.push_back(std::move(r));
    }

    // The && qualifier allows this only on a moved Events, so it runs once. out_.model receives
    // model_ as it stands after the whole replay. Assistant messages, by contrast, were each given
    // model_ as it stood when they were replayed.
    std::optional<Conversation> finish(const Source& source) && {
        for (const json::Value& r : records_) event(r);
        out_.model(model_);
        return std::move(out_).finish_file(source.path);
    }

  private:
    // A record without "data" is dropped whole, its timestamp included. Unknown types fall through
    // every branch and add nothing.
    void event(const json::Value& r) {
        const std::string_view type = text_at(r, "type");
        const json::Value* data = at(r, "data");
        if (data == nullptr) return;
        std::string time;
        if (const json::Value* t = at(r, "timestamp")) time = time_text(*t);
        if (type == "session.start") {
            out_.session_id(text_at(data, "sessionId"));
            out_.workspace(text_at(at(data, "context"), "cwd"));
            const std::string_view version = text_at(data, "copilotVersion");
            if (!version.empty()) out_.meta("copilot_version", std::string(version));
        } else if (type == "session.model_change") {
            const std::string_view model = text_at(data, "newModel");
            if (!model.empty()) model_ = model;
        } else if (type == "session.info" || type == "session.error" || type == "session.warning") {
            out_.system(text_at(data, "message"), std::move(time));
        } else if (type == "user.message") {
            // A turn the tool started itself has no typed content.
            const std::string_view typed = text_at(data, "content");
            if (!text::is_blank(typed)) {
                out_.user(typed, std::move(time));
            } else {
                // Here "content" is blank, so the text the tool sent in the user's place becomes a
                // system entry and not a user turn.
                out_.system(text_at(data, "transformedContent"), std::move(time));
            }
        } else if (type == "assistant.message") {
            out_.reasoning(text_at(data, "reasoningText"));
            // The builder can return null, and then no message id is recorded. time is copied
            // rather than moved because the tool entries below reuse it.
            if (ChatMessage* m = out_.assistant(text_at(data, "content"), time, model_))
                m->id = text_at(data, "messageId");
            if (const json::Array* requests = array_at(*data, "toolRequests")) {
                for (const json::Value& request : *requests) {
                    const std::string_view call = text_at(request, "toolCallId");
                    // The name is remembered for every request, including those skipped just
                    // below. This lets a later "tool.execution_complete", which is looked up only
                    // by toolCallId, be labelled.
                    calls_.remember(call, text_at(request, "name"));
                    // Logged again when it runs; a request that never ran is
                    // kept from here.
                    if (started_.contains(std::string(call))) continue;
                    const json::Value* arguments = at(request, "arguments");
                    out_.tool(text_at(request, "name"),
                              arguments != nullptr ? input_text(*arguments) : "", time);
                }
            }
        } else if (type == "tool.execution_start") {
            const std::string_view name = text_at(data, "toolName");
            calls_.remember(text_at(data, "toolCallId"), name);
            const json::Value* arguments = at(data, "arguments");
            // This entry carries the arguments for any call that has a start record. Its request
            // in the assistant message was skipped for that reason.
            out_.tool(name, arguments != nullptr ? input_text(*arguments) : "", std::move(time));
        } else if (type == "tool.execution_complete") {
            // The result text is taken from the first non-empty source in this order:
            // "result.content", then the whole "result" as text, then "error". For example, a
            // failed call with no "result" at all is labelled with its error's text.
            const json::Value* result = at(data, "result");
            std::string text;
            if (result != nullptr) {
                text = std::string(text_at(result, "content"));
                if (text.empty()) text = text_of(*result);
            }
            if (const json::Value* error = at(data, "error"); error != nullptr && text.empty())
                text = text_of(*error);
            // The name comes only from the call id remembered from an earlier request or start.
            // The complete record's own fields are not read for it.
            out_.tool(calls_.name_of(text_at(data, "toolCallId")), text, std::move(time));
        } else if (type == "session.shutdown" && model_.empty()) {
            // "currentModel" fills model_ only when no model change set it earlier. It then
            // reaches the builder through finish's model call, not through messages already
            // replayed.
            model_ = text_at(data, "currentModel");
        }
        // "system.message" is the tool's own instructions, not part of the
        // conversation; turn and task markers carry no text of their own.
    }

    ConversationBuilder out_;
    // Maps call ids to tool names across all records of the file.
    ToolCalls calls_;
    std::string model_;
    // Holds copies of the call ids, so they do not depend on the records' storage.
    std::unordered_set<std::string> started_;
    std::vector<json::Value> records_;
};

class CopilotCliEventsReader final : public FormatReader {
  public:
    std::string_view format() const override { return "copilot-cli-events"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // Tool execution records alone do not qualify a file. At least one record needs "data"
        // together with a session, user or assistant type.
        const bool events = probe.holds_records() && probe.any_record([](const auto& r) {
            const std::string_view type = r.text("type");
            return r.has("data") && (type.starts_with("session.") || type == "user.message" ||
                                     type == "assistant.message");
        });
        return events ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"copilot-cli", "GitHub Copilot CLI"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        Events events(tool);
        // If read_json_lines reports failure, nothing is returned and any records collected so far
        // are discarded.
        if (!read_json_lines(source.path, [&](json::Value& r) { events.collect(r); })) return {};
        return listed(std::move(events).finish(source));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_copilot_cli_events_reader() {
    // The caller owns the new reader through the returned pointer.
    return std::make_unique<CopilotCliEventsReader>();
}

}  // namespace qv::discovery::formats
