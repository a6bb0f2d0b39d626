// Goose's store, ~/.local/share/goose/sessions/sessions.db: "sessions" (id,
// name, description, working_dir, created_at, updated_at as
// "YYYY-MM-DD HH:MM:SS") and "messages" (session_id, role, content_json,
// created_timestamp in seconds). content_json is the message's list of
// contents: {"type": "text", "text"}, {"type": "toolRequest", "toolCall":
// {"value": {"name", "arguments"}}}, {"type": "toolResponse", "toolResult":
// {"value": [contents]}}, {"type": "thinking", "thinking"}, and others.
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/goose_message.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::text_at;

// "2025-12-02 16:58:55" (UTC, as SQLite's CURRENT_TIMESTAMP writes it) in
// the ISO form the other times take.
std::string sqlite_time(std::string text) {
    // Only a value of exactly 19 characters with a space at index 10 is rewritten: "YYYY-MM-DD
    // HH:MM:SS" becomes "YYYY-MM-DDTHH:MM:SSZ". Anything else, including the empty text of a null
    // column, comes back unchanged.
    if (text.size() == 19 && text[10] == ' ') {
        text[10] = 'T';
        text += 'Z';
    }
    return text;
}

class GooseStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "goose-sqlite"; }

    // Only the columns every read needs are required here. The other session and message columns
    // are optional and are checked again in read.
    bool recognise(const Store& store) const override {
        return store.has_columns("messages", {"session_id", "role", "content_json"}) &&
               store.has_columns("sessions", {"id"});
    }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"goose", "Goose"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        // A missing optional column is selected as NULL, so the result keeps the same column
        // positions (0 to 5). text_column then turns each NULL into "".
        const bool has_name = store.has_columns("sessions", {"name"});
        const bool has_description = store.has_columns("sessions", {"description"});
        const bool has_dir = store.has_columns("sessions", {"working_dir"});
        const bool has_times = store.has_columns("sessions", {"created_at", "updated_at"});
        const bool message_time = store.has_columns("messages", {"created_timestamp"});
        // The "YYYY-MM-DD HH:MM:SS" text sorts in time order, so ordering by updated_at puts the
        // latest sessions first. Without the times, the highest rowid comes first instead. LIMIT
        // keeps at most `limit` sessions.
        sqlite::Statement sessions = store.db().prepare(
            std::string("SELECT id, ") + (has_name ? "name" : "NULL") + ", " +
            (has_description ? "description" : "NULL") + ", " + (has_dir ? "working_dir" : "NULL") +
            ", " + (has_times ? "created_at, updated_at" : "NULL, NULL") +
            " FROM sessions ORDER BY " + (has_times ? "updated_at" : "rowid") + " DESC LIMIT ?");
        sessions.bind(1, limit);
        // The message query is built once but prepared again for each session. The id breaks ties
        // between messages with the same second, or orders them alone when there are no
        // timestamps.
        const std::string messages_sql = std::string("SELECT role, content_json, ") +
                                         (message_time ? "created_timestamp" : "NULL") +
                                         " FROM messages WHERE session_id = ? ORDER BY " +
                                         (message_time ? "created_timestamp, id" : "id");

        std::vector<Conversation> out;
        while (sessions.step()) {
            const std::string id = text_column(sessions, 0);
            formats::ConversationBuilder c(tool, format());
            c.session_id(id);
            // When the name is empty, null or absent, the description becomes the title instead.
            std::string title = text_column(sessions, 1);
            if (title.empty()) title = text_column(sessions, 2);
            c.title(title);
            c.workspace(text_column(sessions, 3));
            // Both session times go through sqlite_time, so they match the ISO form of the message
            // times.
            c.started_at(sqlite_time(text_column(sessions, 4)));
            c.updated_at(sqlite_time(text_column(sessions, 5)));
            sqlite::Statement rows = store.db().prepare(messages_sql);
            rows.bind(1, std::string_view(id));
            // The calls live for one session. Whatever goose_message records in them carries over
            // to the session's later messages, but never into another session.
            formats::ToolCalls calls;
            while (rows.step()) {
                const std::optional<json::Value> content = json_column(rows, 1);
                // A message whose content_json is null, too large, not JSON or not an array is
                // skipped, and the session goes on.
                if (!content || !content->is_array()) continue;
                // Column 2 is NULL when the store has no created_timestamp, and time_text receives
                // it like that.
                formats::goose_message(text_column(rows, 0), content->as_array(),
                                       formats::time_text(rows.value(2)), calls, c);
            }
            // finish may yield nothing for a session. That session is then left out, and the loop
            // moves on to the next one.
            if (auto conversation =
                    std::move(c).finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }
};

}  // namespace

// The registry calls this once when it builds its list of readers.
std::unique_ptr<StoreReader> make_goose_store_reader() {
    return std::make_unique<GooseStoreReader>();
}

}  // namespace qv::discovery::stores
