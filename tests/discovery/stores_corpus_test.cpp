#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/fs/files.h"
#include "discovery/adapters/generic_sqlite_adapter.h"
#include "discovery/stores/store_registry.h"
#include "faithful_check.h"
#include "support/test_support.h"

// The real stores of the corpus through the readers of their tools: each
// must read as the tool's own window showed it. The counts were checked by
// hand against the stores (see the notes in each row).
namespace qv::discovery::stores {
namespace {

namespace stdfs = std::filesystem;

struct Expected {
    const char* store;
    const char* format;
    const char* tool_id;
    std::size_t conversations;
    // The newest conversation's messages by role.
    int users;
    int assistants;
    int tools;
    int systems;
    const char* title;  // the newest conversation's title starts with this
    const char* started_at;
    const char* session_id;
    const char* workspace;
    const char* model;
};

const Expected EXPECTED[] = {
    // Text, tool calls and results out of "parts"; the other session's
    // failed requests are system messages with the error.
    {"crush-sqlite/dbos-transact-golang_crush.db", "crush-sqlite", "crush", 2, 1, 2, 2, 0,
     "Instructions in CLI.md", "2025-08-22T19:43:06+00:00", "f306c145-4c83-492c-b575-739c30bbced4",
     "", "gpt-5"},
    // Every row is still in the write-ahead log: 6 prompts, 6 answers,
    // 21 tool calls with their results.
    {"crush-sqlite/chad-russell_chex-mix-timer_walonly/crush.db", "crush-sqlite", "crush", 1, 6, 6,
     42, 0, "Unsubscribe Push Notifications Button", "2025-09-08T19:38:14+00:00",
     "1c9c4c9c-6cdf-4c79-aed5-99c25ca9b8ec", "", "openrouter/sonoma-sky-alpha"},
    // Composer chats from their bubble rows; drafts and NULL rows give
    // nothing.
    {"cursor-state-vscdb/cursor-global-2025-05_state.vscdb", "cursor-global-store", "cursor", 2, 14,
     26, 29, 0, "Создание SVG-спрайтов с context7", "2025-05-25T15:55:31.242000+00:00",
     "6b4c3d09-b30f-4bf8-862f-39b6307657f7", "", ""},
    {"cursor-state-vscdb/cursor-global-2025-mid_gabrielzantua_state.vscdb", "cursor-global-store",
     "cursor", 2, 14, 19, 30, 0, "Adjust waybar background and padding",
     "2025-06-30T12:19:18.633000+00:00", "785db00a-32e9-4f3d-a175-8a3259267c27", "", ""},
    // Five chat tabs and 26 composers kept inline; a composer never
    // updated after it was made is dated by its creation.
    {"cursor-state-vscdb/cursor-workspace-2024-11_state.vscdb", "cursor-workspace-store", "cursor",
     31, 2, 2, 0, 0, "by default the dark mode settings is off.",
     "2024-11-17T04:44:15.382000+00:00", "7ab14174-a536-4e2c-98e9-8c5e28fa2006", "", ""},
    {"opencode-sqlite/richardaiand_opencode.db", "opencode-sqlite", "opencode", 3, 2, 3, 33, 0,
     "Commit and push portfolio to GitHub", "2026-06-18T01:56:42.392000+00:00",
     "ses_1278e1f37ffelIDlCdpXIGV74U", "/home/build", "moonshotai/kimi-k2.6"},
    // The workspace's chat of one user and of the users without an
    // account: prompt and answer each.
    {"anythingllm-sqlite/s20171307_anythingllm.db", "anythingllm-sqlite", "anythingllm", 2, 4, 4, 0,
     0, "gemma", "2025-06-27T08:25:23.448000+00:00", "", "", "deepseek-llm:7b"},
    // The prompts and the task's title; the answers are in protocol
    // buffers.
    {"warp-sqlite/tooy2_warp.sqlite", "warp-sqlite", "warp", 2, 2, 0, 0, 0,
     "Create Arch Hyprland Installer Script", "2025-12-31T19:31:12.471231968",
     "f8fb4254-8f87-4ef5-9c18-b640c05292d7", "/home/abdo", "gpt-5 (high reasoning)"},
};

DetectedTool corpus_tool() {
    DetectedTool tool;
    tool.definition.id = "corpus";
    tool.definition.name = "Corpus";
    return tool;
}

TEST(StoresCorpusTest, EachStoreReadsAsItsToolShowedIt) {
    const auto corpus = test::corpus_dir();
    if (!corpus) GTEST_SKIP() << test::corpus_missing_message();
    for (const Expected& e : EXPECTED) {
        SCOPED_TRACE(e.store);
        const stdfs::path path = *corpus / e.store;
        ASSERT_TRUE(stdfs::exists(path));
        const auto read = read_known_store(path, corpus_tool(), 1000);
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), e.conversations);
        std::set<std::string> ids;
        for (const Conversation& c : *read) {
            test::check_faithful(c);
            EXPECT_EQ(c.source_tool_id, "corpus");
            EXPECT_EQ(c.metadata.find("format")->as_text(), e.format);
            EXPECT_EQ(c.source_path, fs::path_text(path));
            ids.insert(c.id);
        }
        EXPECT_EQ(ids.size(), read->size()) << "one id per conversation";
        for (std::size_t i = 1; i < read->size(); ++i)
            EXPECT_GE((*read)[i - 1].updated_at, (*read)[i].updated_at) << "newest first";

        const Conversation& first = read->front();
        std::map<std::string, int> roles;
        for (const ChatMessage& m : first.messages) ++roles[m.role];
        EXPECT_EQ(roles["user"], e.users);
        EXPECT_EQ(roles["assistant"], e.assistants);
        EXPECT_EQ(roles["tool"], e.tools);
        EXPECT_EQ(roles["system"], e.systems);
        EXPECT_EQ(first.title.substr(0, std::string_view(e.title).size()), e.title);
        EXPECT_EQ(first.started_at, e.started_at);
        const json::Value* session = first.metadata.find("native_session_id");
        EXPECT_EQ(session != nullptr ? session->as_text() : "", e.session_id);
        EXPECT_EQ(first.workspace_path, e.workspace);
        EXPECT_EQ(first.model, e.model);

        // Picked by hand, the store belongs to its tool; the limit holds.
        const auto imported = read_known_store(path, corpus_tool(), 1, true);
        ASSERT_TRUE(imported.has_value());
        ASSERT_EQ(imported->size(), 1u);
        EXPECT_EQ(imported->front().source_tool_id, e.tool_id);
    }
}

TEST(StoresCorpusTest, StoresNoReaderKnowsGoToTheGenericRulesUnchanged) {
    const auto corpus = test::corpus_dir();
    if (!corpus) GTEST_SKIP() << test::corpus_missing_message();
    for (const char* name :
         {"hermes-sqlite/hermes_state_2026-04-03.db", "crush-sqlite/go-filewatcher_empty_crush.db",
          "goose-sqlite/jwp23_goose_sessions.db"}) {
        SCOPED_TRACE(name);
        const stdfs::path path = *corpus / name;
        const auto known = read_known_store(path, corpus_tool(), 1000);
        const std::vector<Conversation> generic =
            GenericSQLiteAdapter().discover_database(path, corpus_tool(), 1000);
        if (known) {
            // Known but holding no message (an empty Crush or Goose store).
            EXPECT_TRUE(known->empty());
            EXPECT_TRUE(read_store(path, corpus_tool(), 1000).empty());
        } else {
            // The same chats (records get fresh ids at each read).
            const std::vector<Conversation> read = read_store(path, corpus_tool(), 1000);
            ASSERT_EQ(read.size(), generic.size());
            for (std::size_t i = 0; i < read.size(); ++i) {
                EXPECT_EQ(read[i].id, generic[i].id);
                EXPECT_EQ(read[i].title, generic[i].title);
                ASSERT_EQ(read[i].messages.size(), generic[i].messages.size());
                for (std::size_t m = 0; m < read[i].messages.size(); ++m) {
                    EXPECT_EQ(read[i].messages[m].role, generic[i].messages[m].role);
                    EXPECT_EQ(read[i].messages[m].content, generic[i].messages[m].content);
                }
            }
        }
    }
}

}  // namespace
}  // namespace qv::discovery::stores
