/*
 * Reads conversations out of one SQLite store in two passes. The first reads the VS Code style
 * key-value table "ItemTable", keeping rows whose key contains a chat word and whose value parses
 * as JSON with messages. The second looks at other tables that have both a content and a session
 * column, and makes one conversation per distinct session value. Each pass gets only the room left
 * under the caller's limit, and the joined result is deduplicated and trimmed to that limit.
 */
#include "discovery/adapters/generic_sqlite_adapter.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "discovery/adapters/base_adapter.h"
#include "discovery/adapters/sqlite_database.h"
#include "discovery/adapters/sqlite_rows.h"
#include "discovery/adapters/store_access.h"
#include "discovery/cache/dedup.h"
#include "discovery/extraction/messages.h"
#include "discovery/extraction/values.h"

namespace qv::discovery {

namespace {

using sqlite::Database;
using sqlite::sql_identifier;
using sqlite::Statement;

// Item-table values shorter than this hold no conversation.
constexpr std::size_t MIN_ITEM_VALUE_CHARS = 20;

// Words that mark the keys under which editors and their extensions keep
// chat state.
constexpr std::string_view CHAT_KEY_WORDS[] = {"chat",  "conversation", "history",
                                               "cline", "roo",          "cursor"};

// Fills only the source tool fields; each reader sets the id, title, messages, source path and
// metadata itself.
Conversation base_conversation(const DetectedTool& tool) {
    Conversation c;
    c.source_tool_id = tool.id();
    c.source_tool_name = tool.name();
    return c;
}

// Text after the last '/', or the whole key when it has none: "a/b/chat" gives "chat". It is the
// title fallback for item-table rows.
std::string last_segment(std::string_view key) {
    const std::size_t slash = key.rfind('/');
    return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

// `_read_vscode_item_table`.
void read_item_table(const Database& db, const std::string& db_path, const DetectedTool& tool,
                     std::int64_t limit, std::vector<Conversation>& out) {
    // Column names are picked from the table's real columns, so a table lacking a key or value
    // column yields nothing instead of a failing query.
    const std::vector<std::string> columns = db.table_columns("ItemTable");
    const std::string key_column = sqlite::pick_column(columns, {"key"});
    const std::string value_column = sqlite::pick_column(columns, {"value"});
    if (key_column.empty() || value_column.empty()) return;

    const std::string key = sql_identifier(key_column);
    std::string sql = "SELECT " + key + ", " + sql_identifier(value_column) + " FROM " +
                      sql_identifier("ItemTable") + " WHERE ";
    // One case-insensitive substring test per chat word, joined by OR; the words are already lower
    // case, so only the key needs lower().
    for (std::size_t i = 0; i < std::size(CHAT_KEY_WORDS); ++i) {
        if (i > 0) sql += " OR ";
        sql += "instr(lower(" + key + "), ?) > 0";
    }
    sql += " LIMIT ?";
    Statement stmt = db.prepare(sql);
    // The index runs 1 to 6 for the six words and is left at 7, the LIMIT placeholder.
    int index = 1;
    for (std::string_view word : CHAT_KEY_WORDS) stmt.bind(index++, word);
    stmt.bind(index, MAX_ITEM_TABLE_ROWS);

    // The stop point is counted from out's current size, so only `limit` new conversations are
    // added: with out.size() 3 and limit 5 the loop stops at 8. The SQL LIMIT caps rows scanned,
    // not conversations kept.
    const std::int64_t wanted = static_cast<std::int64_t>(out.size()) + limit;
    while (static_cast<std::int64_t>(out.size()) < wanted && stmt.step()) {
        // Binary values are skipped: editors keep no chat JSON in them.
        if (!stmt.is_text(1)) continue;
        const json::Value value = stmt.value(1);
        const std::string_view trimmed = text::trim(value.as_text());
        // Length is counted in code points after trimming, so 20 multi-byte characters pass the
        // check.
        if (text::code_point_length(trimmed) < MIN_ITEM_VALUE_CHARS) continue;
        auto parsed = json::parse(trimmed);
        if (!parsed) continue;
        std::vector<ChatMessage> messages = extract_messages_from_json(parsed.value());
        if (messages.empty()) continue;

        const std::string storage_key = detail::text_form(stmt.value(0));
        Conversation c = base_conversation(tool);
        // The id is built from tool id, store path and storage key together, so one key in one
        // store always maps to the same id.
        c.id = stable_id({tool.id(), db_path, storage_key});
        c.title = detail::title_from_messages(messages, last_segment(storage_key));
        c.messages = std::move(messages);
        c.source_path = db_path + "::" + storage_key;
        c.metadata.append_unchecked("format", "vscode-state-vscdb");
        c.metadata.append_unchecked("storage_key", storage_key);
        out.push_back(std::move(c));
    }
}

// Prefix match: "messages_fts_data" is skipped as well as "messages_fts".
bool skipped_table(std::string_view name) {
    return name.starts_with("sqlite_") || name.starts_with("messages_fts");
}

// Column names chosen for one table; an empty name means the table lacks that column. Content and
// session are required, the rest optional.
struct MessageTable {
    std::string name;
    std::string content, role, session, time, model, message_id;
};

// One conversation per session of a table, rows in time order. A failing
// query ends the table; what it gave so far stays.
void read_message_table(const Database& db, const MessageTable& t, const std::string& db_path,
                        const DetectedTool& tool, std::int64_t limit,
                        std::vector<Conversation>& out) {
    const std::string table = sql_identifier(t.name);
    const std::string session = sql_identifier(t.session);
    std::vector<json::Value> sessions;
    // The first query collects up to `limit` distinct non-null session values, since each session
    // becomes at most one conversation.
    try {
        Statement stmt = db.prepare("SELECT DISTINCT " + session + " FROM " + table + " WHERE " +
                                    session + " IS NOT NULL LIMIT ?");
        stmt.bind(1, limit);
        while (stmt.step()) sessions.push_back(stmt.value(0));

        std::string rows_sql =
            "SELECT " +
            detail::message_columns(t.content, t.role, t.time, t.model, {}, t.message_id) +
            " FROM " + table + " WHERE " + session + " = ?";
        // Without a time column, rows come in whatever order SQLite returns them.
        if (!t.time.empty()) rows_sql += " ORDER BY " + sql_identifier(t.time) + " ASC";
        rows_sql += " LIMIT ?";

        for (const json::Value& session_value : sessions) {
            // The row query is prepared anew for each session and capped at MAX_SESSION_ROWS rows.
            Statement rows = db.prepare(rows_sql);
            rows.bind(1, session_value);
            rows.bind(2, MAX_SESSION_ROWS);
            std::vector<ChatMessage> messages = detail::messages_from_rows(rows, !t.role.empty());
            if (messages.empty()) continue;
            const std::string session_id = detail::text_form(session_value);
            Conversation c = base_conversation(tool);
            c.id = stable_id({tool.id(), db_path, t.name, session_id});
            // Fallback title "table · session", e.g. "chats · 42".
            c.title = detail::title_from_messages(messages, t.name + " \u00b7 " + session_id);
            c.messages = std::move(messages);
            c.source_path = db_path + "::" + t.name + ":" + session_id;
            c.metadata.append_unchecked("format", "generic-sqlite");
            c.metadata.append_unchecked("table", t.name);
            c.metadata.append_unchecked("native_session_id", session_id);
            out.push_back(std::move(c));
        }
    } catch (const sqlite::SqliteError&) {
    }
}

// `_read_message_tables`.
void read_message_tables(const Database& db, const std::vector<std::string>& tables,
                         const std::string& db_path, const DetectedTool& tool, std::int64_t limit,
                         std::vector<Conversation>& out) {
    // Each table is offered only what is still missing. The first MAX_MESSAGE_TABLES names are
    // considered, skipped ones included, so later tables are never looked at.
    const std::int64_t wanted = static_cast<std::int64_t>(out.size()) + limit;
    const std::size_t count = std::min(tables.size(), MAX_MESSAGE_TABLES);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t missing = wanted - static_cast<std::int64_t>(out.size());
        if (missing <= 0) break;
        if (skipped_table(tables[i])) continue;
        std::vector<std::string> columns;
        try {
            columns = db.table_columns(tables[i]);
        } catch (const sqlite::SqliteError&) {
            // A table whose columns cannot be listed (a virtual table of a
            // module this build lacks) is passed over; the others still count.
            continue;
        }
        MessageTable t;
        t.name = tables[i];
        t.content = sqlite::pick_column(columns, {"content", "text", "message", "body"});
        t.session = sqlite::pick_column(
            columns, {"session_id", "conversation_id", "chat_id", "thread_id", "task_id"});
        // Without both a content and a session column no per-session query can be built, so the
        // table is passed over.
        if (t.content.empty() || t.session.empty()) continue;
        t.role = sqlite::pick_column(columns, {"role", "sender", "author", "type"});
        // "id" ends both the time and the message-id lists, so a table with only an id column is
        // ordered by it.
        t.time = sqlite::pick_column(columns, {"created_at", "timestamp", "time", "date", "id"});
        t.model = sqlite::pick_column(columns, {"model", "model_id", "model_name"});
        t.message_id =
            sqlite::pick_column(columns, {"message_id", "messageId", "event_id", "eventId", "id"});
        read_message_table(db, t, db_path, tool, missing, out);
    }
}

}  // namespace

std::vector<Conversation> GenericSQLiteAdapter::discover_database(
    const std::filesystem::path& path, const DetectedTool& tool,
    std::int64_t max_conversations) const {
    // A non-positive limit returns before the store is opened.
    if (max_conversations <= 0) return {};
    const std::string db_path = fs::path_text(path);
    try {
        const Database db = open_store_in_place(path);
        const std::vector<std::string> tables = db.tables();
        std::vector<Conversation> found;
        // The item table is read first, so its conversations take room before any message table is
        // asked.
        if (std::find(tables.begin(), tables.end(), "ItemTable") != tables.end()) {
            read_item_table(db, db_path, tool, max_conversations, found);
        }
        const auto missing = max_conversations - static_cast<std::int64_t>(found.size());
        if (missing > 0) read_message_tables(db, tables, db_path, tool, missing, found);
        // Deduplication can drop entries; trimming comes afterwards so the result still respects
        // the limit.
        found = detail::deduplicate(std::move(found));
        keep_at_most(found, max_conversations);
        return found;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Locked past the timeout, corrupt, no database, gone: nothing.
        return {};
    }
}

}  // namespace qv::discovery
