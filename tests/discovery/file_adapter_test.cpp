/*
 * Tests for the adapters that read conversations from files and stores. Each test builds a
 * temporary tree of transcripts, notes and SQLite stores, then calls `run`, which puts a progress
 * callback and an oversize list into the discovery options and collects what the adapter returns.
 * The tests check which adapters read which formats, that reading stops once `max_conversations`
 * is reached, that a cache serves unchanged text files but never stores, and what happens to files
 * above `MAX_FILE_BYTES`. Titles are compared as sets because the order of the conversations is
 * not the point here.
 */
#include "discovery/adapters/file_adapter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/files.h"
#include "sqlite_fixture.h"
#include "support/test_support.h"
#include "transcript_fixture.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;

using test::chat;

// The hints become the roots the adapter reads; the id is built from the adapter name, so
// "generic" gives "generic-tool".
DetectedTool tool_for(const std::string& adapter, std::vector<std::string> hints) {
    DetectedTool tool;
    tool.definition.id = adapter + "-tool";
    tool.definition.name = "Tool";
    tool.definition.adapter = adapter;
    tool.definition.data_hints = std::move(hints);
    return tool;
}

// Runs an adapter and records the paths it reported.
struct Outcome {
    // Conversations in the order `discover` returned them.
    std::vector<Conversation> conversations;
    // Each path the adapter reported through the progress callback, in the order reported.
    std::vector<std::string> progress;
    // Paths the adapter set aside as larger than `MAX_FILE_BYTES`.
    std::vector<stdfs::path> oversize;
};

// The callback and the oversize pointer both refer to `r`; they are used only while `discover`
// runs, so returning `r` afterwards is fine.
Outcome run(const BaseAdapter& adapter, const DetectedTool& tool, DiscoveryCache* cache = nullptr,
            std::int64_t max = 250) {
    Outcome r;
    DiscoveryOptions options;
    options.max_conversations = max;
    options.progress = [&r](const std::string& path) { r.progress.push_back(path); };
    options.oversize = &r.oversize;
    r.conversations = adapter.discover(tool, options, cache);
    return r;
}

// A set, so the comparison ignores order and collapses equal titles.
std::set<std::string> titles(const std::vector<Conversation>& conversations) {
    std::set<std::string> out;
    for (const auto& c : conversations) out.insert(c.title);
    return out;
}

// An editor state store whose `ItemTable` keeps a chat as a JSON array under one key; its user
// message supplies the title "from the editor store".
const std::string STATE_SQL =
    "CREATE TABLE ItemTable (key TEXT, value TEXT);"
    "INSERT INTO ItemTable VALUES ('aichat.chatdata', "
    "'[{\"role\":\"user\",\"content\":\"from the editor "
    "store\"},{\"role\":\"assistant\",\"content\":\"ok\"}]');";

// The transcript adapters prune the `s1` folder beside `s1.jsonl` and ignore `.md`, but they still
// read the state store. The general and editor-family adapters take all four sources.
TEST(FileAdapterTest, TranscriptAdaptersReadTheirFormatsAndTheEditorStore) {
    test::TempDir dir;
    dir.write("projects/p/s1.jsonl", chat("first session"));
    dir.write("projects/p/s1/subagents/agent.jsonl", chat("a sub-agent run"));
    dir.write("projects/p/notes.md", "Notes that are long enough to be a conversation.");
    test::make_store(dir / "projects" / "ws" / "state.vscdb", STATE_SQL);
    const auto tool = tool_for("claude", {fs::path_text(dir / "projects")});

    const ClaudeAdapter claude;
    const CodexAdapter codex;
    const GitHubCopilotAdapter copilot;
    const FileAdapter general;
    const VSCodeFamilyAdapter editors;
    for (const BaseAdapter* adapter : std::vector<const BaseAdapter*>{&claude, &codex, &copilot}) {
        EXPECT_EQ(titles(run(*adapter, tool).conversations),
                  (std::set<std::string>{"first session", "from the editor store"}));
    }
    for (const BaseAdapter* adapter : std::vector<const BaseAdapter*>{&general, &editors}) {
        EXPECT_EQ(titles(run(*adapter, tool).conversations),
                  (std::set<std::string>{"first session", "a sub-agent run",
                                         "Notes that are long enough to be a conversation.",
                                         "from the editor store"}));
    }
    // The base class has no way of reading, so calling `discover` on it throws.
    EXPECT_THROW(BaseAdapter().discover(tool, {}, nullptr), std::logic_error);
}

// The times are 30, 20 and 10, so the walk goes newest first. With a limit of 1 the empty-handed
// newest file is still reported. Reading stops after `b`, so `c` never appears in progress.
TEST(FileAdapterTest, StopsReadingOnceEnoughConversationsAreFound) {
    test::TempDir dir;
    const auto nothing = dir.write("s/a-newest.json", "{\"settings\": true}");
    const auto second = dir.write("s/b.jsonl", chat("second newest"));
    const auto oldest = dir.write("s/c.jsonl", chat("oldest"));
    test::set_mtime(nothing, 30);
    test::set_mtime(second, 20);
    test::set_mtime(oldest, 10);
    const auto tool = tool_for("generic", {fs::path_text(dir / "s")});

    const Outcome one = run(FileAdapter(), tool, nullptr, 1);
    ASSERT_EQ(one.conversations.size(), 1u);
    EXPECT_EQ(one.conversations[0].title, "second newest");
    EXPECT_EQ(one.progress,
              (std::vector<std::string>{fs::path_text(nothing), fs::path_text(second)}));
    // A limit of 0 reads nothing at all, not even the first file.
    EXPECT_TRUE(run(FileAdapter(), tool, nullptr, 0).conversations.empty());
    EXPECT_TRUE(run(FileAdapter(), tool, nullptr, 0).progress.empty());
}

// Times of 20, 10 and 5 fix the order of the progress reports.
TEST(FileAdapterTest, UnchangedTextFilesComeFromTheCacheWithoutProgress) {
    test::TempDir dir;
    const auto a = dir.write("h/a.jsonl", chat("cached chat"));
    const auto none = dir.write("h/settings.json", "{\"theme\": \"dark\"}");
    const auto store = test::make_store(dir / "h" / "state.vscdb", STATE_SQL);
    test::set_mtime(a, 20);
    test::set_mtime(none, 10);
    test::set_mtime(store, 5);
    const auto tool = tool_for("vscode-family", {fs::path_text(dir / "h")});
    DiscoveryCache cache;

    const Outcome cold = run(FileAdapter(), tool, &cache);
    EXPECT_EQ(cold.progress, (std::vector<std::string>{fs::path_text(a), fs::path_text(none),
                                                       fs::path_text(store)}));
    ASSERT_EQ(cold.conversations.size(), 2u);
    EXPECT_EQ(cache.size(), 2u);  // the chat and the file that gave nothing; never the store

    // Hits report nothing and keep the record uid; the store is read again.
    const Outcome warm = run(FileAdapter(), tool, &cache);
    // Only the store is reported; both text files come from the cache, including the one that gave
    // no conversation.
    EXPECT_EQ(warm.progress, std::vector<std::string>{fs::path_text(store)});
    ASSERT_EQ(warm.conversations.size(), 2u);
    EXPECT_EQ(warm.conversations[0].record_uid, cold.conversations[0].record_uid);
    EXPECT_EQ(warm.conversations[0], cold.conversations[0]);

    // A touched file is read again.
    test::set_mtime(none, 11);
    // The new modification time no longer matches the cached entry, so that file is reported and
    // read again, while `a` is still served from the cache.
    const Outcome touched = run(FileAdapter(), tool, &cache);
    EXPECT_EQ(touched.progress,
              (std::vector<std::string>{fs::path_text(none), fs::path_text(store)}));
}

TEST(FileAdapterTest, OversizedFiles) {
    test::TempDir dir;
    const auto walked_big = dir.write("tree/big.jsonl", chat("too big"));
    // One byte over the limit is the smallest size that counts as too big.
    stdfs::resize_file(walked_big, MAX_FILE_BYTES + 1);
    const auto walked_store =
        test::make_store(dir / "tree" / "big.db",
                         "CREATE TABLE t (content, session_id, role);"
                         "INSERT INTO t VALUES ('in a big store', 1, 'user');");
    stdfs::resize_file(walked_store, MAX_FILE_BYTES + 1);
    const auto named_big = dir.write("named/big.jsonl", chat("named but too big"));
    stdfs::resize_file(named_big, MAX_FILE_BYTES + 1);
    const auto named_store =
        test::make_store(dir / "named" / "big-store.sqlite",
                         "CREATE TABLE t (content, session_id, role);"
                         "INSERT INTO t VALUES ('in a named big store', 1, 'user');");
    stdfs::resize_file(named_store, MAX_FILE_BYTES + 1);

    // The big text file and the big store are named directly in the hints; the `tree` folder is
    // walked.
    const auto tool = tool_for("generic", {fs::path_text(named_big), fs::path_text(named_store),
                                           fs::path_text(dir / "tree")});
    const Outcome r = run(FileAdapter(), tool);
    // The named store is read like any store; the named text file gives
    // nothing and is not listed; walked files that are too big are listed.
    EXPECT_EQ(titles(r.conversations), std::set<std::string>{"in a named big store"});
    // A set, because the order in which oversized files are listed is not checked.
    EXPECT_EQ(std::set<stdfs::path>(r.oversize.begin(), r.oversize.end()),
              (std::set<stdfs::path>{walked_big, walked_store}));
}

}  // namespace
}  // namespace qv::discovery
