#include "discovery/adapters/source_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "discovery/adapters/file_adapter.h"
#include "discovery/cache/cache_file.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/service/conversation_discovery_service.h"
#include "support/test_support.h"
#include "transcript_fixture.h"

// How the walk's files become sources: a session kept in several files is
// read once and cached as one, a file that keeps several sessions gives
// one conversation each, and hand imports go to the tool of a known format.
namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;

DetectedTool tool_with(std::vector<std::string> hints) {
    DetectedTool tool;
    tool.definition.id = "vscode-family-tool";
    tool.definition.name = "Tool";
    tool.definition.adapter = "vscode-family";
    tool.definition.data_hints = std::move(hints);
    return tool;
}

struct Outcome {
    std::vector<Conversation> conversations;
    std::vector<std::string> progress;
};

Outcome discover(const DetectedTool& tool, DiscoveryCache* cache, std::int64_t max = 250) {
    Outcome r;
    DiscoveryOptions options;
    options.max_conversations = max;
    options.progress = [&r](const std::string& path) { r.progress.push_back(path); };
    r.conversations = VSCodeFamilyAdapter().discover(tool, options, cache);
    return r;
}

std::map<std::string, int> formats(const std::vector<Conversation>& conversations) {
    std::map<std::string, int> out;
    for (const Conversation& c : conversations) ++out[c.metadata.find("format")->as_text()];
    return out;
}

class SourceReadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = dir_.path() / "data";
        stdfs::create_directories(root_);
        // A Roo task folder, an OpenHands conversation, a prompt history with
        // three sessions and a plain chat file.
        stdfs::copy(test::fixture("formats/roo"), root_ / "roo", stdfs::copy_options::recursive);
        stdfs::copy(test::fixture("formats/openhands/conversations"), root_ / "openhands",
                    stdfs::copy_options::recursive);
        history_ = dir_.write(
            "data/history.jsonl",
            R"({"display":"one","timestamp":1759149289856,"project":"/p","sessionId":"a"})"
            "\n"
            R"({"display":"two","timestamp":1759149299856,"project":"/p","sessionId":"b"})"
            "\n"
            R"({"display":"three","timestamp":1759149309856,"project":"/q"})"
            "\n");
        dir_.write("data/plain.jsonl", test::chat("A plain chat"));
    }

    test::TempDir dir_;
    stdfs::path root_;
    stdfs::path history_;
};

TEST_F(SourceReadingTest, ASessionOfManyFilesIsOneConversationReadOnce) {
    const DetectedTool tool = tool_with({fs::path_text(root_)});
    const Outcome run = discover(tool, nullptr);
    EXPECT_EQ(formats(run.conversations), (std::map<std::string, int>{{"cline-task", 1},
                                                                      {"openhands-events", 1},
                                                                      {"claude-code-history", 3},
                                                                      {".jsonl", 1}}));
    // One report per source: the task folder and the conversation folder
    // stand for their files.
    std::vector<std::string> reported = run.progress;
    std::sort(reported.begin(), reported.end());
    const std::vector<std::string> expected = [&] {
        std::vector<std::string> e{
            fs::path_text(root_ / "roo/rooveterinaryinc.roo-cline/tasks/1767000000000"),
            fs::path_text(root_ / "openhands/7d2f0c1a9b8e4f60"), fs::path_text(history_),
            fs::path_text(root_ / "plain.jsonl")};
        std::sort(e.begin(), e.end());
        return e;
    }();
    EXPECT_EQ(reported, expected);
    for (const Conversation& c : run.conversations) EXPECT_EQ(c.source_tool_id, tool.id());
}

TEST_F(SourceReadingTest, TheCacheKeepsSourcesWholeAndNoticesAChangedFile) {
    const DetectedTool tool = tool_with({fs::path_text(root_)});
    const stdfs::path cache_file = dir_.path() / "state" / "cache.json";
    {
        DiscoveryCache cache(cache_file);
        const Outcome first = discover(tool, &cache);
        EXPECT_EQ(first.conversations.size(), 6u);
        cache.save();
    }
    // The prompt history's three sessions sit in one entry.
    {
        const std::string bytes = test::read_bytes(cache_file);
        const auto entries = cache_file::read_entries(bytes);
        ASSERT_TRUE(entries.has_value());
        EXPECT_EQ(entries->size(), 4u);
        std::size_t lists = 0;
        for (const cache_file::StoredEntry& entry : *entries) {
            const auto conversations = cache_file::decode(entry.body);
            ASSERT_TRUE(conversations.has_value());
            if (conversations->size() > 1) {
                ++lists;
                EXPECT_EQ(conversations->size(), 3u);
            }
        }
        EXPECT_EQ(lists, 1u);
    }
    DiscoveryCache cache(cache_file);
    const Outcome second = discover(tool, &cache);
    EXPECT_TRUE(second.progress.empty());
    EXPECT_EQ(second.conversations.size(), 6u);

    // One file of the task changes: the task is read again, nothing else.
    const stdfs::path ui =
        root_ / "roo/rooveterinaryinc.roo-cline/tasks/1767000000000/ui_messages.json";
    const std::string before = test::read_bytes(ui);
    fs::write_file(ui, before.substr(0, before.size() - 1) +
                           R"(,{"ts":1767000030000,"type":"say","say":"text","text":"x"}])");
    const Outcome third = discover(tool, &cache);
    EXPECT_EQ(third.progress, std::vector<std::string>{fs::path_text(
                                  root_ / "roo/rooveterinaryinc.roo-cline/tasks/1767000000000")});
}

std::vector<std::string> titles(const std::vector<Conversation>& conversations) {
    std::vector<std::string> out;
    for (const Conversation& c : conversations) out.push_back(c.title);
    return out;
}

// A warm run builds its records on other threads: it must give what the
// cold run gave, in the same order and within the same limit, and a form
// found damaged only while it is built must cost nothing but a read.
TEST_F(SourceReadingTest, AWarmRunGivesWhatTheColdRunGaveInItsOrder) {
    for (int i = 0; i < 40; ++i)
        dir_.write("data/many/chat-" + std::to_string(i) + ".jsonl",
                   test::chat("question " + std::to_string(i)));
    const DetectedTool tool = tool_with({fs::path_text(root_)});
    const stdfs::path cache_file = dir_.path() / "state" / "cache.json";
    Outcome cold;
    {
        DiscoveryCache cache(cache_file);
        cold = discover(tool, &cache);
        cache.save();
    }
    ASSERT_EQ(cold.conversations.size(), 46u);
    {
        DiscoveryCache cache(cache_file);
        const Outcome warm = discover(tool, &cache);
        EXPECT_TRUE(warm.progress.empty());
        EXPECT_EQ(titles(warm.conversations), titles(cold.conversations));
        EXPECT_TRUE(warm.conversations == cold.conversations);
        for (const std::int64_t max : {1, 7, 20}) {
            const Outcome few = discover(tool, &cache, max);
            EXPECT_EQ(titles(few.conversations), titles(discover(tool, nullptr, max).conversations))
                << max;
        }
    }

    // The form of one chat is cut short past the count of its conversations.
    const stdfs::path damaged = root_ / "many" / "chat-7.jsonl";
    {
        const std::string bytes = test::read_bytes(cache_file);
        auto entries = cache_file::read_entries(bytes).value();
        std::string rewritten = cache_file::header();
        for (cache_file::StoredEntry& entry : entries) {
            if (entry.key == cache_key(damaged, tool))
                entry.body = entry.body.substr(0, entry.body.size() - 2);
            cache_file::append_entry_head(rewritten, entry.key, entry.status, entry.cached,
                                          entry.body.size());
            rewritten += entry.body;
        }
        fs::write_file(cache_file, rewritten + cache_file::trailer(entries.size()));
    }
    DiscoveryCache cache(cache_file);
    const Outcome mended = discover(tool, &cache);
    EXPECT_EQ(mended.progress, std::vector<std::string>{fs::path_text(damaged)});
    // The chat read again has a record of its own; the rest come as they were.
    EXPECT_EQ(titles(mended.conversations), titles(cold.conversations));
}

TEST_F(SourceReadingTest, OnlyTheConversationsAskedForAreKept) {
    const DetectedTool tool = tool_with({fs::path_text(history_)});
    EXPECT_EQ(discover(tool, nullptr, 2).conversations.size(), 2u);
    EXPECT_EQ(discover(tool, nullptr, 3).conversations.size(), 3u);
}

TEST_F(SourceReadingTest, HandImportsGoToTheToolOfAKnownFormat) {
    const ConversationDiscoveryService service;
    DetectedTool menu;
    menu.definition.id = "aider";
    menu.definition.name = "Aider";
    const stdfs::path task = root_ / "roo/rooveterinaryinc.roo-cline/tasks/1767000000000";
    std::vector<stdfs::path> nothing;
    const auto read = service.import_files(
        {task / "ui_messages.json", test::fixture("discovery/claude-code-init.jsonl"),
         task / "api_conversation_history.json", root_ / "plain.jsonl"},
        menu, [&](const stdfs::path& p) { nothing.push_back(p); });
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].source_tool_id, "roo-code");
    EXPECT_EQ(read[0].source_tool_name, "Roo Code");
    EXPECT_EQ(read[1].source_tool_id, "claude-code");
    EXPECT_EQ(read[1].source_tool_name, "Claude Code");
    // The menu's tool takes the file no reader knows.
    EXPECT_EQ(read[2].source_tool_id, "aider");
    // The task's second file belongs to the task read already.
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace qv::discovery
