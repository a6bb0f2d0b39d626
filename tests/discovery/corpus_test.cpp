#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"
#include "support/test_support.h"

// Real history files written by real tools, read in place from the corpus
// folder. What each file must give is written down per file; where the
// generic rules read a file poorly, the entry says what comes out and the
// test holds only what is right about it.
namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;

struct Expected {
    const char* file;
    bool conversation = true;
    std::size_t messages = 0;  // exact count, 0 = not checked
    int users = -1;            // exact counts, -1 = not checked
    int assistants = -1;
    const char* title = "";  // the title starts with this
    const char* session_key = "";
    const char* session_id = "";
    const char* workspace = "";
};

const Expected EXPECTED[] = {
    // Claude Code project transcripts: turns, session id and folder. Tool
    // results come back as "user" lines and count as user turns.
    {.file = "claude-code-jsonl/v1.0.98_init-command_1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl",
     .messages = 29,
     .users = 14,
     .assistants = 15,
     .title = "<command-message>init is analyzing your codebase\u2026</command-message> "
              "<command-name>/init",
     .session_key = "sessionId",
     .session_id = "1af7fc5e-8455-4414-9ccd-011d40f70b2a",
     .workspace = "/path/to/Demo"},
    {.file = "claude-code-jsonl/v2.1.x_dotfile-project_54336d9d-6648-4341-ae73-28eea876ef8f.jsonl",
     .messages = 12,
     .users = 5,
     .assistants = 7,
     .title = "sync.sh 应该同步这个项目里的所有文件",
     .session_key = "sessionId",
     .session_id = "54336d9d-6648-4341-ae73-28eea876ef8f",
     .workspace = "/Users/xuwentao/Projects/github/dotfile"},
    // The prompt history has no text key the rules know ("display").
    {.file = "claude-code-history-jsonl/bradymholt_history.jsonl", .conversation = false},
    // Codex rollouts: the injected instructions are the first user turn; the
    // session id and folder sit inside the payload and are not found;
    // reasoning events have no role.
    {.file = "codex-rollout-jsonl/"
             "cli-0.53.0_rollout-2025-11-02T16-21-59-019a4529-324b-7743-9b9b-f6c7615ef314.jsonl",
     .messages = 34,
     .users = 9,
     .assistants = 6,
     .title = "<user_instructions> # AGENTS.md"},
    {.file = "codex-rollout-jsonl/cli-0.39.0_codex_vscode_test_conversation_codex.jsonl",
     .messages = 11,
     .users = 2,
     .assistants = 9,
     .title = "<environment_context> <cwd>/proj/ds906659/gai/claude-code</cwd>"},
    // Codex prompt history: prompts without roles, titled by the file name.
    {.file = "codex-history-jsonl/spec-kitty_codex_history.jsonl",
     .messages = 39,
     .users = 0,
     .assistants = 0,
     .title = "spec-kitty_codex_history",
     .session_key = "session_id",
     .session_id = "019a4529-324b-7743-9b9b-f6c7615ef314"},
    // Gemini CLI: the assistant's type "gemini" is no role the rules know.
    {.file = "gemini-cli-chat-json/session-2025-10-11_test_conversation_gemini.json",
     .messages = 14,
     .users = 1,
     .assistants = 0,
     .title = "## 任務：將專案描述中的 \"Vibe Coding Tracker\" 改為",
     .session_key = "sessionId",
     .session_id = "2d9ea14f-1e4e-44f6-8bf5-7a7819cb1cd9"},
    {.file = "gemini-cli-chat-jsonl/session-2026-04-23_test_conversation_gemini.jsonl",
     .messages = 8,
     .users = 3,
     .assistants = 0,
     .title = "You are an AI agent that brings the power of Gemini",
     .session_key = "sessionId",
     .session_id = "0ab84937-9fe7-4284-986a-33c832af0b6a"},
    // Copilot CLI: the newer event log reads well (session data is nested);
    // the older session state has its assistant turns as type "copilot".
    {.file = "github-copilot-cli/events_2026-04-23_test_conversation_copilot.jsonl",
     .messages = 15,
     .users = 1,
     .assistants = 1,
     .title = "請不要修改任何代碼 我希望你幫我調查一下"},
    {.file = "github-copilot-cli/legacy-session-state_2025-10-11_test_conversation_copilot.json",
     .messages = 23,
     .users = 1,
     .assistants = 0,
     .title = "## 任務：將專案描述中的 \"Vibe Coding Tracker\" 改為",
     .session_key = "sessionId",
     .session_id = "0b2a81da-02cf-4cbb-ae14-07c597b84f4e"},
    // Cline task folder: the API history is the conversation; the UI log has
    // no roles ("say"/"ask"); the metadata holds none.
    {.file = "cline-task/task-1769053680585/api_conversation_history.json",
     .messages = 94,
     .users = 47,
     .assistants = 47,
     .title = "<task> You have been given a Dockerized codebase"},
    {.file = "cline-task/task-1769053680585/ui_messages.json",
     .messages = 211,
     .users = 0,
     .assistants = 0,
     .title = "ui_messages"},
    {.file = "cline-task/task-1769053680585/task_metadata.json", .conversation = false},
    {.file = "cline-sdk-session/1784094124598_rruoq.messages.json",
     .messages = 32,
     .users = 16,
     .assistants = 16,
     .title = "can you update @apps/examples/desktop-app/webview/components/agent-sidebar.tsx",
     .session_key = "sessionId",
     .session_id = "1784094124598_rruoq"},
    {.file = "cline-sdk-session/1784094124598_rruoq.json", .conversation = false},
    // Continue sessions; the 2025 one opens with the edit prompt template.
    {.file = "continue-session-json/2024_17e48553-d7f1-4860-b68c-ffab71074875.json",
     .messages = 2,
     .users = 1,
     .assistants = 1,
     .title = "write me a pythons script that checks if file is in the list of file in a folder",
     .session_key = "sessionId",
     .session_id = "17e48553-d7f1-4860-b68c-ffab71074875"},
    {.file = "continue-session-json/2025_245d5e99-0345-4e73-aaeb-76c05ea48f22.json",
     .messages = 2,
     .users = 1,
     .assistants = 1,
     .title = "You are an AI assistant designed to help software engineers",
     .session_key = "sessionId",
     .session_id = "245d5e99-0345-4e73-aaeb-76c05ea48f22"},
    {.file = "continue-session-json/2024_sessions.json", .conversation = false},
    // Aider's transcript is Markdown: one user message of the whole file.
    {.file = "aider-chat-history-md/mozgoslav.aider.chat.history.md",
     .messages = 1,
     .users = 1,
     .assistants = 0,
     .title = "# aider chat started at 2026-04-22 22:40:12"},
    // Not a history suffix.
    {.file = "aider-input-history/mozgoslav.aider.input.history", .conversation = false},
    // opencode keeps a session in many files; the session file has no text,
    // a text part alone gives a one-message conversation without a role.
    {.file = "opencode-storage-json/storage/session/global/ses_4011d17dfffernUMy6l8w6GL7V.json",
     .conversation = false},
    {.file = "opencode-storage-json/storage/part/msg_bfee2e824001De76EmwYjxDfjT/"
             "prt_bfee2e824002xVZwSFHI7bA4LB.json",
     .messages = 1,
     .users = 0,
     .title = "prt_bfee2e824002xVZwSFHI7bA4LB",
     .session_key = "sessionId",
     .session_id = "ses_4011d17dfffernUMy6l8w6GL7V"},
};

DetectedTool reader() {
    DetectedTool tool;
    tool.definition.id = "corpus";
    tool.definition.name = "Corpus";
    return tool;
}

void check_conversation(const Conversation& c, const Expected& e) {
    SCOPED_TRACE(e.file);
    const std::set<std::string> roles{"user", "assistant", "system", "tool", "unknown"};
    std::map<std::string, int> counts;
    std::set<std::string> uids;
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
        const ChatMessage& m = c.messages[i];
        EXPECT_EQ(m.index, static_cast<std::int64_t>(i));
        EXPECT_TRUE(roles.count(m.role)) << m.role;
        EXPECT_FALSE(m.content.empty());
        EXPECT_EQ(text::trim(m.content).size(), m.content.size());
        uids.insert(m.record_uid);
        ++counts[m.role];
    }
    EXPECT_EQ(uids.size(), c.messages.size());
    if (e.messages != 0) {
        EXPECT_EQ(c.messages.size(), e.messages);
    }
    if (e.users >= 0) {
        EXPECT_EQ(counts["user"], e.users);
    }
    if (e.assistants >= 0) {
        EXPECT_EQ(counts["assistant"], e.assistants);
    }
    EXPECT_EQ(c.title.substr(0, std::string_view(e.title).size()), e.title);
    EXPECT_LE(text::code_point_length(c.title), 101u);
    if (*e.session_key != '\0') {
        const json::Value* id = c.metadata.find(e.session_key);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(id->as_text(), e.session_id);
    }
    EXPECT_EQ(c.workspace_path, e.workspace);
    EXPECT_EQ(c.id.size(), 20u);
    EXPECT_FALSE(c.updated_at.empty());
    EXPECT_EQ(c.source_tool_id, "corpus");
    // Whatever was read can be stored and read back (the cache does so).
    EXPECT_EQ(Conversation::from_dict(c.to_dict()), c);
}

TEST(CorpusTest, EveryTextHistoryFile) {
    const auto corpus = test::corpus_dir();
    if (!corpus) GTEST_SKIP() << test::corpus_missing_message();
    for (const Expected& e : EXPECTED) {
        const stdfs::path path = *corpus / e.file;
        if (!stdfs::exists(path)) {
            ADD_FAILURE() << "corpus file missing: " << e.file;
            continue;
        }
        const auto c = detail::file_to_conversation(path, reader());
        EXPECT_EQ(c.has_value(), e.conversation) << e.file;
        if (c && e.conversation) check_conversation(*c, e);
    }
}

TEST(CorpusTest, NoTextFileBreaksTheReader) {
    // Every file of the corpus, including those not listed above and the
    // SQLite stores (whose suffix this reader does not take).
    const auto corpus = test::corpus_dir();
    if (!corpus) GTEST_SKIP() << test::corpus_missing_message();
    std::size_t read = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(*corpus)) {
        if (!entry.is_regular_file()) continue;
        const auto c = detail::file_to_conversation(entry.path(), reader());
        if (c) {
            ++read;
            EXPECT_FALSE(c->messages.empty()) << entry.path();
        }
        EXPECT_FALSE(detail::legacy_export_from_json_file(entry.path()).has_value())
            << entry.path();
    }
    EXPECT_GT(read, 15u);
}

}  // namespace
}  // namespace qv::discovery
