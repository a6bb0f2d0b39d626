#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/formats/registry.h"
#include "faithful_check.h"
#include "support/test_support.h"

// The real history files of the corpus through the readers of their
// formats: each must read as the tool's own window showed it. The counts
// were checked by hand against the files (see the notes in each row).
namespace qv::discovery::formats {
namespace {

namespace stdfs = std::filesystem;

struct Expected {
    const char* file;
    const char* format;
    std::size_t conversations;
    // The first conversation's messages by role.
    int users;
    int assistants;
    int tools;
    int systems;
    const char* title;  // the first conversation's title starts with this
    const char* started_at;
    const char* session_id = "";
    const char* workspace = "";
    const char* tool_id = "";
};

const Expected EXPECTED[] = {
    // The /init command as typed, the prompt it expanded to as a system
    // message, three answers and 23 tool calls and results.
    {"claude-code-jsonl/v1.0.98_init-command_1af7fc5e-8455-4414-9ccd-011d40f70b2a.jsonl",
     "claude-code-transcript", 1, 1, 3, 23, 1, "/init", "2025-09-03T00:47:19.293Z",
     "1af7fc5e-8455-4414-9ccd-011d40f70b2a", "/path/to/Demo", "claude-code"},
    // 2.x: attachments, snapshots and mode lines are no messages; the
    // thinking block has a signature only.
    {"claude-code-jsonl/v2.1.x_dotfile-project_54336d9d-6648-4341-ae73-28eea876ef8f.jsonl",
     "claude-code-transcript", 1, 1, 2, 8, 0, "sync.sh 应该同步这个项目里的所有文件",
     "2026-04-07T15:31:31.476Z", "54336d9d-6648-4341-ae73-28eea876ef8f",
     "/Users/xuwentao/Projects/github/dotfile", "claude-code"},
    // Prompts grouped by session, the older lines (no session) by project.
    // (Two of the sessions hold nothing but "/mcp"; each is kept.)
    {"claude-code-history-jsonl/bradymholt_history.jsonl", "claude-code-history", 19, 10, 0, 0, 0,
     "Can I sort this has_many?", "2025-09-29T12:34:49.856000+00:00", "",
     "/Users/bholt/dev/evergreen/ynab_api", "claude-code"},
    // The instructions and the environment are system messages; each
    // prompt once, although logged twice.
    {"codex-rollout-jsonl/"
     "cli-0.53.0_rollout-2025-11-02T16-21-59-019a4529-324b-7743-9b9b-f6c7615ef314.jsonl",
     "codex-rollout", 1, 7, 6, 26, 2, "**Path reference rule:**", "2025-11-02T15:21:59.156Z",
     "019a4529-324b-7743-9b9b-f6c7615ef314", "/Users/robert/Code/spec-kit", "codex-cli"},
    // The IDE extension's context before the request is a system message.
    {"codex-rollout-jsonl/cli-0.39.0_codex_vscode_test_conversation_codex.jsonl", "codex-rollout",
     1, 1, 9, 36, 2, "幫我檢查一下 go.mod 裡面 為何 go版本是 1.24?", "2025-09-19T09:02:12.512Z",
     "01996135-afde-7911-97f0-d863511eca56", "/proj/ds906659/gai/claude-code", "codex-cli"},
    {"codex-history-jsonl/spec-kitty_codex_history.jsonl", "codex-history", 3, 7, 0, 0, 0,
     "**Path reference rule:**", "2025-11-02T15:22:21+00:00",
     "019a4529-324b-7743-9b9b-f6c7615ef314", "", "codex-cli"},
    {"gemini-cli-chat-json/session-2025-10-11_test_conversation_gemini.json", "gemini-cli", 1, 1,
     13, 0, 0, "## 任務：將專案描述中的", "2025-10-11T13:00:34.434Z",
     "2d9ea14f-1e4e-44f6-8bf5-7a7819cb1cd9", "", "gemini-cli"},
    // Lines logged again with their tool calls are one message each; /init
    // as typed, its expansion a system message.
    {"gemini-cli-chat-jsonl/session-2026-04-23_test_conversation_gemini.jsonl", "gemini-cli", 1, 2,
     2, 24, 4, "/init", "2026-04-23T12:53:02.597Z", "0ab84937-9fe7-4284-986a-33c832af0b6a", "",
     "gemini-cli"},
    {"github-copilot-cli/events_2026-04-23_test_conversation_copilot.jsonl", "copilot-cli-events",
     1, 1, 1, 22, 2, "請不要修改任何代碼", "2026-04-23T17:08:37.798Z",
     "96ef38f0-9d09-45c3-8124-6448c36090ed", "/home/wei/repo/VibeCodingTracker", "copilot-cli"},
    {"github-copilot-cli/legacy-session-state_2025-10-11_test_conversation_copilot.json",
     "copilot-cli-session-state", 1, 1, 5, 30, 2, "## 任務：將專案描述中的",
     "2025-10-11T12:54:53.532Z", "0b2a81da-02cf-4cbb-ae14-07c597b84f4e", "", "copilot-cli"},
    // Each of the three files of a task gives the whole task.
    {"cline-task/task-1769053680585/api_conversation_history.json", "cline-task", 1, 7, 8, 92, 48,
     "You have been given a Dockerized codebase", "2026-01-22T03:48:00.628000+00:00",
     "task-1769053680585", "/workspaces/Online-Card-Architecture", "cline"},
    {"cline-task/task-1769053680585/ui_messages.json", "cline-task", 1, 7, 8, 92, 48,
     "You have been given a Dockerized codebase", "2026-01-22T03:48:00.628000+00:00",
     "task-1769053680585", "/workspaces/Online-Card-Architecture", "cline"},
    {"cline-task/task-1769053680585/task_metadata.json", "cline-task", 1, 7, 8, 92, 48,
     "You have been given a Dockerized codebase", "2026-01-22T03:48:00.628000+00:00",
     "task-1769053680585", "/workspaces/Online-Card-Architecture", "cline"},
    // Only the window's log: the task, the user's feedback, answers.
    {"cline-task/haram-333_ui-only/ui_messages.json", "cline-task", 1, 15, 9, 15, 6, "yo wassup",
     "2026-01-05T20:28:19.093000+00:00", "haram-333_ui-only", "", "cline"},
    {"cline-sdk-session/1784094124598_rruoq.json", "cline-sdk-session", 1, 5, 14, 15, 1,
     "can you update @apps/examples/desktop-app/webview/", "2026-07-06T22:27:48.634000+00:00",
     "1784094124598_rruoq", "/Users/example/dev/cline", "cline-cli"},
    {"cline-sdk-session/1784094124598_rruoq.messages.json", "cline-sdk-session", 1, 5, 14, 15, 1,
     "can you update @apps/examples/desktop-app/webview/", "2026-07-06T22:27:48.634000+00:00",
     "1784094124598_rruoq", "/Users/example/dev/cline", "cline-cli"},
    // The stored title; no times at all (the index beside it is named
    // differently in the corpus).
    {"continue-session-json/2024_17e48553-d7f1-4860-b68c-ffab71074875.json", "continue-session", 1,
     1, 1, 0, 0, "write me a pythons script that checks if file i...", "",
     "17e48553-d7f1-4860-b68c-ffab71074875", "", "continue"},
    // The stored title is a <think> block only; the prompt as typed, the
    // template it went out in as a system message.
    {"continue-session-json/2025_245d5e99-0345-4e73-aaeb-76c05ea48f22.json", "continue-session", 1,
     1, 1, 0, 1, "@tasks.py find an appropriate module name for this file",
     "2025-03-31T11:51:20.967000+00:00", "245d5e99-0345-4e73-aaeb-76c05ea48f22",
     "/home/dimits/Documents/research/synthetic_moderation_experiments", "continue"},
    {"continue-session-json/2024_sessions.json", "continue-session", 0, 0, 0, 0, 0, "", ""},
    // One conversation per run; the first run's prompt failed.
    {"aider-chat-history-md/mozgoslav.aider.chat.history.md", "aider-chat-history", 3, 1, 0, 0, 2,
     "hi", "2026-04-22T22:40:12", "", "<folder>", "aider"},
    {"aider-input-history/mozgoslav.aider.input.history", "aider-input-history", 1, 24, 0, 0, 0,
     "yes", "2026-04-22T22:40:15.677705", "", "<folder>", "aider"},
    // 34 requests: 17 prompts, 5 of Aider's own follow-ups, 20 answers.
    {"aider-llm-history/AndrewJacop.aider.llm.history", "aider-llm-history", 1, 17, 20, 0, 5,
     "give me a quick summarized overview of this repo", "2025-05-04T17:06:58", "", "<folder>",
     "aider"},
    // A session spread over 15 files; the part that held the attached PDF
    // is missing from the corpus.
    {"opencode-storage-json/storage/session/global/ses_4011d17dfffernUMy6l8w6GL7V.json",
     "opencode-storage", 1, 1, 2, 2, 1, "Wedding card improvement suggestions",
     "2026-01-27T09:57:22.095000+00:00", "ses_4011d17dfffernUMy6l8w6GL7V", "/home/bot4u/Documents",
     "opencode"},
    {"opencode-storage-json/storage/part/msg_bfee2e83e002YAk6UYfZjIcO5z/"
     "prt_bfee32c94001LqZSv2H54n55Fu.json",
     "opencode-storage", 1, 1, 2, 2, 1, "Wedding card improvement suggestions",
     "2026-01-27T09:57:22.095000+00:00", "ses_4011d17dfffernUMy6l8w6GL7V", "/home/bot4u/Documents",
     "opencode"},
    // Version 0.5: the default title is no title; the failed answer's error.
    {"opencode-legacy-project-json/Saintcyberwarrior_opencode/project/global/storage/session/info/"
     "ses_4343439b2ffe8vCbtGr04gHePJ.json",
     "opencode-storage", 1, 1, 0, 0, 1, "Explain surface codes in Quantum error correction",
     "2026-01-17T11:51:28.093000+00:00", "ses_4343439b2ffe8vCbtGr04gHePJ",
     "/nix/store/ppk3skznrmkrcx3pknp0337d9sv97lsd-system-path/bin", "opencode"},
    {"opencode-prompt-history/richardaiand_prompt-history.jsonl", "opencode-prompt-history", 1, 17,
     0, 0, 0, "hi", "", "", "", "opencode"},
    {"cursor-agent-transcript-txt/khalf-code_38c04b90-5127-448e-8785-dc9d44005759.txt",
     "cursor-agent-transcript", 1, 32, 117, 339, 15, "heyw e had to restart.", "",
     "khalf-code_38c04b90-5127-448e-8785-dc9d44005759", "", "cursor"},
    {"cursor-agent-transcript-txt/khalf-code_1de784c3-6f5a-4415-9495-e5081c712c50.txt",
     "cursor-agent-transcript", 1, 33, 64, 425, 6, "audit liam. tell me whats new.", "",
     "khalf-code_1de784c3-6f5a-4415-9495-e5081c712c50", "", "cursor"},
};

DetectedTool corpus_tool() {
    DetectedTool tool;
    tool.definition.id = "corpus";
    tool.definition.name = "Corpus";
    return tool;
}

TEST(FormatsCorpusTest, EachFileReadsAsItsToolShowedIt) {
    const auto corpus = test::corpus_dir();
    if (!corpus) GTEST_SKIP() << test::corpus_missing_message();
    const DetectedTool tool = corpus_tool();
    for (const Expected& e : EXPECTED) {
        SCOPED_TRACE(e.file);
        const stdfs::path path = *corpus / e.file;
        ASSERT_TRUE(stdfs::exists(path));
        const std::optional<Source> source = FormatRegistry::shipped().recognise(path);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->reader->format(), e.format);
        if (*e.tool_id != '\0') {
            EXPECT_EQ(attributed_tool(*source).id(), e.tool_id);
        }
        const std::vector<Conversation> read = source->reader->read(*source, tool);
        ASSERT_EQ(read.size(), e.conversations);
        if (read.empty()) continue;
        std::set<std::string> ids;
        for (const Conversation& c : read) {
            test::check_faithful(c);
            EXPECT_EQ(c.source_tool_id, "corpus");
            EXPECT_EQ(c.metadata.find("format")->as_text(), e.format);
            EXPECT_EQ(c.source_path, fs::path_text(source->path));
            ids.insert(c.id);
        }
        EXPECT_EQ(ids.size(), read.size()) << "one id per session";
        const Conversation& first = read.front();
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
        const std::string workspace = std::string_view(e.workspace) == "<folder>"
                                          ? fs::path_text(path.parent_path())
                                          : e.workspace;
        EXPECT_EQ(first.workspace_path, workspace);
    }
}

TEST(FormatsCorpusTest, NoCorpusFileBreaksARecogniserOrAReader) {
    // Every file, known or not, SQLite stores included: a reader either
    // passes it on or reads it faithfully.
    const auto corpus = test::corpus_dir();
    if (!corpus) GTEST_SKIP() << test::corpus_missing_message();
    const DetectedTool tool = corpus_tool();
    std::size_t recognised = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(*corpus)) {
        if (!entry.is_regular_file()) continue;
        const std::optional<Source> source = FormatRegistry::shipped().recognise(entry.path());
        if (!source) continue;
        ++recognised;
        for (const Conversation& c : source->reader->read(*source, tool)) test::check_faithful(c);
    }
    EXPECT_GE(recognised, 45u);
}

}  // namespace
}  // namespace qv::discovery::formats
