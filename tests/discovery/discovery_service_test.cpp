/*
 * Exercises ConversationDiscoveryService end to end against temporary directories. It checks how
 * adapter names map to concrete adapters and fall back to the general one, and how discovered
 * conversations are ordered by update time. It also checks that a DiscoveryCache is written after
 * each discovery and how hand-picked files are imported. tool_for builds a DetectedTool whose data
 * hints are the directories to scan, and titles reduces results to titles so a whole ordering can
 * be compared in one assertion. Files get fixed modification times through test::set_mtime,
 * because both ordering and cache reuse depend on them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "discovery/adapters/file_adapter.h"
#include "discovery/adapters/hermes_adapter.h"
#include "discovery/cache/cache_file.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/service/conversation_discovery_service.h"
#include "sqlite_fixture.h"
#include "support/test_support.h"
#include "transcript_fixture.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;

using test::chat;

// Only the adapter name and hints vary; the fixed id and name are what conversations read for this
// tool report as their source, which ImportFiles checks.
DetectedTool tool_for(const std::string& adapter, std::vector<std::string> hints = {}) {
    DetectedTool tool;
    tool.definition.id = "some-tool";
    tool.definition.name = "Some Tool";
    tool.definition.adapter = adapter;
    tool.definition.data_hints = std::move(hints);
    return tool;
}

std::vector<std::string> titles(const std::vector<Conversation>& conversations) {
    std::vector<std::string> out;
    for (const auto& c : conversations) out.push_back(c.title);
    return out;
}

TEST(DiscoveryService, AdaptersByCatalogName) {
    const ConversationDiscoveryService service;
    // The loop below compares addresses, so alias, unknown and empty names must all return this
    // very adapter object.
    const auto& general = service.adapter("generic");
    EXPECT_NE(dynamic_cast<const ClaudeAdapter*>(&service.adapter("claude")), nullptr);
    EXPECT_NE(dynamic_cast<const CodexAdapter*>(&service.adapter("codex")), nullptr);
    EXPECT_NE(dynamic_cast<const HermesAdapter*>(&service.adapter("hermes")), nullptr);
    EXPECT_NE(dynamic_cast<const GitHubCopilotAdapter*>(&service.adapter("github-copilot")),
              nullptr);
    EXPECT_NE(dynamic_cast<const VSCodeFamilyAdapter*>(&service.adapter("vscode-family")), nullptr);
    EXPECT_NE(dynamic_cast<const JetBrainsAdapter*>(&service.adapter("jetbrains")), nullptr);
    for (const char* name : {"generic-jsonl", "universal", "no-such-adapter", ""}) {
        EXPECT_EQ(&service.adapter(name), &general) << name;
    }

    // An unknown name reads the hints as the general adapter does, so a
    // Markdown file counts.
    test::TempDir dir;
    dir.write("notes/today.md", "A note long enough to count as a conversation.");
    ConversationDiscoveryService reader;
    // A second service with an adapter name absent from the catalog: the hint directory is still
    // read the general way, which is why the Markdown note is found.
    const auto found = reader.discover(tool_for("something-new", {fs::path_text(dir / "notes")}));
    EXPECT_EQ(titles(found),
              std::vector<std::string>{"A note long enough to count as a conversation."});
}

TEST(DiscoveryService, NewestUpdateFirstAndUndatedLast) {
    test::TempDir dir;
    const auto older = dir.write("h/older.jsonl", chat("older"));
    const auto newer = dir.write("h/newer.jsonl", chat("newer"));
    // A store in the same hint directory whose single conversation carries no timestamp, so its
    // high file mtime must not lift it above dated conversations.
    const auto store = test::make_store(dir / "h" / "state.vscdb",
                                        "CREATE TABLE ItemTable (key TEXT, value TEXT);"
                                        "INSERT INTO ItemTable VALUES ('chat.one', "
                                        "'[{\"role\":\"user\",\"content\":\"no "
                                        "time\"},{\"role\":\"assistant\",\"content\":\"ok\"}]');");
    test::set_mtime(older, 10);
    test::set_mtime(newer, 20);
    test::set_mtime(store, 30);  // read first, but its conversation has no time

    ConversationDiscoveryService service;
    const auto found = service.discover(tool_for("generic", {fs::path_text(dir / "h")}));
    // Sorted by updated_at descending, with the empty value last; mtimes 20 and 10 set the order
    // of the first two.
    EXPECT_EQ(titles(found), (std::vector<std::string>{"newer", "older", "no time"}));
    EXPECT_GT(found[0].updated_at, found[1].updated_at);
    EXPECT_EQ(found[2].updated_at, "");
}

TEST(DiscoveryService, TheCacheIsSavedAfterEveryDiscoveryEvenAFailedOne) {
    test::TempDir dir;
    const auto first = dir.write("h/first.jsonl", chat("first"));
    const auto second = dir.write("h/second.jsonl", chat("second"));
    // These mtimes make first the file read before second, so the throw on the second progress
    // report leaves exactly one file cached.
    test::set_mtime(first, 20);
    test::set_mtime(second, 10);
    const auto cache_file = dir / "state" / "discovery-cache.json";
    auto cache = std::make_shared<DiscoveryCache>(cache_file);
    ConversationDiscoveryService service(cache);
    const auto tool = tool_for("claude", {fs::path_text(dir / "h")});

    // The job is abandoned (here: its progress report throws) while the
    // second file is about to be read.
    DiscoveryOptions failing;
    int reports = 0;
    // Progress is reported per file actually read, so the second call throws just before the
    // second file's result is stored.
    failing.progress = [&reports](const std::string&) {
        if (++reports == 2) throw std::runtime_error("stopped");
    };
    // The exception propagates out of discover, yet a cache file is still written.
    EXPECT_THROW(service.discover(tool, failing), std::runtime_error);
    cache->wait_for_save();
    ASSERT_TRUE(stdfs::exists(cache_file));
    // Waits for any pending save, then counts the entries parsed from the file on disk; a parse
    // failure counts as zero and also fails the expectation.
    auto saved_entries = [&cache_file, &cache] {
        cache->wait_for_save();
        const std::string bytes = test::read_bytes(cache_file);
        const auto entries = cache_file::read_entries(bytes);
        EXPECT_TRUE(entries.has_value());
        return entries ? entries->size() : 0;
    };
    EXPECT_EQ(saved_entries(), 1u);

    // The next discovery takes the first file from the cache.
    std::vector<std::string> progress;
    DiscoveryOptions options;
    options.progress = [&progress](const std::string& p) { progress.push_back(p); };
    EXPECT_EQ(titles(service.discover(tool, options)),
              (std::vector<std::string>{"first", "second"}));
    // Only the uncached file is reported; first came from the cache and produced no progress call.
    EXPECT_EQ(progress, std::vector<std::string>{fs::path_text(second)});
    EXPECT_EQ(saved_entries(), 2u);

    // A new service on the same file: every file is a hit.
    ConversationDiscoveryService restarted(std::make_shared<DiscoveryCache>(cache_file));
    progress.clear();
    EXPECT_EQ(restarted.discover(tool, options).size(), 2u);
    EXPECT_TRUE(progress.empty());
}

// Writes the legacy export document, a schema marker plus each conversation's to_dict, indented by
// two spaces.
std::string legacy_export(const std::vector<Conversation>& conversations) {
    json::Array items;
    for (const auto& c : conversations) items.push_back(c.to_dict());
    json::Object document;
    document.append_unchecked("schema", "quenvarro.export.v1");
    document.append_unchecked("conversations", std::move(items));
    return json::write_indented(json::Value(std::move(document)), 2);
}

TEST(DiscoveryService, ImportFiles) {
    test::TempDir dir;
    const auto chat_file = dir.write("chat.jsonl", chat("imported by hand"));
    Conversation exported = conversation_from_text("A conversation exported before.", "Exported");
    // The same conversation twice, to show that duplicates inside an export are kept.
    const auto export_file = dir.write("export.json", legacy_export({exported, exported}));
    // Carries the export schema but a non-list messages field, plus top-level role and content; it
    // must yield nothing rather than be read as a plain chat.
    const auto damaged = dir.write(
        "damaged.json",
        R"({"schema":"quenvarro.export.v1","conversations":[{"id":"x","title":"t","messages":"no list",)"
        R"("role":"user","content":"this would read as a chat if it were read as one"}]})");
    const auto store = test::make_store(dir / "picked.db",
                                        "CREATE TABLE m (content TEXT, session_id TEXT, role TEXT);"
                                        "INSERT INTO m VALUES ('from a store', 's', 'user');");
    // Nine characters, too few for a plain text file to count as a conversation.
    const auto nothing = dir.write("short.txt", "too short");

    std::vector<stdfs::path> gave_nothing;
    const auto tool = tool_for("generic");
    // chat_file and export_file each appear twice; the callback receives every path that produced
    // no conversation.
    const auto imported = ConversationDiscoveryService().import_files(
        {chat_file, export_file, damaged, store, chat_file, nothing, export_file}, tool,
        [&gave_nothing](const stdfs::path& p) { gave_nothing.push_back(p); });
    // The chat file read twice is kept once; every exported copy is kept.
    EXPECT_EQ(titles(imported),
              (std::vector<std::string>{"imported by hand", "Exported", "Exported", "from a store",
                                        "Exported", "Exported"}));
    // Conversations read by an adapter are stamped with the tool's id and the path they came from.
    EXPECT_EQ(imported[0].source_tool_id, "some-tool");
    EXPECT_EQ(imported[0].source_path, fs::path_text(chat_file));
    // Exported conversations are not restamped: they equal the original, record uid included.
    EXPECT_EQ(imported[1], exported);  // exactly as stored, record uid included
    EXPECT_EQ(imported[3].source_tool_id, "some-tool");
    // Reported in input order; the repeated chat file is dropped silently, not reported here.
    EXPECT_EQ(gave_nothing, (std::vector<stdfs::path>{damaged, nothing}));
}

}  // namespace
}  // namespace qv::discovery
