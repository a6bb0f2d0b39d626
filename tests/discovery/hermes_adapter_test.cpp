#include "discovery/adapters/hermes_adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "discovery/adapters/sqlite_database.h"
#include "sqlite_fixture.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;
using test::make_store;

DetectedTool hermes_tool(std::vector<std::string> hints = {}) {
    DetectedTool tool;
    tool.definition.id = "hermes-agent";
    tool.definition.name = "Hermes Agent";
    tool.definition.adapter = "hermes";
    tool.definition.data_hints = std::move(hints);
    return tool;
}

// The layout of the Hermes agent's "state.db" (WAL mode, with its full-text
// index), cut down to the columns the reader looks at and a few it does not.
const std::string HERMES_SCHEMA =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, source TEXT, model TEXT, title TEXT,"
    " started_at REAL NOT NULL, updated_at REAL, cwd TEXT, message_count INTEGER);"
    "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT, role TEXT,"
    " content TEXT, tool_call_id TEXT, tool_name TEXT, timestamp REAL, token_count INTEGER);"
    "CREATE VIRTUAL TABLE messages_fts USING fts5(content);";

const std::string HERMES_ROWS =
    "INSERT INTO sessions VALUES"
    " ('s1', 'cli', 'model-a', '  Oldest session  ', 1000, 1000, '/work/a', 1),"
    " ('s2', 'cli', 'model-b', '   ', 2900, 3000, NULL, 3),"
    " ('s3', 'telegram', NULL, NULL, 1900, 2000, '/work/c', 1),"
    " ('s4', 'cli', 'model-d', 'no messages', 3900, 4000, NULL, 0);"
    "INSERT INTO messages (session_id, role, content, tool_name, timestamp) VALUES"
    " ('s1', 'user', 'old question', NULL, 1000),"
    " ('s2', 'tool', 'command output', 'terminal', 2950.25),"
    " ('s2', 'user', '  what is in this folder?  ', 'ignored', 2940),"
    " ('s2', 'assistant', '', NULL, 2960),"
    " ('s2', 'assistant', 'Three files.', NULL, 2970),"
    " ('s3', 'assistant', 'a reminder without a question', NULL, 1950);"
    "INSERT INTO messages_fts (content) SELECT content FROM messages;";

TEST(HermesReader, SessionsNewestFirstWithTheirMessages) {
    test::TempDir dir;
    const auto path = make_store(dir / "state.db", HERMES_SCHEMA + HERMES_ROWS);
    const auto before = test::tree_state(dir.path());

    const auto conversations = detail::read_hermes(path, hermes_tool(), 10);
    ASSERT_EQ(conversations.size(), 3u);  // s4 has no messages
    const Conversation& s2 = conversations[0];
    EXPECT_EQ(s2.id, stable_id({"hermes-agent", fs::path_text(path), "s2"}));
    EXPECT_EQ(s2.title, "what is in this folder?");  // blank title: first user message
    EXPECT_EQ(s2.source_path, fs::path_text(path));
    EXPECT_EQ(s2.source_tool_id, "hermes-agent");
    EXPECT_EQ(s2.source_tool_name, "Hermes Agent");
    EXPECT_EQ(s2.started_at, "1970-01-01T00:48:20+00:00");
    EXPECT_EQ(s2.updated_at, "1970-01-01T00:50:00+00:00");
    EXPECT_EQ(s2.model, "model-b");
    EXPECT_EQ(s2.workspace_path, "");
    EXPECT_EQ(s2.metadata.find("native_session_id")->as_text(), "s2");
    EXPECT_EQ(s2.metadata.find("format")->as_text(), "hermes-sqlite");
    // Ordered by time; the blank message is left out.
    ASSERT_EQ(s2.messages.size(), 3u);
    EXPECT_EQ(s2.messages[0].content, "what is in this folder?");
    EXPECT_EQ(s2.messages[0].tool_name, "");  // a tool name only for tool messages
    EXPECT_EQ(s2.messages[1].role, "tool");
    EXPECT_EQ(s2.messages[1].tool_name, "terminal");
    EXPECT_EQ(s2.messages[1].timestamp, "1970-01-01T00:49:10.250000+00:00");
    EXPECT_EQ(s2.messages[2].index, 2);
    EXPECT_EQ(s2.messages[2].id, "5");

    EXPECT_EQ(conversations[1].title, "Hermes s3");  // no title, no user message
    EXPECT_EQ(conversations[1].workspace_path, "/work/c");
    EXPECT_EQ(conversations[2].title, "Oldest session");

    // The limit counts sessions read, with or without messages.
    const auto two = detail::read_hermes(path, hermes_tool(), 2);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].metadata.find("native_session_id")->as_text(), "s2");
    EXPECT_TRUE(detail::read_hermes(path, hermes_tool(), 0).empty());

    // A WAL store without its log is read in place without a trace.
    EXPECT_EQ(test::tree_state(dir.path()), before);
}

TEST(HermesReader, StoresOfAnotherLayoutGiveNothingOrFail) {
    test::TempDir dir;
    const auto no_messages = make_store(dir / "a.db", "CREATE TABLE sessions (id TEXT);");
    EXPECT_TRUE(detail::read_hermes(no_messages, hermes_tool(), 5).empty());
    const auto no_content = make_store(
        dir / "b.db",
        "CREATE TABLE sessions (id TEXT); CREATE TABLE messages (session_id TEXT, parts TEXT);"
        "INSERT INTO sessions VALUES ('x'); INSERT INTO messages VALUES ('x', 'hello');");
    EXPECT_TRUE(detail::read_hermes(no_content, hermes_tool(), 5).empty());
    EXPECT_THROW(detail::read_hermes(dir.write("c.db", "no database"), hermes_tool(), 5),
                 sqlite::SqliteError);
}

TEST(HermesAdapterTest, ReadsTheStoresAmongTheRootsAndReportsThem) {
    test::TempDir dir;
    test::ScopedEnv home("HERMES_HOME", (dir / "home").string());
    make_store(dir / "home" / "state.db", HERMES_SCHEMA + HERMES_ROWS);
    make_store(
        dir / "profile" / "state.db",
        HERMES_SCHEMA +
            "INSERT INTO sessions VALUES ('p1', 'cli', NULL, 'Profile chat', 1, 5000, NULL, 1);"
            "INSERT INTO messages (session_id, role, content) VALUES ('p1', 'user', 'hi');");
    dir.write("sessions/ignored.json",
              R"([{"role":"user","content":"not read: the stores gave enough"}])");

    std::vector<std::string> progress;
    DiscoveryOptions options;
    options.progress = [&](const std::string& p) { progress.push_back(p); };
    const auto tool =
        hermes_tool({fs::path_text(dir / "profile" / "state.db"), fs::path_text(dir / "sessions")});
    const auto conversations = HermesAdapter().discover(tool, options, nullptr);
    ASSERT_EQ(conversations.size(), 4u);
    EXPECT_EQ(conversations[0].title, "Profile chat");
    EXPECT_EQ(progress, (std::vector<std::string>{fs::path_text(dir / "profile" / "state.db"),
                                                  fs::path_text(dir / "home" / "state.db")}));

    // Once enough conversations are collected no further store is opened.
    progress.clear();
    options.max_conversations = 1;
    EXPECT_EQ(HermesAdapter().discover(tool, options, nullptr).size(), 1u);
    EXPECT_EQ(progress, std::vector<std::string>{fs::path_text(dir / "profile" / "state.db")});
}

TEST(HermesAdapterTest, SessionsThatSayTheSameAreStillTwoSessions) {
    test::TempDir dir;
    test::ScopedEnv home("HERMES_HOME", std::nullopt);
    // Both sessions share the store's path as source path and open with the
    // same word: the same fingerprint, yet two conversations.
    const auto path =
        make_store(dir / "state.db", HERMES_SCHEMA +
                                         "INSERT INTO sessions VALUES ('a', 'cli', NULL, NULL, 1, "
                                         "1, NULL, 1), ('b', 'cli', NULL, NULL, 2, 2, NULL, 1);"
                                         "INSERT INTO messages (session_id, role, content) VALUES "
                                         "('a', 'user', 'hello'), ('b', 'user', 'hello');");
    const auto found = HermesAdapter().discover(hermes_tool({fs::path_text(path)}), {}, nullptr);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].metadata.find("native_session_id")->as_text(), "b");
    EXPECT_EQ(found[1].metadata.find("native_session_id")->as_text(), "a");
    EXPECT_EQ(found[0].title, found[1].title);
}

TEST(HermesAdapterTest, FallsBackToTheGenericReaderAndThenToTheFileWalk) {
    test::TempDir dir;
    test::ScopedEnv home("HERMES_HOME", std::nullopt);
    // "messages" cannot be read (its module is missing): the Hermes reader
    // fails and the generic reader reads the store's other table.
    const auto broken = make_store(
        dir / "broken" / "state.db",
        "CREATE TABLE sessions (id TEXT);"
        "CREATE TABLE notes (content TEXT, session_id TEXT); INSERT INTO notes VALUES ('a note', "
        "'n');"
        "PRAGMA writable_schema=ON;"
        "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES"
        " ('table', 'messages', 'messages', 0, 'CREATE VIRTUAL TABLE messages USING gone(x)');");
    auto found = HermesAdapter().discover(hermes_tool({fs::path_text(broken)}), {}, nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].metadata.find("format")->as_text(), "generic-sqlite");

    // No "messages" table: nothing from the stores, so the hints are walked
    // like the general adapter does, which reads the same store generically
    // and the files beside it.
    const auto other = make_store(
        dir / "other" / "state.db",
        "CREATE TABLE sessions (id TEXT);"
        "CREATE TABLE log (body TEXT, chat_id TEXT); INSERT INTO log VALUES ('x', 'c');");
    dir.write("other/sessions/chat.json",
              R"([{"role":"user","content":"a chat file"},{"role":"assistant","content":"yes"}])");
    std::vector<std::string> progress;
    DiscoveryOptions options;
    options.progress = [&](const std::string& p) { progress.push_back(p); };
    found = HermesAdapter().discover(
        hermes_tool({fs::path_text(other), fs::path_text(dir / "other" / "sessions")}), options,
        nullptr);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].metadata.find("table")->as_text(), "log");
    EXPECT_EQ(found[1].title, "a chat file");
    // The store is reported once by the Hermes reader and once by the walk.
    EXPECT_EQ(progress.size(), 3u);
}

}  // namespace
}  // namespace qv::discovery
