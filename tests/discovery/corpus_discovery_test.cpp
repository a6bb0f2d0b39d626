#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/catalog/catalog.h"
#include "discovery/service/conversation_discovery_service.h"
#include "sqlite_fixture.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

// The real history files of the corpus, laid out in a home folder the way
// the tools themselves lay them out, and discovered through the shipped
// catalog's hints exactly as the desktop application does it.
namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;

struct Placement {
    const char* corpus;  // below the corpus folder
    const char* home;    // below the home folder
};

const Placement LAYOUT[] = {
    // Claude Code: one transcript per session below the project's folder;
    // a sub-agent run in the session's own folder is not a conversation.
    {"claude-code-jsonl/v1.0.98_init-command_1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl",
     ".claude/projects/sample-project/1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl"},
    {"claude-code-jsonl/v2.1.x_dotfile-project_54336d9d-6648-4341-ae73-28eea876ef8f.jsonl",
     ".claude/projects/sample-project/1af7fc5e-8455-4414-9ccd-011d40f70b2a/subagents/"
     "agent-a1.jsonl"},
    {"claude-code-jsonl/v2.1.x_dotfile-project_54336d9d-6648-4341-ae73-28eea876ef8f.jsonl",
     ".claude/projects/-Users-xuwentao-Projects-github-dotfile/"
     "54336d9d-6648-4341-ae73-28eea876ef8f.jsonl"},
    {"claude-code-history-jsonl/bradymholt_history.jsonl", ".claude/history.jsonl"},
    // Codex: rollouts by day, and the prompt history.
    {"codex-rollout-jsonl/"
     "cli-0.53.0_rollout-2025-11-02T16-21-59-019a4529-324b-7743-9b9b-f6c7615ef314.jsonl",
     ".codex/sessions/2025/11/02/"
     "rollout-2025-11-02T16-21-59-019a4529-324b-7743-9b9b-f6c7615ef314.jsonl"},
    {"codex-rollout-jsonl/cli-0.39.0_codex_vscode_test_conversation_codex.jsonl",
     ".codex/sessions/2025/09/20/"
     "rollout-2025-09-20T10-11-12-0199a000-0000-7000-8000-000000000001.jsonl"},
    {"codex-history-jsonl/spec-kitty_codex_history.jsonl", ".codex/history.jsonl"},
    // Gemini CLI: chats below a project hash or slug.
    {"gemini-cli-chat-json/session-2025-10-11_test_conversation_gemini.json",
     ".gemini/tmp/3f2a9c0d5e/chats/session-2025-10-11T09-12-abcd1234.json"},
    {"gemini-cli-chat-jsonl/session-2026-04-23_test_conversation_gemini.jsonl",
     ".gemini/tmp/playground/chats/session-2026-04-23T10-00-efgh5678.jsonl"},
    // GitHub Copilot CLI: the older single files and the newer event logs.
    {"github-copilot-cli/legacy-session-state_2025-10-11_test_conversation_copilot.json",
     ".copilot/history-session-state/"
     "session_5b0c6a1e-2f3d-4e5f-8a9b-0c1d2e3f4a5b_1760170000000.json"},
    {"github-copilot-cli/events_2026-04-23_test_conversation_copilot.jsonl",
     ".copilot/session-state/7c8d9e0f-1a2b-4c3d-9e8f-7a6b5c4d3e2f/events.jsonl"},
    // Cline in VS Code: one folder per task.
    {"cline-task/task-1769053680585/api_conversation_history.json",
     ".config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1769053680585/"
     "api_conversation_history.json"},
    {"cline-task/task-1769053680585/ui_messages.json",
     ".config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1769053680585/ui_messages.json"},
    {"cline-task/task-1769053680585/task_metadata.json",
     ".config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1769053680585/"
     "task_metadata.json"},
    // The Cline command line.
    {"cline-sdk-session/1784094124598_rruoq.json",
     ".cline/data/sessions/1784094124598_rruoq/1784094124598_rruoq.json"},
    {"cline-sdk-session/1784094124598_rruoq.messages.json",
     ".cline/data/sessions/1784094124598_rruoq/1784094124598_rruoq.messages.json"},
    // Continue: sessions and their index.
    {"continue-session-json/2024_17e48553-d7f1-4860-b68c-ffab71074875.json",
     ".continue/sessions/17e48553-d7f1-4860-b68c-ffab71074875.json"},
    {"continue-session-json/2025_245d5e99-0345-4e73-aaeb-76c05ea48f22.json",
     ".continue/sessions/245d5e99-0345-4e73-aaeb-76c05ea48f22.json"},
    {"continue-session-json/2024_sessions.json", ".continue/sessions/sessions.json"},
    // Aider: files in the repository it ran in.
    {"aider-chat-history-md/mozgoslav.aider.chat.history.md",
     "code/mozgoslav/.aider.chat.history.md"},
    {"aider-input-history/mozgoslav.aider.input.history", "code/mozgoslav/.aider.input.history"},
    {"aider-llm-history/AndrewJacop.aider.llm.history", "code/calculator/.aider.llm.history"},
    // Cursor's agent transcripts, in their plain-text flavour.
    {"cursor-agent-transcript-txt/khalf-code_38c04b90-5127-448e-8785-dc9d44005759.txt",
     ".cursor/projects/home-liam/agent-transcripts/38c04b90-5127-448e-8785-dc9d44005759.txt"},
    {"cursor-agent-transcript-txt/khalf-code_1de784c3-6f5a-4415-9495-e5081c712c50.txt",
     ".cursor/projects/home-liam/agent-transcripts/1de784c3-6f5a-4415-9495-e5081c712c50.txt"},
    // opencode's prompt history.
    {"opencode-prompt-history/richardaiand_prompt-history.jsonl",
     ".local/state/opencode/prompt-history.jsonl"},
    // A Cline task of which only the window's log is left.
    {"cline-task/haram-333_ui-only/ui_messages.json",
     ".config/Code/User/globalStorage/saoudrizwan.claude-dev/tasks/1767644899093/ui_messages.json"},
    // Cursor: the global and a workspace state store.
    {"cursor-state-vscdb/cursor-global-2025-05_state.vscdb",
     ".config/Cursor/User/globalStorage/state.vscdb"},
    {"cursor-state-vscdb/cursor-workspace-2024-11_state.vscdb",
     ".config/Cursor/User/workspaceStorage/5d2f1e0c9b8a7f6e/state.vscdb"},
    // SQLite agents. Crush keeps one store per project; the set-up adds to
    // this one the empty log files SQLite leaves beside a WAL store.
    {"hermes-sqlite/hermes_state_2026-04-03.db", ".hermes/state.db"},
    {"crush-sqlite/dbos-transact-golang_crush.db", "code/dbos-transact-golang/.crush/crush.db"},
    {"crush-sqlite/go-filewatcher_empty_crush.db", "code/go-filewatcher/.crush/crush.db"},
    {"goose-sqlite/jwp23_goose_sessions.db", ".local/share/goose/sessions/sessions.db"},
    // A Crush store whose every row is still in its write-ahead log, copied
    // with its log and index as they were.
    {"crush-sqlite/chad-russell_chex-mix-timer_walonly/crush.db",
     "code/chex-mix-timer/.crush/crush.db"},
    {"crush-sqlite/chad-russell_chex-mix-timer_walonly/crush.db-wal",
     "code/chex-mix-timer/.crush/crush.db-wal"},
    {"crush-sqlite/chad-russell_chex-mix-timer_walonly/crush.db-shm",
     "code/chex-mix-timer/.crush/crush.db-shm"},
    {"opencode-sqlite/richardaiand_opencode.db", ".local/share/opencode/opencode.db"},
    {"warp-sqlite/tooy2_warp.sqlite", ".local/state/warp-terminal/warp.sqlite"},
    {"anythingllm-sqlite/s20171307_anythingllm.db",
     ".config/anythingllm-desktop/storage/anythingllm.db"},
};

// What discovery over the laid-out home gives per catalog tool; every other
// tool of the catalog finds nothing there. Where the general rules read a
// tool's files poorly, the entry says what comes out.
struct Expected {
    std::size_t conversations;
    std::map<std::string, int> formats;  // metadata "format" -> conversations
};

const std::map<std::string, Expected> EXPECTED = {
    // Three runs in the transcript, the typed prompts, and the model log.
    {"aider",
     {5, {{"aider-chat-history", 3}, {"aider-input-history", 1}, {"aider-llm-history", 1}}}},
    // Two transcripts, and the prompt history's 19 sessions (two of which
    // hold nothing but "/mcp"); the sub-agent run in the session's folder
    // is left out.
    {"claude-code", {21, {{"claude-code-transcript", 2}, {"claude-code-history", 19}}}},
    // Each task folder is one conversation.
    {"cline", {2, {{"cline-task", 2}}}},
    {"cline-cli", {1, {{"cline-sdk-session", 1}}}},
    // Two rollouts, and the three sessions of the prompt history.
    {"codex-cli", {5, {{"codex-rollout", 2}, {"codex-history", 3}}}},
    // Two sessions; the index file is no conversation.
    {"continue", {2, {{"continue-session", 2}}}},
    {"copilot-cli", {2, {{"copilot-cli-events", 1}, {"copilot-cli-session-state", 1}}}},
    // One workspace chat per user.
    {"anythingllm", {2, {{"anythingllm-sqlite", 2}}}},
    // Two sessions of one project's store, one of the other's, which is
    // still all in its write-ahead log (the empty store gives nothing).
    {"crush", {3, {{"crush-sqlite", 3}}}},
    // The global store's composer chats, the workspace store's five chat
    // tabs and 26 composers (some open with the same prompt and differ
    // later), the agent transcripts.
    {"cursor",
     {35,
      {{"cursor-global-store", 2},
       {"cursor-workspace-store", 31},
       {"cursor-agent-transcript", 2}}}},
    {"gemini-cli", {2, {{"gemini-cli", 2}}}},
    // All five sessions, two of which say nothing but "hello".
    {"hermes-agent", {5, {{"hermes-sqlite", 5}}}},
    // Three sessions of the SQLite store, one of the file storage, two of
    // version 0.5's, and the prompts.
    {"opencode",
     {7, {{"opencode-sqlite", 3}, {"opencode-storage", 3}, {"opencode-prompt-history", 1}}}},
    // The typed queries of two agent conversations.
    {"warp", {2, {{"warp-sqlite", 2}}}},
};

class CorpusDiscovery : public ::testing::Test {
  protected:
    void SetUp() override {
        corpus_ = test::corpus_dir();
        if (!corpus_) GTEST_SKIP() << test::corpus_missing_message();
        home_ = home_dir_.path() / "home";
        for (const Placement& p : LAYOUT) {
            const stdfs::path target = home_ / p.home;
            stdfs::create_directories(target.parent_path());
            stdfs::copy_file(*corpus_ / p.corpus, target);
        }
        for (const char* log : {"crush.db-wal", "crush.db-shm"}) {
            fs::write_file(home_ / "code/dbos-transact-golang/.crush" / log, "");
        }
        // The opencode store keeps one file per session, message and part;
        // version 0.5 kept them below project/<project>/storage.
        stdfs::create_directories(home_ / ".local/share/opencode/project");
        stdfs::copy(*corpus_ / "opencode-storage-json" / "storage",
                    home_ / ".local/share/opencode/storage", stdfs::copy_options::recursive);
        stdfs::copy(*corpus_ / "opencode-legacy-project-json/Saintcyberwarrior_opencode/project",
                    home_ / ".local/share/opencode/project", stdfs::copy_options::recursive);
        for (const char* name :
             {"CLAUDE_CONFIG_DIR", "HERMES_HOME", "CODEX_HOME", "COPILOT_HOME", "GEMINI_CLI_HOME",
              "CONTINUE_GLOBAL_DIR", "GOOSE_PATH_ROOT", "USERPROFILE", "APPDATA", "LOCALAPPDATA"}) {
            env_.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
        }
        env_.push_back(std::make_unique<test::ScopedEnv>("HOME", home_.string()));
        for (const ToolDefinition& definition : load_catalog()) {
            DetectedTool tool;
            tool.definition = definition;
            tools_.emplace(definition.id, std::move(tool));
        }
    }

    std::optional<stdfs::path> corpus_;
    test::TempDir home_dir_;
    stdfs::path home_;
    std::vector<std::unique_ptr<test::ScopedEnv>> env_;
    std::map<std::string, DetectedTool> tools_;
};

TEST_F(CorpusDiscovery, EachToolFindsItsOwnHistories) {
    const auto before = test::tree_state(home_);
    ConversationDiscoveryService service;
    std::map<std::string, Expected> found_by_tool;
    for (const auto& [id, tool] : tools_) {
        std::vector<stdfs::path> oversize;
        DiscoveryOptions options;
        options.oversize = &oversize;
        const auto found = service.discover(tool, options);
        EXPECT_TRUE(oversize.empty()) << id;
        if (found.empty()) continue;
        Expected& seen = found_by_tool[id];
        seen.conversations = found.size();
        for (const Conversation& c : found) {
            EXPECT_EQ(c.source_tool_id, id);
            EXPECT_FALSE(c.messages.empty()) << id << ": " << c.source_path;
            EXPECT_EQ(c.source_path.rfind(fs::path_text(home_), 0), 0u) << c.source_path;
            EXPECT_EQ(c.source_path.find("subagents"), std::string::npos) << c.source_path;
            const json::Value* format = c.metadata.find("format");
            seen.formats[format ? format->as_text() : "?"]++;
        }
    }
    for (const auto& [id, expected] : EXPECTED) {
        const auto it = found_by_tool.find(id);
        if (it == found_by_tool.end()) {
            ADD_FAILURE() << id << " found nothing";
            continue;
        }
        EXPECT_EQ(it->second.conversations, expected.conversations) << id;
        EXPECT_EQ(it->second.formats, expected.formats) << id;
    }
    for (const auto& [id, seen] : found_by_tool) {
        EXPECT_TRUE(EXPECTED.contains(id)) << id << " found " << seen.conversations;
    }
    // Reading never changed the home folder, the SQLite stores included.
    EXPECT_EQ(test::tree_state(home_), before);
}

TEST_F(CorpusDiscovery, ASecondDiscoveryReadsOnlyTheStoresAgain) {
    auto cache =
        std::make_shared<DiscoveryCache>(home_dir_.path() / "state" / "discovery-cache.json");
    ConversationDiscoveryService service(cache);
    for (const auto& [id, expected] : EXPECTED) {
        const DetectedTool& tool = tools_.at(id);
        const auto first = service.discover(tool);
        std::vector<std::string> progress;
        DiscoveryOptions options;
        options.progress = [&progress](const std::string& path) { progress.push_back(path); };
        const auto second = service.discover(tool, options);
        ASSERT_EQ(second.size(), first.size()) << id;
        for (std::size_t i = 0; i < first.size(); ++i) {
            EXPECT_EQ(second[i].id, first[i].id) << id;
        }
        for (const std::string& path : progress) {
            EXPECT_TRUE(is_sqlite_store(fs::path_from_text(path))) << id << ": " << path;
        }
    }
    cache->wait_for_save();
    EXPECT_TRUE(stdfs::exists(home_dir_.path() / "state" / "discovery-cache.json"));
}

// What the cache file keeps, a new run gets back exactly: every field of
// every conversation of the corpus's text files, record uids included.
TEST_F(CorpusDiscovery, ANewRunGetsTheSameConversationsFromTheCacheFile) {
    const stdfs::path cache_file = home_dir_.path() / "state" / "discovery-cache.json";
    std::map<std::string, std::vector<Conversation>> first;
    {
        ConversationDiscoveryService service(std::make_shared<DiscoveryCache>(cache_file));
        for (const auto& [id, expected] : EXPECTED) first[id] = service.discover(tools_.at(id));
    }
    ConversationDiscoveryService next(std::make_shared<DiscoveryCache>(cache_file));
    std::size_t from_cache = 0;
    for (const auto& [id, expected] : EXPECTED) {
        std::set<std::string> read;
        DiscoveryOptions options;
        options.progress = [&read](const std::string& path) { read.insert(path); };
        const auto again = next.discover(tools_.at(id), options);
        ASSERT_EQ(again.size(), first[id].size()) << id;
        for (std::size_t i = 0; i < again.size(); ++i) {
            const Conversation& c = first[id][i];
            // Stores are read afresh, with new record uids.
            if (read.contains(c.source_path) || is_sqlite_store(fs::path_from_text(c.source_path)))
                continue;
            EXPECT_EQ(again[i], c) << id << ": " << c.source_path;
            ++from_cache;
        }
    }
    EXPECT_GE(from_cache, 20u);
}

}  // namespace
}  // namespace qv::discovery
