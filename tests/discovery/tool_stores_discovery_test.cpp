#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "discovery/catalog/catalog.h"
#include "discovery/service/conversation_discovery_service.h"
#include "discovery/stores/store_registry.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "tool_stores.h"

// The stores and files of tools the corpus has no sample of, laid out in a
// home folder where each tool keeps them and discovered through the
// shipped catalog's hints, as the desktop application does it: each tool
// finds its own (in a store several tools share, only its own part), and
// reading leaves no trace in the home folder.
namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;

struct Expected {
    std::size_t conversations;
    std::map<std::string, int> formats;  // metadata "format" -> conversations
};

TEST(ToolStoresDiscovery, EachToolFindsItsOwnStoresWithoutATrace) {
    test::TempDir dir;
    const stdfs::path home = dir / "home";
    const auto place = [&home](const char* relative) {
        const stdfs::path path = home / relative;
        stdfs::create_directories(path.parent_path());
        return path;
    };
    const std::vector<stdfs::path> stores = {
        place(".config/io.datasette.llm/logs.db"),
        place(".local/share/amazon-q/data.sqlite3"),
        place(".local/share/kiro-cli/data.sqlite3"),
        place(".local/share/zed/threads/threads.db"),
        place(".openclaw/agents/main/agent/openclaw-agent.sqlite"),
    };
    test::write_vscode_global_store(place(".config/Code/User/globalStorage/state.vscdb"));
    test::write_llm_log(stores[0]);
    test::write_amazon_q_store(stores[1]);
    test::write_amazon_q_store(stores[2]);
    test::write_zed_threads(stores[3]);
    test::write_openclaw_store(stores[4]);
    const auto copy = [&place](const std::string& fixture, const char* relative) {
        stdfs::copy_file(test::fixture("formats/" + fixture), place(relative));
    };
    copy("openclaw/agents/main/sessions/5b7e9c1d-2222-4c3d-8e4f-6a7b8c9d0e1f.jsonl",
         ".openclaw/agents/main/sessions/5b7e9c1d-2222-4c3d-8e4f-6a7b8c9d0e1f.jsonl");
    copy(
        "pi/sessions/--home-dev-cli--/"
        "2026-01-10T09-00-00-000Z_0f6c2a5e-1111-4a4b-9a3e-5c1d2e3f4a5b.jsonl",
        ".pi/agent/sessions/--home-dev-cli--/"
        "2026-01-10T09-00-00-000Z_0f6c2a5e-1111-4a4b-9a3e-5c1d2e3f4a5b.jsonl");
    // AI Assistant's chats in the IDE's configuration, beside the IDE's
    // other XML files, which hold none.
    copy("jetbrains/workspace/2sHqK8xVwLpTq1.xml",
         ".config/JetBrains/IntelliJIdea2025.2/workspace/2sHqK8xVwLpTq1.xml");
    fs::write_file_atomic(place(".config/JetBrains/IntelliJIdea2025.2/options/ide.general.xml"),
                          "<application><component name=\"GeneralSettings\">"
                          "<option name=\"text\" value=\"not a chat\" /></component>"
                          "</application>");
    stdfs::copy_file(test::fixture("formats/goose/sessions/20250110_093000.jsonl"),
                     place(".local/share/goose/sessions/20250110_093000.jsonl"));
    stdfs::copy_file(test::fixture("formats/zed/conversations/Sticky header - 1.zed.json"),
                     place(".local/share/zed/conversations/Sticky header - 1.zed.json"));
    // ShellGPT keeps its chats in the system's temporary folder.
    stdfs::copy_file(test::fixture("formats/shell-gpt/chat_cache/number"),
                     place("tmp/chat_cache/number"));

    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (const char* name : {"LLM_USER_PATH", "GOOSE_PATH_ROOT", "USERPROFILE", "APPDATA",
                             "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        env.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    }
    env.push_back(std::make_unique<test::ScopedEnv>("HOME", home.string()));
    env.push_back(std::make_unique<test::ScopedEnv>("TMPDIR", (home / "tmp").string()));

    const auto before = test::tree_state(home);
    const std::map<std::string, Expected> expected = {
        {"llm", {2, {{"llm-sqlite", 2}}}},
        {"amazon-q-cli", {1, {{"amazon-q-sqlite", 1}}}},
        {"kiro-cli", {1, {{"amazon-q-sqlite", 1}}}},
        // Two threads of the store (the damaged one gives nothing) and the
        // text thread.
        {"zed", {3, {{"zed-threads", 2}, {"zed-text-thread", 1}}}},
        {"goose", {1, {{"goose-session", 1}}}},
        // VS Code's global store: each extension its own item, the editor
        // the chat the generic rules read.
        {"cody", {1, {{"cody-vscode", 1}}}},
        {"twinny", {1, {{"twinny-vscode", 1}}}},
        {"vscode", {1, {{"vscode-state-vscdb", 1}}}},
        {"shell-gpt", {1, {{"shell-gpt-chat", 1}}}},
        {"openclaw", {3, {{"openclaw-sqlite", 2}, {"pi-session", 1}}}},
        {"pi-agent", {1, {{"pi-session", 1}}}},
        {"jetbrains-ai-assistant", {2, {{"jetbrains-ai-chat", 2}}}},
    };
    ConversationDiscoveryService service;
    std::map<std::string, Expected> found_by_tool;
    for (const ToolDefinition& definition : load_catalog()) {
        DetectedTool tool;
        tool.definition = definition;
        const auto found = service.discover(tool);
        if (found.empty()) continue;
        Expected& seen = found_by_tool[definition.id];
        seen.conversations = found.size();
        for (const Conversation& c : found) {
            EXPECT_EQ(c.source_tool_id, definition.id);
            EXPECT_FALSE(c.messages.empty()) << definition.id << ": " << c.source_path;
            const json::Value* format = c.metadata.find("format");
            seen.formats[format ? format->as_text() : "?"]++;
        }
    }
    for (const auto& [id, want] : expected) {
        const auto it = found_by_tool.find(id);
        if (it == found_by_tool.end()) {
            ADD_FAILURE() << id << " found nothing";
            continue;
        }
        EXPECT_EQ(it->second.conversations, want.conversations) << id;
        EXPECT_EQ(it->second.formats, want.formats) << id;
    }
    for (const auto& [id, seen] : found_by_tool) {
        EXPECT_TRUE(expected.contains(id)) << id << " found " << seen.conversations;
    }

    // A hand import of each store goes to the store's own tool.
    DetectedTool chosen;
    chosen.definition.id = "aider";
    const char* owners[] = {"llm", "amazon-q-cli", "kiro-cli", "zed", "openclaw"};
    for (std::size_t i = 0; i < stores.size(); ++i) {
        const auto read = stores::read_store(stores[i], chosen, 250, true);
        ASSERT_FALSE(read.empty()) << stores[i];
        EXPECT_EQ(read.front().source_tool_id, owners[i]) << stores[i];
    }
    EXPECT_EQ(test::tree_state(home), before);
}

}  // namespace
}  // namespace qv::discovery
