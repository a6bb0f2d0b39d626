// Crush's per-project store, <project>/.crush/crush.db: "sessions" (id,
// parent_session_id, title, created_at, updated_at) and "messages" (id,
// session_id, role, parts, model, created_at). The text lives in "parts", a
// JSON array of {"type": "text" | "reasoning" | "tool_call" | "tool_result"
// | "finish" | …, "data": {…}}. Times are seconds since the epoch (the
// schema's comments say milliseconds; the stores say otherwise).
#include "core/fs/files.h"
#include "core/json/parse.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::ConversationBuilder;
using formats::text_at;
using sqlite::sql_identifier;

// A tool call's input as Crush keeps it: JSON in a text.
std::string call_input(const json::Value& data) {
    // Example: an input text of {"path":"a"} parses to an object and is rendered from that object;
    // a text that fails to parse, or parses to a bare string, falls through and the original text
    // is rendered.
    const json::Value* input = at(data, "input");
    if (input == nullptr) return {};
    if (input->is_text()) {
        if (auto parsed = json::parse(input->as_text()); parsed && !parsed.value().is_text())
            return formats::input_text(parsed.value());
    }
    return formats::input_text(*input);
}

// Reads Crush's per-project SQLite store one session at a time, fetching each session's messages
// with a second query.
class CrushStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "crush-sqlite"; }

    bool recognise(const Store& store) const override {
        // Requires only the columns the read cannot do without; the model and time columns are
        // optional and are checked in read.
        return store.has_columns("messages", {"session_id", "role", "parts"}) &&
               store.has_columns("sessions", {"id", "title"});
    }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"crush", "Crush"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        // The project is the folder the ".crush" data folder sits in.
        std::string workspace;
        // Example: /work/proj/.crush/crush.db gives the workspace /work/proj, and a store outside
        // a .crush folder gets no workspace.
        const std::filesystem::path folder = store.path().parent_path();
        if (fs::path_text(folder.filename()) == ".crush")
            workspace = fs::path_text(folder.parent_path());

        const bool has_model = store.has_columns("messages", {"model"});
        const bool has_times = store.has_columns("sessions", {"created_at", "updated_at"});
        const bool message_times = store.has_columns("messages", {"created_at"});
        // Missing time columns become NULL so the column positions stay fixed, and sessions are
        // then ordered by rowid, newest inserted first; the limit counts sessions.
        sqlite::Statement sessions = store.db().prepare(
            "SELECT id, title, " +
            std::string(has_times ? "created_at, updated_at" : "NULL, NULL") +
            " FROM sessions ORDER BY " + (has_times ? "updated_at" : "rowid") + " DESC LIMIT ?");
        sessions.bind(1, limit);
        // Messages come in created_at order with rowid breaking ties, because times are whole
        // seconds and several messages can share one.
        const std::string messages_sql =
            "SELECT role, parts, " + std::string(has_model ? "model" : "NULL") + ", " +
            (message_times ? "created_at" : "NULL") + " FROM " + sql_identifier("messages") +
            " WHERE session_id = ? ORDER BY " + (message_times ? "created_at, rowid" : "rowid");

        std::vector<Conversation> out;
        while (sessions.step()) {
            const std::string id = text_column(sessions, 0);
            ConversationBuilder c(tool, format());
            c.session_id(id);
            c.title(text_column(sessions, 1));
            c.workspace(workspace);
            c.started_at(formats::time_text(sessions.value(2)));
            c.updated_at(formats::time_text(sessions.value(3)));
            sqlite::Statement rows = store.db().prepare(messages_sql);
            rows.bind(1, std::string_view(id));
            // Shared by every row of the session, so a tool result in a later message can find the
            // name of a call made in an earlier one.
            formats::ToolCalls calls;
            std::string model;
            while (rows.step()) {
                const std::optional<json::Value> parts = json_column(rows, 1);
                // A row whose parts are not a JSON array is skipped whole, role and model
                // included.
                if (!parts || !parts->is_array()) continue;
                const std::string role = text_column(rows, 0);
                std::string row_model = text_column(rows, 2);
                if (role == "assistant" && !row_model.empty()) model = row_model;
                // Every part of the row gets the row's time and model text, whatever the role.
                message(role, parts->as_array(), row_model, formats::time_text(rows.value(3)),
                        calls, c);
            }
            // The model of the last request, answered or not.
            c.model(model);
            if (auto conversation =
                    std::move(c).finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }

  private:
    // Turns the parts of one message into entries in array order; parts without data, and parts of
    // other types, add nothing, and reasoning is added without a time.
    static void message(std::string_view role, const json::Array& parts, std::string_view model,
                        const std::string& time, formats::ToolCalls& calls,
                        ConversationBuilder& out) {
        for (const json::Value& part : parts) {
            const std::string_view type = text_at(part, "type");
            const json::Value* data = at(part, "data");
            if (data == nullptr) continue;
            if (type == "text") {
                const std::string_view text = text_at(*data, "text");
                out.spoken(role, text, time, model);
            } else if (type == "reasoning") {
                out.reasoning(text_at(*data, "thinking"));
            } else if (type == "tool_call") {
                const std::string_view name = text_at(*data, "name");
                // The call is remembered before it is emitted, so a later tool_result that lacks a
                // name can recover it through its tool_call_id.
                calls.remember(text_at(*data, "id"), name);
                out.tool(name, call_input(*data), time);
            } else if (type == "tool_result") {
                std::string_view name = text_at(*data, "name");
                // A result that carries no name of its own takes the name of the call it answers.
                if (name.empty()) name = calls.name_of(text_at(*data, "tool_call_id"));
                out.tool(name, text_at(*data, "content"), time);
            } else if (type == "finish") {
                // A failed request says why in its finish part.
                std::string text(text_at(*data, "message"));
                const std::string_view details = text_at(*data, "details");
                // Example: message "Request failed" with details "timeout" gives two lines; with
                // an empty message the details stand alone.
                if (!details.empty()) text += (text.empty() ? "" : "\n") + std::string(details);
                out.system(text, time);
            }
        }
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_crush_store_reader() {
    return std::make_unique<CrushStoreReader>();
}

}  // namespace qv::discovery::stores
