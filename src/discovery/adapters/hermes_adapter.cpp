/*
 * Reads stores that pair a "sessions" table with a "messages" table keyed by session, and runs
 * discovery for such tools. discover walks the tool's expanded roots and takes only regular files
 * with an SQLite suffix. Each one goes first to a registered known-store reader, then to
 * read_hermes, and on an SQLite or filesystem error to the generic SQLite reader. Each store is
 * given only the room still left under max_conversations. If no store yields anything, the file
 * adapter walks the hints instead, and the result is deduplicated by session and trimmed to the
 * limit.
 */
#include "discovery/adapters/hermes_adapter.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "core/text/unicode.h"
#include "discovery/adapters/file_adapter.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/adapters/generic_sqlite_adapter.h"
#include "discovery/adapters/sqlite_database.h"
#include "discovery/adapters/sqlite_rows.h"
#include "discovery/adapters/store_access.h"
#include "discovery/cache/dedup.h"
#include "discovery/extraction/messages.h"
#include "discovery/extraction/values.h"
#include "discovery/stores/store_registry.h"

namespace qv::discovery {

namespace stdfs = std::filesystem;

namespace {

using sqlite::pick_column;
using sqlite::sql_identifier;

}  // namespace

namespace detail {

std::vector<Conversation> read_hermes(const stdfs::path& path, const DetectedTool& tool,
                                      std::int64_t limit) {
    // A non-positive limit returns before the store is opened.
    if (limit <= 0) return {};
    const sqlite::Database db = open_store_in_place(path);
    const std::vector<std::string> tables = db.tables();
    const auto has_table = [&tables](std::string_view name) {
        return std::find(tables.begin(), tables.end(), name) != tables.end();
    };
    // A store without both tables gives an empty result, not an error.
    if (!has_table("sessions") || !has_table("messages")) return {};

    const std::vector<std::string> session_columns = db.table_columns("sessions");
    const std::vector<std::string> message_columns = db.table_columns("messages");
    const std::string session_id = pick_column(session_columns, {"id", "session_id", "sessionId"});
    const std::string message_session =
        pick_column(message_columns, {"session_id", "sessionId", "session"});
    const std::string content =
        pick_column(message_columns, {"content", "message", "text", "body"});
    // These three columns are required to link messages to sessions and read their text; every
    // other pick is optional.
    if (session_id.empty() || message_session.empty() || content.empty()) return {};
    const std::string role =
        pick_column(message_columns, {"role", "sender", "message_role", "type"});
    const std::string title =
        pick_column(session_columns, {"title", "name", "summary", "display_name", "chat_id"});
    const std::string started =
        pick_column(session_columns, {"created_at", "createdAt", "started_at", "timestamp"});
    const std::string updated =
        pick_column(session_columns, {"updated_at", "updatedAt", "last_message_at", "timestamp"});
    const std::string workspace =
        pick_column(session_columns, {"cwd", "workspace", "workspace_path", "project_path"});
    const std::string session_model =
        pick_column(session_columns, {"model", "model_id", "model_name"});
    const std::string message_time =
        pick_column(message_columns, {"created_at", "createdAt", "timestamp", "time"});
    const std::string message_model =
        pick_column(message_columns, {"model", "model_id", "model_name"});
    const std::string tool_name = pick_column(message_columns, {"tool_name", "toolName", "name"});
    const std::string message_id =
        pick_column(message_columns, {"message_id", "messageId", "event_id", "eventId", "id"});
    const std::string order =
        pick_column(message_columns, {"created_at", "timestamp", "sequence", "idx", "id"});

    // Sessions are ordered newest first by updated time, else start time, else the id itself. With
    // only "id" and "started_at" present, the order is started_at DESC. "timestamp" is in both
    // lists, so it serves either way.
    const std::string& newest_first =
        !updated.empty() ? updated : (!started.empty() ? started : session_id);
    // The value indices read below (0 id, 1 title, 2 started, 3 updated, 4 workspace, 5 model)
    // rely on this order.
    sqlite::Statement sessions = db.prepare(
        "SELECT " +
        detail::select_list({session_id, title, started, updated, workspace, session_model}) +
        " FROM " + sql_identifier("sessions") + " ORDER BY " + sql_identifier(newest_first) +
        " DESC LIMIT ?");
    sessions.bind(1, limit);

    // This query has no row cap: every message of a session is read.
    std::string messages_sql =
        "SELECT " +
        detail::message_columns(content, role, message_time, message_model, tool_name, message_id) +
        " FROM " + sql_identifier("messages") + " WHERE " + sql_identifier(message_session) +
        " = ?";
    if (!order.empty()) messages_sql += " ORDER BY " + sql_identifier(order) + " ASC";

    const std::string db_path = fs::path_text(path);
    std::vector<Conversation> out;
    while (sessions.step()) {
        // The id value is bound as read. Its text form is used only for ids, titles and metadata.
        const json::Value id_value = sessions.value(0);
        sqlite::Statement rows = db.prepare(messages_sql);
        rows.bind(1, id_value);
        std::vector<ChatMessage> messages = detail::messages_from_rows(rows, !role.empty());
        if (messages.empty()) continue;

        const std::string native_id = detail::text_form(id_value);
        // A null or blank stored title falls back to one taken from the messages, with "Hermes
        // <id>" as the last resort.
        const json::Value stored_title = sessions.value(1);
        std::string chosen_title = stored_title.is_null()
                                       ? std::string()
                                       : std::string(text::trim(text_form(stored_title)));
        if (text::is_blank(chosen_title)) {
            chosen_title = detail::title_from_messages(messages, "Hermes " + native_id);
        }

        Conversation c;
        // The id is built from tool, store path and session id, so it stays the same between reads
        // of the same store.
        c.id = stable_id({tool.id(), db_path, native_id});
        c.title = std::move(chosen_title);
        c.source_tool_id = tool.id();
        c.source_tool_name = tool.name();
        c.messages = std::move(messages);
        c.started_at = detail::timestamp(sessions.value(2));
        c.updated_at = detail::timestamp(sessions.value(3));
        c.workspace_path = detail::text_or_empty(sessions.value(4));
        c.model = detail::text_or_empty(sessions.value(5));
        c.source_path = db_path;
        c.metadata.append_unchecked("native_session_id", native_id);
        c.metadata.append_unchecked("format", "hermes-sqlite");
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace detail

std::vector<Conversation> HermesAdapter::discover(const DetectedTool& tool,
                                                  const DiscoveryOptions& options,
                                                  DiscoveryCache* cache) const {
    const std::int64_t max = options.max_conversations;
    std::vector<Conversation> found;
    for (const stdfs::path& root : detail::expanded_roots(tool)) {
        // Stores are read in root order until the limit is reached; later roots are then not
        // opened.
        if (static_cast<std::int64_t>(found.size()) >= max) break;
        std::error_code ec;
        // The error_code overload keeps missing or unreadable roots from throwing; they are simply
        // skipped.
        if (!stdfs::is_regular_file(root, ec) || !has_sqlite_suffix(root)) continue;
        if (options.progress) options.progress(fs::path_text(root));
        const std::int64_t missing = max - static_cast<std::int64_t>(found.size());
        std::vector<Conversation> read;
        try {
            // Tools that share the table names keep their own columns
            // (Crush's "parts", Goose's "content_json").
            if (auto known = stores::read_known_store(root, tool, missing)) {
                read = std::move(*known);
            } else {
                read = detail::read_hermes(root, tool, missing);
            }
        } catch (const sqlite::SqliteError&) {
            read = GenericSQLiteAdapter().discover_database(root, tool, missing);
        } catch (const stdfs::filesystem_error&) {
            read = GenericSQLiteAdapter().discover_database(root, tool, missing);
        }
        for (Conversation& c : read) found.push_back(std::move(c));
    }
    // The file walk runs only when no store gave a single conversation.
    if (found.empty()) found = FileAdapter().discover(tool, options, cache);
    found = detail::deduplicate_sessions(std::move(found));
    keep_at_most(found, max);
    return found;
}

}  // namespace qv::discovery
