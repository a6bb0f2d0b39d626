#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/json/write.h"
#include "discovery/formats/registry.h"
#include "support/test_support.h"

// Small histories written for this test (tests/fixtures/formats/README.md):
// the formats the corpus has no sample of, and the quirks of the others
// that the corpus does not show. Each row gives the whole conversation as
// role[:tool] in order.
namespace qv::discovery::formats {
namespace {

namespace stdfs = std::filesystem;

struct Case {
    const char* file;    // below tests/fixtures/formats
    const char* source;  // the path standing for the source, same base
    const char* format;
    const char* tool_id;
    std::vector<std::string> roles;
    const char* title;
    const char* started_at;
    const char* session_id;
    const char* workspace;
    // A message (by index) whose metadata holds this reasoning; -1 for none.
    int reasoning_at = -1;
    const char* reasoning = "";
};

const std::vector<Case> CASES = {
    // OpenHands (no sample): the system prompt and state updates are no
    // messages; event files are taken in the order of their numbers.
    {"openhands/conversations/7d2f0c1a9b8e4f60/events/event-00001-2b.json",
     "openhands/conversations/7d2f0c1a9b8e4f60",
     "openhands-events",
     "openhands",
     {"user", "tool:execute_bash", "tool:execute_bash", "assistant"},
     "Fix the failing math test",
     "2025-11-20T10:15:01.000000",
     "7d2f0c1a9b8e4f60",
     "/home/dev/calc",
     1,
     "Run the tests first to see what fails."},
    {"openhands/conversations/7d2f0c1a9b8e4f60/meta.json",
     "openhands/conversations/7d2f0c1a9b8e4f60",
     "openhands-events",
     "openhands",
     {"user", "tool:execute_bash", "tool:execute_bash", "assistant"},
     "Fix the failing math test",
     "2025-11-20T10:15:01.000000",
     "7d2f0c1a9b8e4f60",
     "/home/dev/calc",
     1,
     "Run the tests first to see what fails."},
    // Version 0.x: 10.json comes after 3.json.
    {"openhands/sessions/legacy-session/events/10.json",
     "openhands/sessions/legacy-session",
     "openhands-events",
     "openhands",
     {"user", "tool:run", "tool:run", "assistant"},
     "Create hello.py that prints hello",
     "2024-10-01T12:00:00.000000",
     "legacy-session",
     "",
     1,
     "A one-line file does it."},
    // Cursor's JSON Lines flavour (no sample): the query is the prompt, the
    // editor's other blocks are context.
    {"cursor/projects/home-dev-calc/agent-transcripts/0f3e2d1c-aaaa-4bbb-8ccc-123456789abc/"
     "0f3e2d1c-aaaa-4bbb-8ccc-123456789abc.jsonl",
     "cursor/projects/home-dev-calc/agent-transcripts/0f3e2d1c-aaaa-4bbb-8ccc-123456789abc/"
     "0f3e2d1c-aaaa-4bbb-8ccc-123456789abc.jsonl",
     "cursor-agent-transcript",
     "cursor",
     {"user", "system", "assistant", "tool:Shell", "tool:Shell", "assistant"},
     "Why does the build fail?",
     "",
     "0f3e2d1c-aaaa-4bbb-8ccc-123456789abc",
     ""},
    // Antigravity's mirror (no sample): the full copy is read, whichever
    // of the two files is met.
    {"antigravity/brain/5a1b2c3d-0000-4000-8000-00000000abcd/.system_generated/logs/"
     "transcript.jsonl",
     "antigravity/brain/5a1b2c3d-0000-4000-8000-00000000abcd/.system_generated/logs",
     "antigravity-transcript",
     "antigravity",
     {"user", "assistant", "tool:edit_file", "assistant"},
     "Add a dark mode toggle to the settings page",
     "2026-01-10T09:00:00Z",
     "5a1b2c3d-0000-4000-8000-00000000abcd",
     ""},
    // Claude Code: the stored summary is the title; a command and its
    // output; a reminder beside the prompt; a line logged twice; thinking
    // (its signature dropped); a sub-agent's line; a shell command typed
    // with "!"; an API error.
    {"claude/quirks.jsonl",
     "claude/quirks.jsonl",
     "claude-code-transcript",
     "claude-code",
     {"user", "tool:/cost", "user", "system", "tool:Grep", "tool:Grep", "user", "tool:Bash",
      "assistant", "system"},
     "Rename the config loader",
     "2025-10-01T10:00:00.000Z",
     "s-1",
     "/home/dev/app",
     4,
     "Find every caller first."},
    // Gemini CLI: a rewind takes back the prompt and what followed; a
    // message logged again with its tool call is one; the title set later,
    // without its <think> block.
    {"gemini/rewind.jsonl",
     "gemini/rewind.jsonl",
     "gemini-cli",
     "gemini-cli",
     {"user", "assistant", "user", "assistant", "tool:shell", "tool:shell"},
     "Shrinking the cache",
     "2026-02-01T08:00:01.000Z",
     "g-1",
     "",
     1,
     "Scope: Only the discovery cache."},
    // An early Codex rollout with event messages only.
    {"codex/events-only.jsonl",
     "codex/events-only.jsonl",
     "codex-rollout",
     "codex-cli",
     {"user", "assistant", "system"},
     "Why is the service slow?",
     "2025-08-01T09:00:02.000Z",
     "c-1",
     "/home/dev/svc"},
    // Continue: the index beside the session gives its title, start and folder.
    {"continue/sessions/9b1c.json",
     "continue/sessions/9b1c.json",
     "continue-session",
     "continue",
     {"user", "assistant"},
     "Explain main.py",
     "2024-09-28T10:00:06.885000+00:00",
     "9b1c",
     "/home/dev/web"},
    // Copilot CLI's older state with the API messages only.
    {"copilot/chat-messages-only.json",
     "copilot/chat-messages-only.json",
     "copilot-cli-session-state",
     "copilot-cli",
     {"user", "tool:bash", "tool:bash", "assistant"},
     "List the files",
     "2025-09-01T07:00:00.000Z",
     "cp-1",
     ""},
    // A Roo Code task: its stored title and folder, inline <thinking>, a
    // question asked through a tool and the user's answer to it.
    {"roo/rooveterinaryinc.roo-cline/tasks/1767000000000/history_item.json",
     "roo/rooveterinaryinc.roo-cline/tasks/1767000000000",
     "cline-task",
     "roo-code",
     {"user", "system", "assistant", "assistant", "user", "assistant"},
     "Add a --verbose flag to the CLI",
     "2025-12-29T09:20:00.100000+00:00",
     "1767000000000",
     "/home/dev/cli",
     2,
     "The flag belongs in the parser."},
    // Goose's older session file (no sample): the metadata line gives the
    // title and folder; a tool response is named after its request.
    {"goose/sessions/20250110_093000.jsonl",
     "goose/sessions/20250110_093000.jsonl",
     "goose-session",
     "goose",
     {"user", "assistant", "tool:developer__text_editor", "tool:developer__text_editor",
      "assistant"},
     "Make the header sticky",
     "2025-01-10T09:30:00+00:00",
     "20250110_093000",
     "/home/dev/site",
     1,
     "The header is in style.css."},
    // Zed's text thread (no sample): messages are stretches of one text.
    {"zed/conversations/Sticky header - 1.zed.json",
     "zed/conversations/Sticky header - 1.zed.json",
     "zed-text-thread",
     "zed",
     {"user", "assistant", "user"},
     "Sticky header",
     "",
     "9f1c2d3e-4b5a-6978-8a9b-0c1d2e3f4a5b",
     ""},
    // ShellGPT's chat (no sample): a file named by the chat, no suffix; the
    // role's system prompt sent first with every request is no message.
    {"shell-gpt/chat_cache/number",
     "shell-gpt/chat_cache/number",
     "shell-gpt-chat",
     "shell-gpt",
     {"user", "assistant", "user", "assistant"},
     "remember my favourite number: 4",
     "",
     "number",
     ""},
    // The pi agent (no sample): the session is read along the branch it
    // ended on, so the prompt abandoned by going back is no message; a
    // command run from the prompt is a tool message.
    {"pi/sessions/--home-dev-cli--/"
     "2026-01-10T09-00-00-000Z_0f6c2a5e-1111-4a4b-9a3e-5c1d2e3f4a5b.jsonl",
     "pi/sessions/--home-dev-cli--/"
     "2026-01-10T09-00-00-000Z_0f6c2a5e-1111-4a4b-9a3e-5c1d2e3f4a5b.jsonl",
     "pi-session",
     "pi-agent",
     {"user", "assistant", "tool:read", "tool:read", "assistant", "user", "tool:bash", "assistant"},
     "Add a --dry-run flag to the CLI",
     "2026-01-10T09:00:05.000Z",
     "0f6c2a5e-1111-4a4b-9a3e-5c1d2e3f4a5b",
     "/home/dev/cli",
     1,
     "The parser is in args.py."},
    // OpenClaw's older transcript (no sample): the pi agent's form below
    // ~/.openclaw; a result names its tool by the call, a failed answer is
    // the error the window showed.
    {"openclaw/agents/main/sessions/5b7e9c1d-2222-4c3d-8e4f-6a7b8c9d0e1f.jsonl",
     "openclaw/agents/main/sessions/5b7e9c1d-2222-4c3d-8e4f-6a7b8c9d0e1f.jsonl",
     "pi-session",
     "openclaw",
     {"user", "assistant", "tool:calendar_list", "tool:calendar_list", "system"},
     "What is on my calendar tomorrow?",
     "2026-02-03T18:30:02.000Z",
     "5b7e9c1d-2222-4c3d-8e4f-6a7b8c9d0e1f",
     "/home/dev/.openclaw/workspace"},
};

std::string role_of(const ChatMessage& m) {
    return m.role == "tool" ? "tool:" + m.tool_name : m.role.str();
}

TEST(FormatsFixtureTest, EachShapeReadsAsItsToolShowedIt) {
    DetectedTool tool;
    tool.definition.id = "fixture";
    tool.definition.name = "Fixture";
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.file);
        const stdfs::path path = test::fixture(std::string("formats/") + c.file);
        const std::optional<Source> source = FormatRegistry::shipped().recognise(path);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->reader->format(), c.format);
        EXPECT_EQ(source->path, test::fixture(std::string("formats/") + c.source));
        EXPECT_EQ(attributed_tool(*source).id(), c.tool_id);
        const std::vector<Conversation> read = source->reader->read(*source, tool);
        ASSERT_EQ(read.size(), 1u);
        const Conversation& conversation = read.front();
        std::vector<std::string> roles;
        for (const ChatMessage& m : conversation.messages) roles.push_back(role_of(m));
        EXPECT_EQ(roles, c.roles);
        EXPECT_EQ(conversation.title, c.title);
        EXPECT_EQ(conversation.started_at, c.started_at);
        const json::Value* session = conversation.metadata.find("native_session_id");
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->as_text(), c.session_id);
        EXPECT_EQ(conversation.workspace_path, c.workspace);
        for (std::size_t i = 0; i < conversation.messages.size(); ++i) {
            const json::Value* reasoning = conversation.messages[i].metadata.find("reasoning");
            if (static_cast<int>(i) == c.reasoning_at) {
                ASSERT_NE(reasoning, nullptr);
                EXPECT_EQ(reasoning->as_text(), c.reasoning);
            } else {
                EXPECT_EQ(reasoning, nullptr) << i;
            }
        }
        // Signatures and encrypted blobs are never kept.
        EXPECT_EQ(json::write_one_line(conversation.to_dict()).find("EqQBCkYI"), std::string::npos);
    }
}

// JetBrains AI Assistant (no sample): chats in the IDE's workspace files,
// one per chat bean of the chat component; the IDE's other components are
// no chats, and a project's own file names the project's folder.
TEST(FormatsFixtureTest, JetBrainsAiAssistantChatsInWorkspaceFiles) {
    DetectedTool tool;
    tool.definition.id = "jetbrains-ai-assistant";
    tool.definition.name = "JetBrains AI Assistant";
    const auto read_file = [&tool](const std::string& name) {
        const std::optional<Source> source =
            FormatRegistry::shipped().recognise(test::fixture("formats/jetbrains/" + name));
        EXPECT_TRUE(source.has_value()) << name;
        if (!source) return std::vector<Conversation>{};
        EXPECT_EQ(source->reader->format(), "jetbrains-ai-chat");
        EXPECT_EQ(attributed_tool(*source).id(), "jetbrains-ai-assistant");
        return source->reader->read(*source, tool);
    };

    const std::vector<Conversation> config = read_file("workspace/2sHqK8xVwLpTq1.xml");
    ASSERT_EQ(config.size(), 2u);
    const Conversation& retry = config[0];
    EXPECT_EQ(retry.title, "Why does fetch() retry?");
    EXPECT_EQ(retry.metadata.find("native_session_id")->as_text(),
              "3f1c0a52-7b1e-4d8e-9a0f-0c1d2e3f4a51");
    ASSERT_EQ(retry.messages.size(), 2u);
    EXPECT_EQ(retry.messages[0].role, "user");
    EXPECT_EQ(retry.messages[1].role, "assistant");
    EXPECT_EQ(retry.messages[1].content,
              "Because `MAX_RETRIES` is 3 in net.py.\n\nLower it there.");
    EXPECT_EQ(retry.started_at.substr(0, 19), "2026-01-01T00:00:00");
    EXPECT_EQ(retry.workspace_path, "");
    // No stored title: the first prompt, kept as the option's content.
    const Conversation& test_chat = config[1];
    EXPECT_EQ(test_chat.title, "Write a test for parse_date()");
    ASSERT_EQ(test_chat.messages.size(), 2u);
    EXPECT_EQ(test_chat.messages[0].content, "Write a test for\nparse_date()");

    const std::vector<Conversation> project = read_file("shop/.idea/workspace.xml");
    ASSERT_EQ(project.size(), 1u);
    EXPECT_EQ(project[0].title, "Cart total");
    EXPECT_EQ(project[0].metadata.find("native_session_id")->as_text(), "chat-7");
    std::vector<std::string> roles;
    for (const ChatMessage& m : project[0].messages) roles.push_back(m.role.str());
    EXPECT_EQ(roles, (std::vector<std::string>{"user", "assistant"}));
    EXPECT_EQ(project[0].workspace_path, fs::path_text(test::fixture("formats/jetbrains/shop")));

    // Nesting no IDE writes, past what is followed, gives nothing.
    test::TempDir dir;
    std::string deep = "<project><component name=\"AiAssistantConversation\">";
    for (int i = 0; i < 5000; ++i) deep += "<C>";
    deep += "<M><option name=\"role\" value=\"user\"/><option name=\"text\" value=\"hi\"/></M>";
    for (int i = 0; i < 5000; ++i) deep += "</C>";
    deep += "</component></project>";
    const std::optional<Source> source = FormatRegistry::shipped().recognise(
        dir.write("workspace/deep.xml", "<?xml version=\"1.0\"?>" + deep));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->reader->read(*source, tool).empty());
}

TEST(FormatsFixtureTest, ClaudeCodeKeepsWhatWasTyped) {
    DetectedTool tool;
    tool.definition.id = "claude-code";
    tool.definition.name = "Claude Code";
    const std::optional<Source> source =
        FormatRegistry::shipped().recognise(test::fixture("formats/claude/quirks.jsonl"));
    ASSERT_TRUE(source);
    const auto read = source->reader->read(*source, tool);
    ASSERT_EQ(read.size(), 1u);
    const auto& m = read[0].messages;
    ASSERT_EQ(m.size(), 10u);
    EXPECT_EQ(m[0].content, "/cost");
    EXPECT_EQ(m[1].content, "Total cost: $0.12");
    EXPECT_EQ(m[2].content, "Rename load_config to read_config");
    EXPECT_EQ(m[4].content, "{\n  \"pattern\": \"load_config\"\n}");
    EXPECT_EQ(m[5].content, "app/config.py:3:def load_config():");
    EXPECT_EQ(m[6].content, "! git status");
    EXPECT_EQ(m[8].model, "claude-sonnet-4-5");
    EXPECT_EQ(m[9].content, "API Error: 529 Overloaded");
    EXPECT_EQ(read[0].model, "claude-sonnet-4-5");
    EXPECT_EQ(read[0].updated_at, "2025-10-01T10:00:20.000Z");
}

// The reader takes most lines straight from simdjson's document and the
// others from the forgiving parser's value; both read alike.
TEST(FormatsFixtureTest, ClaudeCodeReadsEveryLineTheParserReads) {
    DetectedTool tool;
    tool.definition.id = "claude-code";
    tool.definition.name = "Claude Code";
    const std::optional<Source> source =
        FormatRegistry::shipped().recognise(test::fixture("formats/claude/parser-edges.jsonl"));
    ASSERT_TRUE(source);
    const auto read = source->reader->read(*source, tool);
    ASSERT_EQ(read.size(), 1u);
    const auto& m = read[0].messages;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].content, "Fix the emoji \uFFFD cut in half");
    EXPECT_EQ(m[1].role, "tool");
    EXPECT_EQ(m[1].tool_name, "Seek");
    EXPECT_EQ(m[1].content, "{\n  \"offset\": 123456789012345678901234567890\n}");
    EXPECT_EQ(m[1].id, "toolu_9");
    EXPECT_EQ(m[2].role, "user");
    EXPECT_EQ(m[2].content, "Later keys win");
    EXPECT_EQ(m[2].id, "e3");
}

TEST(FormatsFixtureTest, RooCodeAnswersThroughToolsAreAnswers) {
    DetectedTool tool;
    tool.definition.id = "roo-code";
    tool.definition.name = "Roo Code";
    const std::optional<Source> source = FormatRegistry::shipped().recognise(test::fixture(
        "formats/roo/rooveterinaryinc.roo-cline/tasks/1767000000000/ui_messages.json"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->files.size(), 3u);
    const auto read = source->reader->read(*source, tool);
    ASSERT_EQ(read.size(), 1u);
    const auto& m = read[0].messages;
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].content, "Add a --verbose flag");
    EXPECT_EQ(m[2].content, "I'll ask first.");
    EXPECT_EQ(m[3].content, "Should --verbose also print timings?");
    EXPECT_EQ(m[4].content, "Yes, please");
    EXPECT_EQ(m[5].content, "Added --verbose with timings.");
    // Each API message is dated by the window's log.
    EXPECT_EQ(m[5].timestamp, "2025-12-29T09:20:20+00:00");
}

}  // namespace
}  // namespace qv::discovery::formats
