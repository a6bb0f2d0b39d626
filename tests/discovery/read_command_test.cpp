/*
 * Runs the program's read subcommand as a child process and checks its exit code, stdout and
 * stderr. The cases are JSON output for two fixture files of different formats, a named tool with
 * Markdown output, a file with no conversation, and usage mistakes. Mistakes must exit with 2,
 * print nothing on stdout and give a one-line message on stderr.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

using test::run_program;

// On a parse failure it still returns an empty array after reporting the first 200 characters, so
// later size checks fail instead of reading a missing value.
json::Array parse_array(const std::string& out) {
    auto parsed = json::parse(out);
    EXPECT_TRUE(parsed.ok()) << out.substr(0, 200);
    if (!parsed || !parsed.value().is_array()) return {};
    return parsed.value().as_array();
}

std::string claude_fixture() {
    return fs::path_text(test::fixture("discovery/claude-code-init.jsonl"));
}
std::string gemini_fixture() {
    return fs::path_text(test::fixture("discovery/gemini-cli-session.json"));
}
std::string catalog_fixture() { return fs::path_text(test::fixture("discovery/catalog.json")); }

TEST(ReadCommandTest, PrintsConversationsAsJson) {
    // No --tool is given, so each file must be attributed by its recognised format alone.
    const auto result = run_program("quenvarro", {"read", claude_fixture(), gemini_fixture()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json::Array items = parse_array(result.out);
    ASSERT_EQ(items.size(), 2u);
    // Indented by two blanks, in the record's own key order.
    EXPECT_EQ(result.out.substr(0, 18), "[\n  {\n    \"schema\"");
    // Both formats are known, so each file is its tool's.
    const json::Value& first = items[0];
    EXPECT_EQ(first.find("source_tool_id")->as_text(), "claude-code");
    EXPECT_EQ(first.find("source_tool_name")->as_text(), "Claude Code");
    EXPECT_EQ(first.find("workspace_path")->as_text(), "/path/to/Demo");
    EXPECT_EQ(first.find("source_path")->as_text(), claude_fixture());
    // Every one of the 28 messages in the first fixture must survive parsing.
    EXPECT_EQ(first.find("messages")->as_array().size(), 28u);
    EXPECT_EQ(items[1].find("source_tool_id")->as_text(), "gemini-cli");
    EXPECT_EQ(items[1].find("metadata")->find("native_session_id")->as_text(),
              "2d9ea14f-1e4e-44f6-8bf5-7a7819cb1cd9");
}

TEST(ReadCommandTest, NamedToolAndMarkdown) {
    const auto result =
        run_program("quenvarro", {"read", claude_fixture(), "--tool", "claude-code", "--catalog",
                                  catalog_fixture(), "--format", "md"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 2), "# ");
    EXPECT_NE(result.out.find("- Kaynak: Claude Code\n"), std::string::npos);
    EXPECT_NE(result.out.find("- Mesaj sayısı: 28\n"), std::string::npos);
    EXPECT_NE(result.out.find("## 1. Kullanıcı"), std::string::npos);

    // The named tool takes the files no reader knows.
    const test::TempDir dir;
    // No reader recognises this plain note, so only the --tool argument assigns it a tool.
    const auto plain = dir.write("notes.md", "# Notes\n\nA note long enough to be read.\n");
    const auto json_result = run_program(
        "quenvarro",
        {"read", fs::path_text(plain), "--tool", "claude-code", "--catalog", catalog_fixture()});
    ASSERT_EQ(json_result.exit_code, 0) << json_result.err;
    EXPECT_EQ(parse_array(json_result.out)[0].find("source_tool_id")->as_text(), "claude-code");
}

TEST(ReadCommandTest, FilesWithoutAConversationAreReported) {
    const test::TempDir dir;
    // Content too short to hold a conversation still exits 0. It prints an empty JSON array and a
    // per-file message on stderr.
    const auto empty = dir.write("short.md", "too short");
    const auto result = run_program("quenvarro", {"read", fs::path_text(empty)});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "[]\n");
    EXPECT_NE(result.err.find("short.md: no conversation in this file"), std::string::npos)
        << result.err;
}

TEST(ReadCommandTest, UserMistakes) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case names a different mistake: an unknown tool id, a missing file, an unknown format,
    // and no files. The message must mention the offending input.
    const Case cases[] = {
        {{"read", claude_fixture(), "--tool", "no-such-tool", "--catalog", catalog_fixture()},
         "unknown tool id \"no-such-tool\""},
        {{"read", "/no/such/file.jsonl"}, "/no/such/file.jsonl"},
        {{"read", claude_fixture(), "--format", "html"}, "html"},
        {{"read"}, "files"},
    };
    for (const Case& c : cases) {
        const auto result = run_program("quenvarro", c.args);
        EXPECT_EQ(result.exit_code, 2) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The first newline is the last character, so the message is exactly one line.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

}  // namespace
}  // namespace qv::discovery
