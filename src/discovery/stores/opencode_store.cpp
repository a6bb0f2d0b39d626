// opencode's SQLite store (1.2 on), ~/.local/share/opencode/opencode.db, and
// Kilo's CLI's kilo.db: "session" (id, title, directory, time_created,
// time_updated, model), "message" (id, session_id, time_created, data) and
// "part" (id, message_id, session_id, time_created, data), where "data" is
// the same JSON record the file storage kept (role, modelID, path, error;
// the parts' type, text, tool, state). Ids sort in the order they were made.
#include "core/fs/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/opencode_parts.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::text_at;

class OpencodeStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "opencode-sqlite"; }

    // The store is taken as opencode's only if all three tables have the listed columns. The
    // optional model column is checked later, in read.
    bool recognise(const Store& store) const override {
        return store.has_columns("session", {"id", "title", "directory"}) &&
               store.has_columns("message", {"id", "session_id", "data"}) &&
               store.has_columns("part", {"message_id", "session_id", "data"});
    }

    // The file name "kilo.db", or any single path component equal to "kilo", marks the store as
    // Kilo CLI's. For example, .../kilo/opencode.db is attributed to Kilo CLI, and every other
    // path to opencode.
    formats::ToolRef tool(const std::filesystem::path& path) const override {
        if (fs::path_text(path.filename()) == "kilo.db") return {"kilo-cli", "Kilo CLI"};
        for (const auto& part : path) {
            if (part == "kilo") return {"kilo-cli", "Kilo CLI"};
        }
        return {"opencode", "opencode"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        const bool has_model = store.has_columns("session", {"model"});
        // Sessions come newest-updated first, with at most `limit` of them. A store without a
        // model column has NULL in column 5.
        sqlite::Statement sessions =
            store.db().prepare("SELECT id, title, directory, time_created, time_updated, " +
                               std::string(has_model ? "model" : "NULL") +
                               " FROM session ORDER BY time_updated DESC LIMIT ?");
        sessions.bind(1, limit);

        std::vector<Conversation> out;
        while (sessions.step()) {
            const std::string id = text_column(sessions, 0);
            formats::ConversationBuilder c(tool, format());
            c.session_id(id);
            // A placeholder title is not passed on, so the builder's title is left unset.
            if (const std::string title = text_column(sessions, 1);
                !formats::opencode_placeholder_title(title))
                c.title(title);
            c.workspace(text_column(sessions, 2));
            c.started_at(formats::time_text(sessions.value(3)));
            c.updated_at(formats::time_text(sessions.value(4)));
            // The model column holds JSON, and only its "id" member is used. If the column is null
            // or not JSON, no model is set.
            if (const std::optional<json::Value> model = json_column(sessions, 5))
                c.model(text_at(*model, "id"));
            // The messages must be added after the session's own fields are set and before finish
            // is called.
            read_messages(store, id, c);
            if (auto conversation =
                    std::move(c).finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }

  private:
    // The session's messages with their parts, in one pass over both
    // tables joined in the order they were made.
    static void read_messages(const Store& store, const std::string& session,
                              formats::ConversationBuilder& out) {
        // The LEFT JOIN keeps a message that has no parts as one row with p.data NULL, so its
        // error is still reported. Ordering by m.id after the time keeps each message's rows
        // together, and p.id puts the parts in the order they were made.
        sqlite::Statement rows = store.db().prepare(
            "SELECT m.id, m.time_created, m.data, p.data FROM message m "
            "LEFT JOIN part p ON p.message_id = m.id "
            "WHERE m.session_id = ? ORDER BY m.time_created, m.id, p.id");
        rows.bind(1, std::string_view(session));
        // This is the id of the message whose rows are being read. Each message's role, model and
        // time are read once, from its first row.
        std::string current;
        std::optional<json::Value> message;
        bool answer = false;
        std::string model;
        std::string time;
        // A message's error is added after all of its parts. close runs when the next message
        // starts and once more after the last row.
        const auto close = [&] {
            if (message) formats::opencode_error(*message, time, out);
        };
        while (rows.step()) {
            const std::string id = text_column(rows, 0);
            if (id != current) {
                close();
                current = id;
                // If the data is null or not JSON, an empty record stands in. The role and model
                // then read as empty, so the message's parts are handed over as not an answer.
                message = json_column(rows, 2);
                const json::Value empty;
                const json::Value& record = message ? *message : empty;
                answer = text_at(record, "role") == "assistant";
                model = text_at(record, "modelID");
                time = formats::time_text(rows.value(1));
            }
            // The NULL part of a message without parts gives no JSON, so nothing is added for that
            // row.
            if (const std::optional<json::Value> part = json_column(rows, 3))
                formats::opencode_part(*part, answer, model, time, out);
        }
        // Without this call, the last message's error would never be reported.
        close();
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_opencode_store_reader() {
    return std::make_unique<OpencodeStoreReader>();
}

}  // namespace qv::discovery::stores
