/*
 * Tests how GenericSQLiteAdapter::discover_database turns an arbitrary SQLite file into
 * conversations. Each test builds a store with make_store or a live writer and reads it through
 * the local read helper, which always uses the same editor tool. The tests cover which ItemTable
 * keys and which message tables count, how titles, ids, source paths, roles, times and models are
 * derived, and how the conversation limit is applied. They also check that unreadable, corrupt or
 * locked stores come back empty without an exception.
 */
#include "discovery/adapters/generic_sqlite_adapter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "sqlite_fixture.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;
using test::make_store;
using test::sql_text;

// The tool's id and name must reappear in every conversation as source_tool_id and
// source_tool_name, and the id also feeds each stable id.
DetectedTool editor_tool() {
    DetectedTool tool;
    tool.definition.id = "cursor";
    tool.definition.name = "Cursor";
    tool.definition.adapter = "vscode-family";
    return tool;
}

// The default limit of 250 is far above any store built here, so only calls that pass a smaller
// max test the limit.
std::vector<Conversation> read(const stdfs::path& path, std::int64_t max = 250) {
    return GenericSQLiteAdapter().discover_database(path, editor_tool(), max);
}

// The first user message of this two-message chat becomes the title. The same value is stored
// under both chat and non-chat keys.
const std::string CHAT_JSON = R"([{"role":"user","content":"How do I open a file read-only?"},)"
                              R"({"role":"assistant","content":"Pass the read-only flag."}])";

TEST(GenericSqlite, EditorStateStoreYieldsItsChatKeys) {
    test::TempDir dir;
    const auto path =
        make_store(dir / "state.vscdb",
                   "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
                   "INSERT INTO ItemTable VALUES ('workbench.panel.aichat.view/chatdata', " +
                       sql_text(CHAT_JSON) +
                       ");"
                       // Not a chat key, although the value is a chat.
                       "INSERT INTO ItemTable VALUES ('editor.fontSize', " +
                       sql_text(CHAT_JSON) +
                       ");"
                       // Chat keys whose values hold none.
                       "INSERT INTO ItemTable VALUES ('chat.short', '[{\"a\":1}]');"
                       "INSERT INTO ItemTable VALUES ('chat.notjson', 'this is long enough but it "
                       "is no JSON at all');"
                       "INSERT INTO ItemTable VALUES ('chat.binary', CAST(" +
                       sql_text(CHAT_JSON) +
                       " AS BLOB));"
                       "INSERT INTO ItemTable VALUES ('chat.empty', '{\"settings\": {\"fontSize\": "
                       "14, \"x\": true}}');");

    // Only the first row survives. editor.fontSize fails the key check even though its value is a
    // chat. The other chat.* keys hold no usable chat: a short array, text that is not JSON, a
    // BLOB copy, or an object without messages.
    const auto conversations = read(path);
    ASSERT_EQ(conversations.size(), 1u);
    const Conversation& c = conversations[0];
    const std::string key = "workbench.panel.aichat.view/chatdata";
    EXPECT_EQ(c.title, "How do I open a file read-only?");
    // The file path and the item key are joined with "::", so each key in one file is a separate
    // source.
    EXPECT_EQ(c.source_path, fs::path_text(path) + "::" + key);
    EXPECT_EQ(c.id, stable_id({"cursor", fs::path_text(path), key}));
    EXPECT_EQ(c.source_tool_id, "cursor");
    EXPECT_EQ(c.source_tool_name, "Cursor");
    EXPECT_EQ(c.messages.size(), 2u);
    EXPECT_EQ(c.messages[1].role, "assistant");
    // ItemTable rows carry no time, so updated_at stays empty.
    EXPECT_EQ(c.updated_at, "");
    EXPECT_EQ(c.metadata.find("format")->as_text(), "vscode-state-vscdb");
    EXPECT_EQ(c.metadata.find("storage_key")->as_text(), key);
}

TEST(GenericSqlite, ItemTableTitlesFallBackToTheKeyAndRespectTheLimit) {
    test::TempDir dir;
    const std::string no_user =
        R"([{"role":"assistant","content":"Only the assistant speaks here."},)"
        R"({"role":"assistant","content":"And once more."}])";
    // The capitalised column names Key and Value are still recognised as the key and value
    // columns.
    std::string sql = "CREATE TABLE ItemTable (Key TEXT, Value TEXT);";
    // Row task0 holds a chat with only assistant messages. Rows task1 to task4 hold CHAT_JSON
    // padded with 1 to 4 trailing blanks.
    for (int i = 0; i < 5; ++i) {
        sql += "INSERT INTO ItemTable VALUES ('roo/history/task" + std::to_string(i) + "', " +
               sql_text(i == 0 ? no_user : CHAT_JSON + std::string(i, ' ')) + ");";
    }
    const auto path = make_store(dir / "global.db", sql);
    const auto all = read(path);
    // Four values differ only by trailing blanks: one conversation each, as
    // their keys (and so their source paths) differ.
    ASSERT_EQ(all.size(), 5u);
    // With no user message the title falls back to the last segment of the key:
    // "roo/history/task0" gives "task0".
    EXPECT_EQ(all[0].title, "task0");
    // A limit of 2 cuts the five rows to two, and a zero or negative limit yields nothing at all.
    EXPECT_EQ(read(path, 2).size(), 2u);
    EXPECT_TRUE(read(path, 0).empty());
    EXPECT_TRUE(read(path, -3).empty());
}

TEST(GenericSqlite, MessageTablesGiveOneConversationPerSession) {
    test::TempDir dir;
    const auto path = make_store(
        dir / "agent.sqlite",
        // No time column: rows in the order SQLite returns them, no role.
        "CREATE TABLE notes (rowid_alias INTEGER PRIMARY KEY, content TEXT, thread_id TEXT);"
        "INSERT INTO notes (content, thread_id) VALUES ('first of t1', 't1'), ('first of t2', "
        "'t2'),"
        " ('second of t1', 't1'), ('   ', 't1'), ('orphan', NULL);"
        // Only "id" for the time: ordered by it and converted as a time.
        "CREATE TABLE chat_rows (id INTEGER, session_id TEXT, role TEXT, body TEXT, model);"
        "INSERT INTO chat_rows VALUES (1700000200, 's', 'assistant', 'later answer', 0),"
        " (1700000100, 's', 'User', 'earlier question', 'gpt-x');"
        // Content but no session column: not a message table.
        "CREATE TABLE files (path TEXT, content TEXT);"
        "INSERT INTO files VALUES ('a.txt', 'file text');"
        // Bookkeeping and full-text tables are never read.
        "CREATE VIRTUAL TABLE messages_fts USING fts5(content, session_id);"
        "INSERT INTO messages_fts VALUES ('indexed copy', 'fts-session');"
        "CREATE TABLE messages_fts_extra (content TEXT, session_id TEXT);"
        "INSERT INTO messages_fts_extra VALUES ('shadow-like', 'x');"
        "CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT, chat_id TEXT);");

    // The three conversations are t1 and t2 from notes, where the row with a NULL thread is
    // skipped, plus s from chat_rows. files lacks a session column, the full-text table and its
    // lookalike are skipped, and seq has no rows.
    const auto conversations = read(path);
    ASSERT_EQ(conversations.size(), 3u);
    const Conversation& t1 = conversations[0];
    // Without a user message the title joins the table name and the session with a middle dot.
    EXPECT_EQ(t1.title, "notes \u00b7 t1");  // no user message: table and session
    EXPECT_EQ(t1.source_path, fs::path_text(path) + "::notes:t1");
    EXPECT_EQ(t1.id, stable_id({"cursor", fs::path_text(path), "notes", "t1"}));
    // The blank "   " row is left out, so t1 keeps only its two real messages.
    ASSERT_EQ(t1.messages.size(), 2u);
    EXPECT_EQ(t1.messages[0].content, "first of t1");
    EXPECT_EQ(t1.messages[1].content, "second of t1");
    EXPECT_EQ(t1.messages[1].index, 1);
    EXPECT_EQ(t1.messages[0].role, "unknown");
    EXPECT_EQ(t1.metadata.find("format")->as_text(), "generic-sqlite");
    EXPECT_EQ(t1.metadata.find("table")->as_text(), "notes");
    EXPECT_EQ(t1.metadata.find("native_session_id")->as_text(), "t1");
    EXPECT_EQ(conversations[1].metadata.find("native_session_id")->as_text(), "t2");

    const Conversation& s = conversations[2];
    EXPECT_EQ(s.title, "earlier question");
    ASSERT_EQ(s.messages.size(), 2u);
    EXPECT_EQ(s.messages[0].content, "earlier question");
    EXPECT_EQ(s.messages[0].role, "user");
    // Rows are ordered by id, so 1700000100 comes first although it was inserted second. As
    // seconds since the epoch it converts to 2023-11-14T22:15:00 UTC. The role "User" is lowered
    // to "user".
    EXPECT_EQ(s.messages[0].timestamp, "2023-11-14T22:15:00+00:00");
    EXPECT_EQ(s.messages[0].model, "gpt-x");
    EXPECT_EQ(s.messages[0].id, "1700000100");
    EXPECT_EQ(s.messages[1].model, "");  // 0 counts as no model

    // Sessions are read only as far as conversations are wanted.
    EXPECT_EQ(read(path, 1).size(), 1u);
}

TEST(GenericSqlite, QuotedNamesAndATableWhoseColumnsCannotBeListed) {
    test::TempDir dir;
    // The doubled quotes in the table name must be quoted again when the reader queries the table.
    const auto path = make_store(
        dir / "odd.db",
        R"(CREATE TABLE "we""ird ""table" ("Content" TEXT, "Chat_ID" TEXT, "Time" INTEGER);)"
        R"(INSERT INTO "we""ird ""table" VALUES ('late', 'c', 2), ('early', 'c', 1);)"
        // A virtual table of a module this build does not have: SQLite
        // cannot even list its columns. It is passed over.
        "PRAGMA writable_schema=ON;"
        "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES"
        " ('table', 'vectors', 'vectors', 0, 'CREATE VIRTUAL TABLE vectors USING "
        "no_such_module(x)');");
    const auto conversations = read(path);
    ASSERT_EQ(conversations.size(), 1u);
    // The metadata records the name unquoted, with single quote characters.
    EXPECT_EQ(conversations[0].metadata.find("table")->as_text(), "we\"ird \"table");
    ASSERT_EQ(conversations[0].messages.size(), 2u);
    // The Time column orders the rows, so "early" (Time 1) precedes "late" (Time 2).
    EXPECT_EQ(conversations[0].messages[0].content, "early");
}

TEST(GenericSqlite, UnreadableStoresYieldNothing) {
    test::TempDir dir;
    // A 16-byte SQLite header, including its NUL, is padded with filler to 8192 bytes. The file
    // looks like a database, but its pages are not valid.
    std::string corrupt("SQLite format 3\0", 16);
    corrupt += std::string(8176, '\x5a');
    // The cases are plain text, a corrupt database, an empty file, a missing path and a directory.
    // Each must yield an empty result.
    const stdfs::path cases[] = {
        dir.write("notes.db", "just some text with a database suffix, nothing more"),
        dir.write("corrupt.db", corrupt),
        dir.write("empty.sqlite", ""),
        dir / "missing.db",
        dir.path(),  // a folder
    };
    for (const auto& path : cases) {
        EXPECT_TRUE(read(path).empty()) << path;
    }
}

TEST(GenericSqlite, AStoreLockedLongerThanTheTimeoutYieldsNothing) {
    test::TempDir dir;
    const auto path = dir / "busy.db";
    // The writer keeps its own connection open, so it can hold a lock while the adapter reads.
    test::SqliteWriter tool(path);
    tool.exec(
        "CREATE TABLE m (content TEXT, session_id TEXT); INSERT INTO m VALUES ('hello there', "
        "'s');");
    ASSERT_EQ(read(path).size(), 1u);

    // The open exclusive transaction blocks every reader until the ROLLBACK below.
    tool.exec("BEGIN EXCLUSIVE; INSERT INTO m VALUES ('more', 's');");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(read(path).empty());
    // It waited for the lock before giving up.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
    tool.exec("ROLLBACK;");
    // Once the lock is released the same store reads normally again.
    EXPECT_EQ(read(path).size(), 1u);
}

}  // namespace
}  // namespace qv::discovery
