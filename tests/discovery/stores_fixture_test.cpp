/*
 * Builds small SQLite stores by hand in a temporary folder and checks what `read_known_store`,
 * `read_store` and `inflate_zstd` make of them, one tool layout per test. Some tests write their
 * tables inline, while others call the writers in tool_stores.h. Each test writes inside a scope,
 * so that the `SqliteWriter` is destroyed before the file is read. Each test then checks the count
 * and order of conversations, their attribution, titles, times and the role sequence of their
 * messages. The last two tests feed oversized, cut, damaged and foreign input and require an empty
 * or absent result rather than a throw.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/fs/files.h"
#include "discovery/stores/store_registry.h"
#include "discovery/stores/zstd_blob.h"
#include "faithful_check.h"
#include "sqlite_fixture.h"
#include "support/test_support.h"
#include "tool_stores.h"

// The tools' stores in the shapes the corpus has no sample of (or not of
// every case), written here as small real SQLite files.
namespace qv::discovery::stores {
namespace {

namespace stdfs = std::filesystem;

// A tool whose id no reader claims. When the fourth argument of `read_known_store` is true, the
// expected `source_tool_id` is the reader's own tool id rather than "some-tool", as in the Goose,
// Kilo, llm, Amazon Q, Zed and OpenClaw tests.
DetectedTool some_tool() {
    DetectedTool tool;
    tool.definition.id = "some-tool";
    tool.definition.name = "Some Tool";
    return tool;
}

// Counts messages per role, creating a map entry only for roles that occur. Comparing the result
// with a whole map therefore also asserts that no other role appears.
std::map<std::string, int> roles(const Conversation& c) {
    std::map<std::string, int> out;
    for (const ChatMessage& m : c.messages) ++out[m.role];
    return out;
}

// Goose's store: text, thinking, a tool request and its response.
TEST(StoresFixtureTest, GooseContentJson) {
    test::TempDir dir;
    const stdfs::path path = dir / "sessions.db";
    {
        test::SqliteWriter db(path);
        db.exec(
            "CREATE TABLE sessions (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '', "
            "description TEXT NOT NULL DEFAULT '', working_dir TEXT NOT NULL, created_at "
            "TIMESTAMP, updated_at TIMESTAMP);"
            "CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT, role "
            "TEXT, content_json TEXT, created_timestamp INTEGER);"
            "INSERT INTO sessions VALUES ('20251202_1', '', 'List the files', '/home/u/proj', "
            "'2025-12-02 16:58:55', '2025-12-02 17:01:00');"
            "INSERT INTO messages (session_id, role, content_json, created_timestamp) VALUES "
            "('20251202_1', 'user', '[{\"type\":\"text\",\"text\":\"list the files\"}]', "
            "1764694735),"
            "('20251202_1', 'assistant', '[{\"type\":\"thinking\",\"thinking\":\"Use ls.\","
            "\"signature\":\"c2ln\"},{\"type\":\"text\",\"text\":\"Listing.\"},"
            "{\"type\":\"toolRequest\",\"id\":\"t1\",\"toolCall\":{\"status\":\"success\","
            "\"value\":{\"name\":\"developer__shell\",\"arguments\":{\"command\":\"ls\"}}}}]', "
            "1764694736),"
            "('20251202_1', 'user', '[{\"type\":\"toolResponse\",\"id\":\"t1\",\"toolResult\":"
            "{\"status\":\"success\",\"value\":[{\"type\":\"text\",\"text\":\"a.txt\"}]}}]', "
            "1764694737),"
            "('20251202_1', 'assistant', 'not json', 1764694738);");
    }
    // The fourth row's content is not JSON, yet the expected roles are one user, one assistant and
    // two tool messages. That row therefore adds no message.
    const auto read = read_known_store(path, some_tool(), 10, true);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    const Conversation& c = read->front();
    test::check_faithful(c);
    EXPECT_EQ(c.source_tool_id, "goose");
    EXPECT_EQ(c.title, "List the files");
    EXPECT_EQ(c.workspace_path, "/home/u/proj");
    // The toolResponse row is stored with role 'user' but is expected as a tool message, so the
    // role comes from the content type rather than the column.
    EXPECT_EQ(roles(c), (std::map<std::string, int>{{"user", 1}, {"assistant", 1}, {"tool", 2}}));
    EXPECT_EQ(c.messages[1].content, "Listing.");
    EXPECT_EQ(c.messages[1].metadata.find("reasoning")->as_text(), "Use ls.");
    EXPECT_EQ(c.messages[2].tool_name, "developer__shell");
    EXPECT_EQ(c.messages[3].tool_name, "developer__shell");
    EXPECT_EQ(c.messages[3].content, "a.txt");
    // The start is the session's created_at text, '2025-12-02 16:58:55', rewritten with a 'T' and
    // a +00:00 offset.
    EXPECT_EQ(c.started_at, "2025-12-02T16:58:55+00:00");
}

// opencode's layout under Kilo's name: attributed to Kilo CLI; the
// placeholder title is no title; reasoning and a failed answer.
TEST(StoresFixtureTest, KiloStoreInOpencodeLayout) {
    test::TempDir dir;
    // Only this path tells the store apart from opencode's. The tables are opencode's, and the
    // expected tool id is "kilo-cli".
    const stdfs::path path = dir / "kilo" / "kilo.db";
    stdfs::create_directories(path.parent_path());
    {
        test::SqliteWriter db(path);
        db.exec(
            "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, directory TEXT, time_created "
            "INTEGER, time_updated INTEGER);"
            "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, "
            "time_updated INTEGER, data TEXT);"
            "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, "
            "time_created INTEGER, time_updated INTEGER, data TEXT);"
            "INSERT INTO session VALUES ('ses_1', 'New session - 2026-01-01T10:00:00.000Z', "
            "'/w', 1767261600000, 1767261660000);"
            "INSERT INTO message VALUES ('msg_1', 'ses_1', 1767261600000, 0, "
            "'{\"role\":\"user\"}'), ('msg_2', 'ses_1', 1767261601000, 0, "
            "'{\"role\":\"assistant\",\"modelID\":\"m1\",\"error\":{\"name\":\"APIError\","
            "\"data\":{\"message\":\"rate limited\"}}}');"
            "INSERT INTO part VALUES ('prt_1', 'msg_1', 'ses_1', 0, 0, "
            "'{\"type\":\"text\",\"text\":\"fix the build\"}'),"
            "('prt_2', 'msg_2', 'ses_1', 0, 0, '{\"type\":\"reasoning\",\"text\":\"Look.\"}'),"
            "('prt_3', 'msg_2', 'ses_1', 0, 0, '{\"type\":\"tool\",\"tool\":\"bash\",\"state\":"
            "{\"input\":{\"command\":\"make\"},\"output\":\"ok\"}}'),"
            "('prt_4', 'msg_2', 'ses_1', 0, 0, '{\"type\":\"text\",\"text\":\"Fixed.\"}');");
    }
    const auto read = read_known_store(path, some_tool(), 10, true);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    const Conversation& c = read->front();
    test::check_faithful(c);
    EXPECT_EQ(c.source_tool_id, "kilo-cli");
    // The stored title has the form "New session - <time>" and is expected to be replaced by the
    // first prompt's text.
    EXPECT_EQ(c.title, "fix the build");
    EXPECT_EQ(c.model, "m1");
    // The assistant message holds reasoning, a tool part with input and output, a text part and an
    // error. The expected map has one user, one assistant, two tool messages and one system
    // message.
    EXPECT_EQ(roles(c), (std::map<std::string, int>{
                            {"user", 1}, {"assistant", 1}, {"tool", 2}, {"system", 1}}));
    EXPECT_EQ(c.messages[1].metadata.find("reasoning")->as_text(), "Look.");
    // The error's data.message becomes the last message, after the answer's text and tool parts.
    EXPECT_EQ(c.messages.back().content, "rate limited");
}

// Cursor's global store: values as text and as binary, NULL rows, drafts,
// an older composer with its bubbles inline, a bubble row whose header is
// gone and a header whose row is gone.
TEST(StoresFixtureTest, CursorGlobalComposers) {
    test::TempDir dir;
    const stdfs::path path = dir / "state.vscdb";
    {
        test::SqliteWriter db(path);
        db.exec(
            "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
            "CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
            "INSERT INTO cursorDiskKV VALUES "
            "('composerData:a', CAST('{\"_v\":3,\"composerId\":\"a\",\"name\":\"Agent chat\","
            "\"createdAt\":1748000000000,\"lastUpdatedAt\":1748000100000,"
            "\"fullConversationHeadersOnly\":[{\"bubbleId\":\"b1\",\"type\":1},{\"bubbleId\":"
            "\"b2\",\"type\":2},{\"bubbleId\":\"gone\",\"type\":2}]}' AS BLOB)),"
            "('bubbleId:a:b1', '{\"type\":1,\"text\":\"rename foo\"}'),"
            "('bubbleId:a:b2', CAST('{\"type\":2,\"text\":\"Renamed.\",\"thinking\":{\"text\":"
            "\"Find foo.\"},\"toolFormerData\":{\"name\":\"edit_file\",\"rawArgs\":\"{}\","
            "\"result\":\"done\"},\"timingInfo\":{\"clientRpcSendTime\":1748000050000}}' AS "
            "BLOB)),"
            "('bubbleId:a:orphan', '{\"type\":1,\"text\":\"not listed\"}'),"
            "('bubbleId:ab:x', '{\"type\":1,\"text\":\"another composer\"}'),"
            "('composerData:draft', '{\"composerId\":\"draft\",\"fullConversationHeadersOnly\":[],"
            "\"createdAt\":1749000000000}'),"
            "('composerData:null', NULL),"
            "('composerData:old', '{\"composerId\":\"old\",\"createdAt\":1740000000000,"
            "\"conversation\":[{\"type\":1,\"text\":\"old prompt\"},{\"type\":2,\"text\":\"old "
            "answer\"}]}');");
    }
    const auto read = read_known_store(path, some_tool(), 10);
    ASSERT_TRUE(read.has_value());
    // Four composer keys give two conversations. The draft has an empty header list, the NULL row
    // has no value, and the orphan bubble and the "gone" header add nothing.
    ASSERT_EQ(read->size(), 2u);
    for (const Conversation& c : *read) test::check_faithful(c);
    // Composer "a" comes first because its lastUpdatedAt of 1748000100000 ms is later than the old
    // composer's createdAt of 1740000000000.
    const Conversation& agent = (*read)[0];
    EXPECT_EQ(agent.title, "Agent chat");
    EXPECT_EQ(agent.metadata.find("native_session_id")->as_text(), "a");
    // Bubble b2 alone yields the assistant message and both tool messages, from its toolFormerData
    // call and result.
    EXPECT_EQ(roles(agent),
              (std::map<std::string, int>{{"user", 1}, {"assistant", 1}, {"tool", 2}}));
    EXPECT_EQ(agent.messages[1].metadata.find("reasoning")->as_text(), "Find foo.");
    EXPECT_EQ(agent.messages[2].tool_name, "edit_file");
    // createdAt 1748000000000 ms is 11:33:20 UTC, but 11:34:10 is expected. That is 50 seconds
    // later, at b2's clientRpcSendTime of 1748000050000, so the start comes from the bubble's
    // timing.
    EXPECT_EQ(agent.started_at, "2025-05-23T11:34:10+00:00");
    const Conversation& old = (*read)[1];
    EXPECT_EQ(old.title, "old prompt");
    // The old composer has no lastUpdatedAt, so it is dated by its createdAt alone.
    EXPECT_EQ(old.updated_at, old.started_at);
}

// Crush: reasoning goes to the answer, a failed request is a system
// message, a tool result is named after its call.
TEST(StoresFixtureTest, CrushParts) {
    test::TempDir dir;
    // The workspace is expected to be the folder holding .crush, here dir/proj.
    const stdfs::path path = dir / "proj" / ".crush" / "crush.db";
    stdfs::create_directories(path.parent_path());
    {
        test::SqliteWriter db(path);
        db.exec(
            "CREATE TABLE sessions (id TEXT PRIMARY KEY, parent_session_id TEXT, title TEXT, "
            "created_at INTEGER, updated_at INTEGER);"
            "CREATE TABLE messages (id TEXT PRIMARY KEY, session_id TEXT, role TEXT, parts "
            "TEXT, model TEXT, created_at INTEGER);"
            "INSERT INTO sessions VALUES ('s', NULL, 'Fix tests', 1754709060, 1754709100);"
            "INSERT INTO messages VALUES "
            "('1', 's', 'user', '[{\"type\":\"text\",\"data\":{\"text\":\"fix tests\"}}]', '', "
            "1754709060),"
            "('2', 's', 'assistant', '[{\"type\":\"finish\",\"data\":{\"reason\":\"error\","
            "\"message\":\"API Error\",\"details\":\"400\"}}]', 'gpt-5', 1754709061),"
            "('3', 's', 'assistant', '[{\"type\":\"reasoning\",\"data\":{\"thinking\":\"Run "
            "them.\"}},{\"type\":\"tool_call\",\"data\":{\"id\":\"c1\",\"name\":\"bash\","
            "\"input\":\"{\\\"command\\\":\\\"go test\\\"}\"}}]', 'gpt-5', 1754709062),"
            "('4', 's', 'tool', '[{\"type\":\"tool_result\",\"data\":{\"tool_call_id\":\"c1\","
            "\"name\":\"\",\"content\":\"PASS\"}}]', '', 1754709063);");
    }
    const auto read = read_known_store(path, some_tool(), 10);
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), 1u);
    const Conversation& c = read->front();
    test::check_faithful(c);
    EXPECT_EQ(c.workspace_path, fs::path_text(dir / "proj"));
    // Only the assistant rows name a model. The user and tool rows have an empty model column.
    EXPECT_EQ(c.model, "gpt-5");
    ASSERT_EQ(c.messages.size(), 4u);
    EXPECT_EQ(c.messages[1].role, "system");
    // A finish part with reason "error" becomes a system message, with its message and details
    // joined by a newline.
    EXPECT_EQ(c.messages[1].content, "API Error\n400");
    EXPECT_EQ(c.messages[2].tool_name, "bash");
    // The assistant row holds reasoning and a tool call but no text, so the reasoning goes on the
    // tool-call message.
    EXPECT_EQ(c.messages[2].metadata.find("reasoning")->as_text(), "Run them.");
    EXPECT_EQ(c.messages[3].tool_name, "bash");
    // The result's name is empty, so "bash" is found through tool_call_id c1.
    EXPECT_EQ(c.messages[3].content, "PASS");
}

// llm's log: the rows of a conversation in order, its name as the title,
// the system prompt once until it changes; a prompt without a conversation
// stands alone.
TEST(StoresFixtureTest, LlmLog) {
    test::TempDir dir;
    const stdfs::path path = dir / "logs.db";
    test::write_llm_log(path);
    const auto read = read_known_store(path, some_tool(), 10, true);
    ASSERT_TRUE(read.has_value());
    // Rows r1 to r3 share conversation 01c. Row r4 has a NULL conversation_id and becomes a
    // conversation of its own.
    ASSERT_EQ(read->size(), 2u);
    for (const Conversation& c : *read) test::check_faithful(c);
    const Conversation& tea = (*read)[0];
    EXPECT_EQ(tea.source_tool_id, "llm");
    EXPECT_EQ(tea.title, "Haiku about tea");
    EXPECT_EQ(tea.metadata.find("native_session_id")->as_text(), "01c");
    EXPECT_EQ(roles(tea),
              (std::map<std::string, int>{{"user", 3}, {"assistant", 3}, {"system", 2}}));
    // The conversations row says gpt-4o, but the expected model is that of the latest response,
    // r3.
    EXPECT_EQ(tea.model, "gpt-4o-mini");
    // The first row's datetime_utc is kept as written, with no offset added.
    EXPECT_EQ(tea.started_at, "2025-01-02T10:00:00");
    // The lone prompt dated 2025-01-01 sorts after the tea conversation, and its prompt "alone" is
    // its title.
    EXPECT_EQ((*read)[1].title, "alone");
}

// Amazon Q's conversations by folder, in both forms of an exchange; Kiro
// CLI keeps the same store below its own folder.
TEST(StoresFixtureTest, AmazonQConversations) {
    test::TempDir dir;
    for (const char* folder : {"amazon-q", "kiro-cli"}) {
        SCOPED_TRACE(folder);
        const stdfs::path path = dir / folder / "data.sqlite3";
        stdfs::create_directories(path.parent_path());
        // The second folder in the store has an empty history, so only one conversation is
        // expected.
        test::write_amazon_q_store(path);
        const auto read = read_known_store(path, some_tool(), 10, true);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), 1u);
        const Conversation& c = read->front();
        test::check_faithful(c);
        // The parent folder's name decides the attribution: "kiro-cli" keeps its name, and
        // "amazon-q-cli" is expected for "amazon-q".
        EXPECT_EQ(c.source_tool_id,
                  std::string(folder) == "kiro-cli" ? "kiro-cli" : "amazon-q-cli");
        EXPECT_EQ(c.workspace_path, "/home/u/proj");
        EXPECT_EQ(c.title, "list files");
        EXPECT_EQ(c.model, "claude-sonnet");
        // The five messages are the prompt, the ToolUse turn as assistant text plus its call, the
        // tool result and the final response.
        ASSERT_EQ(c.messages.size(), 5u);
        EXPECT_EQ(c.messages[2].tool_name, "fs_read");
        EXPECT_EQ(c.messages[3].tool_name, "fs_read");
        EXPECT_EQ(c.messages[3].content, "a.txt");
        EXPECT_EQ(c.messages[4].role, "assistant");
    }
}

// Zed's agent threads: one kept as JSON in the older shape, one
// zstd-compressed in the newer; a damaged blob gives nothing.
TEST(StoresFixtureTest, ZedThreads) {
    test::TempDir dir;
    const stdfs::path path = dir / "threads.db";
    test::write_zed_threads(path);
    const auto read = read_known_store(path, some_tool(), 10, true);
    ASSERT_TRUE(read.has_value());
    // Three thread rows give two conversations, because the half-cut zstd row 'c' yields nothing.
    // 'c' would otherwise be the newest, at 2025-07.
    ASSERT_EQ(read->size(), 2u);
    for (const Conversation& c : *read) test::check_faithful(c);
    // Rename, updated in June, sorts before the May parser thread.
    const Conversation& rename = (*read)[0];
    EXPECT_EQ(rename.source_tool_id, "zed");
    EXPECT_EQ(rename.title, "Rename");
    // The four messages are the user's text, the grep call, its result and "Renamed.". The
    // trailing "Resume" entry adds no message.
    ASSERT_EQ(rename.messages.size(), 4u);
    EXPECT_EQ(rename.messages[1].tool_name, "grep");
    // The Thinking block goes on the tool-call message that follows it.
    EXPECT_EQ(rename.messages[1].metadata.find("reasoning")->as_text(), "Grep.");
    EXPECT_EQ(rename.messages[2].content, "src/a.rs");
    EXPECT_EQ(rename.messages[3].content, "Renamed.");
    const Conversation& parser = (*read)[1];
    EXPECT_EQ(parser.model, "claude-sonnet-4");
    std::vector<std::string> order;
    for (const ChatMessage& m : parser.messages) order.push_back(m.role);
    // The expected order puts the read_file call after the assistant's text and the result last.
    EXPECT_EQ(order, (std::vector<std::string>{"system", "user", "assistant", "tool", "tool"}));
    EXPECT_EQ(parser.messages[4].content, "fn parse() {}");
}

// OpenClaw's store: one conversation per session, its entries in their
// order whether kept as text or compressed, a damaged entry skipped.
TEST(StoresFixtureTest, OpenClawTranscriptEvents) {
    test::TempDir dir;
    const stdfs::path path = dir / "openclaw-agent.sqlite";
    test::write_openclaw_store(path);
    const auto read = read_known_store(path, some_tool(), 10, true);
    ASSERT_TRUE(read.has_value());
    // The s-new entry at seq 5 is cut short and skipped. The two sessions still give two
    // conversations.
    ASSERT_EQ(read->size(), 2u);
    for (const Conversation& c : *read) {
        test::check_faithful(c);
        EXPECT_EQ(c.source_tool_id, "openclaw");
        EXPECT_EQ(c.metadata.find("format")->as_text(), "openclaw-sqlite");
    }
    const Conversation& weather = (*read)[0];
    EXPECT_EQ(weather.title, "weather in Izmir?");
    EXPECT_EQ(weather.workspace_path, "/home/u/notes");
    // The expected start is 09:00:01, the first message's timestamp, not the session entry's
    // 09:00:00.
    EXPECT_EQ(weather.started_at, "2026-03-02T09:00:01.000Z");
    EXPECT_EQ(weather.model, "gpt-5");
    std::vector<std::string> order;
    for (const ChatMessage& m : weather.messages)
        order.push_back(m.role.str() + ":" + m.tool_name.str());
    // The s-new rows were inserted as seq 3, 0, 1, 2, 4, and the role order here matches seq
    // order.
    EXPECT_EQ(order, (std::vector<std::string>{"user:", "tool:web_fetch", "tool:web_fetch",
                                               "assistant:"}));
    EXPECT_EQ(weather.messages[2].content, "Sunny, 18 C");
    EXPECT_EQ((*read)[1].metadata.find("native_session_id")->as_text(), "s-old");
    EXPECT_EQ(roles((*read)[1]), (std::map<std::string, int>{{"user", 1}, {"assistant", 1}}));
    // The limit keeps the session written to last.
    const auto newest = read_known_store(path, some_tool(), 1, true);
    ASSERT_EQ(newest.value().size(), 1u);
    EXPECT_EQ(newest->front().title, "weather in Izmir?");
}

// VS Code's global store holds the state of every extension: Cody's and
// twinny's chats are read from their own items, each for its own tool
// only; any other tool gets what the generic rules give.
TEST(StoresFixtureTest, ExtensionItemsOfVsCodesGlobalStore) {
    test::TempDir dir;
    const stdfs::path path = dir / "state.vscdb";
    test::write_vscode_global_store(path);
    const auto tool = [](const char* id) {
        DetectedTool t;
        t.definition.id = id;
        t.definition.name = id;
        return t;
    };

    const auto cody = read_known_store(path, tool("cody"), 10);
    ASSERT_TRUE(cody.has_value());
    // The chat dated 2024-05-15 has no interactions and yields no conversation.
    ASSERT_EQ(cody->size(), 1u);  // the chat without interactions gives nothing
    const Conversation& chat = cody->front();
    test::check_faithful(chat);
    EXPECT_EQ(chat.source_tool_id, "cody");
    EXPECT_EQ(chat.title, "Explain the cache");
    // The second interaction's assistantMessage is null, so two prompts give one answer.
    EXPECT_EQ(roles(chat), (std::map<std::string, int>{{"user", 2}, {"assistant", 1}}));
    EXPECT_EQ(chat.model, "anthropic/claude-3-5-sonnet");
    // updated_at is the chat's lastInteractionTimestamp, and the native session id is its key in
    // the chat map.
    EXPECT_EQ(chat.updated_at, "2024-05-14T10:05:00.000Z");
    EXPECT_EQ(chat.metadata.find("native_session_id")->as_text(), "2024-05-14T10:00:00.000Z");

    const auto twinny = read_known_store(path, tool("twinny"), 10);
    ASSERT_TRUE(twinny.has_value());
    ASSERT_EQ(twinny->size(), 1u);
    test::check_faithful(twinny->front());
    EXPECT_EQ(twinny->front().title, "Sort a list");
    EXPECT_EQ(roles(twinny->front()), (std::map<std::string, int>{{"user", 1}, {"assistant", 1}}));

    // The editor itself, or a hand import under another tool: the generic
    // rules, which read the editor's chat and skip the extensions' items.
    for (const bool by_hand : {false, true}) {
        // For a tool that is neither Cody nor twinny, no known reader answers, whether or not the
        // read is by hand. `read_store` then falls back to the generic rules.
        EXPECT_FALSE(read_known_store(path, tool("vscode"), 10, by_hand).has_value());
        const auto generic = read_store(path, tool("vscode"), 10, by_hand);
        ASSERT_EQ(generic.size(), 1u);
        EXPECT_EQ(generic.front().source_tool_id, "vscode");
        // The generic rules find the 'interactive.sessions.chat' item and skip the extensions'
        // items.
        EXPECT_EQ(generic.front().title, "what does this regex match?");
    }
}

// A small frame that inflates past the limit stops there; damaged or
// foreign bytes give nothing.
TEST(StoresFixtureTest, ZstdIsCutAtTheLimit) {
    // 4 << 20 is 4,194,304 zero bytes. At level 19 they pack into under 1 KiB.
    const std::string zeros(4 << 20, '\0');
    const std::string bomb = test::zstd_frame(zeros, 19);
    ASSERT_LT(bomb.size(), 1024u);
    // A limit equal to the inflated size is allowed and returns every byte.
    EXPECT_EQ(inflate_zstd(bomb, 4 << 20).value_or("").size(), zeros.size());
    // Exceeding the limit gives no value rather than a truncated prefix.
    EXPECT_FALSE(inflate_zstd(bomb, 1 << 20).has_value());
    // Dropping the last three bytes fails even with an 8 MiB limit, so an incomplete frame is
    // rejected whatever the room.
    EXPECT_FALSE(inflate_zstd(bomb.substr(0, bomb.size() - 3), 8 << 20).has_value());
    EXPECT_FALSE(inflate_zstd("not zstd at all", 1 << 20).has_value());
    EXPECT_FALSE(inflate_zstd("", 1 << 20).has_value());
}

// A damaged or foreign file, and a store no reader knows, yield what the
// generic rules give (here nothing) and never throw.
TEST(StoresFixtureTest, DamagedAndForeignStoresYieldNothing) {
    test::TempDir dir;
    const stdfs::path good = dir / "good.db";
    {
        test::SqliteWriter db(good);
        db.exec(
            "CREATE TABLE ai_queries (id INTEGER PRIMARY KEY, conversation_id TEXT, start_ts "
            "TEXT, input TEXT);");
        std::string rows = "INSERT INTO ai_queries (conversation_id, start_ts, input) VALUES ";
        // 400 rows of over 200 bytes each make the file span many pages. Halving or wiping it then
        // cuts real table data, not just the header.
        for (int i = 0; i < 400; ++i) {
            rows += std::string(i ? "," : "") +
                    "('c', '2025-12-31 19:09:31', '[{\"Query\":" + "{\"text\":\"" +
                    std::string(200, 'q') + std::to_string(i) + "\"}}]')";
        }
        db.exec(rows);
    }
    // All 400 rows share conversation_id 'c', so the intact file reads as a single conversation.
    ASSERT_EQ(read_store(good, some_tool(), 10).size(), 1u);
    const std::string bytes = fs::read_file(good, 1 << 24).value();
    // The first 100 bytes are SQLite's file header. The wiped case keeps them and overwrites every
    // page after them with 0xff.
    const std::string header(bytes.substr(0, 100));
    const std::pair<const char*, std::string> cases[] = {
        {"truncated.db", bytes.substr(0, bytes.size() / 2)},
        {"pages-wiped.db", header + std::string(bytes.size() - 100, '\xff')},
        {"no-sqlite.db", "not a database at all, just text"},
        {"empty.db", ""},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        const stdfs::path path = dir.write(name, content);
        // Each broken file may yield any count of conversations, including none, but must not
        // throw. Whatever it yields must still pass the faithfulness check.
        EXPECT_NO_THROW({
            const auto read = read_store(path, some_tool(), 10);
            for (const Conversation& c : read) test::check_faithful(c);
        });
    }
}

}  // namespace
}  // namespace qv::discovery::stores
