/*
 * Runs the quenvarro program as a child process and checks its exit code, standard output and
 * error output. The `discover` tests run against a temporary HOME holding one Claude Code
 * transcript and one file one byte over the read limit. They cover the JSON output, `--max`,
 * `--catalog`, `--oversize`, `--cache` and wrong arguments. The `read` test imports a SQLite
 * store, an export file and the same chat file twice.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/models/conversation.h"
#include "discovery/extraction/files.h"
#include "sqlite_fixture.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;
using test::run_program;

// On text that is not JSON, this records a failure showing the first 200 characters and returns a
// default Value, so the caller's checks still run.
json::Value parse_output(const std::string& out) {
    auto parsed = json::parse(out);
    EXPECT_TRUE(parsed.ok()) << out.substr(0, 200);
    return parsed ? parsed.value() : json::Value();
}

// A home folder with one Claude Code project transcript and one transcript
// too large to read.
class DiscoverCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        project_ = home_.path() / ".claude" / "projects" / "sample-project";
        stdfs::create_directories(project_);
        stdfs::copy_file(test::fixture("discovery/claude-code-init.jsonl"),
                         project_ / "1af7fc5e.jsonl");
        // Writes one byte and then extends the file to MAX_FILE_BYTES + 1, which makes it just
        // over the limit without building that much data in memory.
        big_ = home_.write(".claude/projects/other/huge.jsonl", "{");
        stdfs::resize_file(big_, MAX_FILE_BYTES + 1);
    }

    test::TempDir home_;
    // Members are built in declaration order, so `home_` exists before its path is put into HOME.
    // Both variables are restored when the fixture is destroyed.
    test::ScopedEnv home_env_{"HOME", home_.path().string()};
    // Passing nullopt clears the variable for the test, so a value in the caller's environment
    // does not reach the run.
    test::ScopedEnv claude_env_{"CLAUDE_CONFIG_DIR", std::nullopt};
    stdfs::path project_;
    stdfs::path big_;
};

TEST_F(DiscoverCommand, PrintsTheToolsConversations) {
    const auto result = run_program("quenvarro", {"discover", "claude-code"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The first 18 characters fix the layout: a top-level array, two-space indentation, and
    // "schema" as each conversation's first key.
    EXPECT_EQ(result.out.substr(0, 18), "[\n  {\n    \"schema\"");
    const json::Value items = parse_output(result.out);
    ASSERT_TRUE(items.is_array());
    ASSERT_EQ(items.as_array().size(), 1u);
    const json::Value& c = items.as_array()[0];
    EXPECT_EQ(c.find("source_tool_id")->as_text(), "claude-code");
    EXPECT_EQ(c.find("source_path")->as_text(), fs::path_text(project_ / "1af7fc5e.jsonl"));
    // Read as Claude Code shows it: the /init command, the prompt it
    // expanded to, three answers, and 23 tool calls and results.
    EXPECT_EQ(c.find("messages")->as_array().size(), 28u);
    EXPECT_EQ(c.find("title")->as_text(), "/init");
    EXPECT_TRUE(result.err.empty()) << result.err;

    // A limit of zero is accepted and prints an empty array, not an error.
    const auto none = run_program("quenvarro", {"discover", "claude-code", "--max", "0"});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "[]\n");

    // The same through another catalog file.
    const auto other =
        run_program("quenvarro", {"discover", "claude-code", "--catalog",
                                  fs::path_text(test::fixture("discovery/catalog.json"))});
    EXPECT_EQ(parse_output(other.out).as_array().size(), 1u);
}

TEST_F(DiscoverCommand, ListsOversizedFilesOnRequest) {
    // With `--oversize`, the output becomes an object: the conversations go under "conversations",
    // and files too large to read are listed by path under "oversize".
    const auto result = run_program("quenvarro", {"discover", "claude-code", "--oversize"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json::Value out = parse_output(result.out);
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out.find("conversations")->as_array().size(), 1u);
    const json::Array& oversize = out.find("oversize")->as_array();
    ASSERT_EQ(oversize.size(), 1u);
    EXPECT_EQ(oversize[0].as_text(), fs::path_text(big_));
}

TEST_F(DiscoverCommand, UsesACacheFileOnlyWhenGivenOne) {
    const auto cache = home_.path() / "cache" / "discovery-cache.json";
    const auto result =
        run_program("quenvarro", {"discover", "claude-code", "--cache", fs::path_text(cache)});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    ASSERT_TRUE(stdfs::exists(cache));
    // Given an explicit cache path, the run creates no default folder in HOME.
    EXPECT_FALSE(stdfs::exists(home_.path() / ".quenvarro-studio"));
    // A second run takes the conversation, record uid and all, from the cache.
    const auto again =
        run_program("quenvarro", {"discover", "claude-code", "--cache", fs::path_text(cache)});
    // Byte-for-byte equal output means the record uids read back from the cache match those made
    // on the first run.
    EXPECT_EQ(again.out, result.out);
}

TEST_F(DiscoverCommand, Mistakes) {
    const auto unknown = run_program("quenvarro", {"discover", "no-such-tool"});
    // Each wrong use below exits with status 2: an unknown tool id, a missing tool id, and a
    // non-numeric `--max`.
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("unknown tool id \"no-such-tool\""), std::string::npos)
        << unknown.err;
    const auto missing = run_program("quenvarro", {"discover"});
    EXPECT_EQ(missing.exit_code, 2);
    const auto bad_max = run_program("quenvarro", {"discover", "claude-code", "--max", "many"});
    EXPECT_EQ(bad_max.exit_code, 2);
    // A rejected argument prints nothing on standard output.
    EXPECT_TRUE(bad_max.out.empty());
}

// `read` goes through the file import: stores, the older export and chat
// files, a chat read twice printed once.
TEST(ReadCommandImport, StoresExportsAndRepeatedFiles) {
    test::TempDir dir;
    const auto store =
        test::make_store(dir / "state.vscdb",
                         "CREATE TABLE ItemTable (key TEXT, value TEXT);"
                         "INSERT INTO ItemTable VALUES ('chat.session', "
                         "'[{\"role\":\"user\",\"content\":\"asked in the "
                         "editor\"},{\"role\":\"assistant\",\"content\":\"ok\"}]');");
    // The same conversation goes into the export twice, so the export alone yields two items.
    const Conversation exported =
        conversation_from_text("Exported earlier, twice over.", "Exported");
    json::Object document;
    document.append_unchecked("schema", "quenvarro.export.v1");
    document.append_unchecked("conversations", json::Array{exported.to_dict(), exported.to_dict()});
    const auto export_file =
        dir.write("export.json", json::write_indented(json::Value(std::move(document)), 2));
    const std::string chat = fs::path_text(test::fixture("discovery/claude-code-init.jsonl"));

    const auto result = run_program(
        "quenvarro", {"read", fs::path_text(store), chat, fs::path_text(export_file), chat});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json::Value items = parse_output(result.out);
    ASSERT_EQ(items.as_array().size(), 4u);
    // The store's conversation is titled by its first user message and attributed to the "manual"
    // tool.
    EXPECT_EQ(items.as_array()[0].find("title")->as_text(), "asked in the editor");
    EXPECT_EQ(items.as_array()[0].find("source_tool_id")->as_text(), "manual");
    EXPECT_EQ(items.as_array()[1].find("source_path")->as_text(), chat);
    EXPECT_EQ(items.as_array()[2], exported.to_dict());
    EXPECT_EQ(items.as_array()[3], exported.to_dict());
    EXPECT_TRUE(result.err.empty()) << result.err;
}

}  // namespace
}  // namespace qv::discovery
