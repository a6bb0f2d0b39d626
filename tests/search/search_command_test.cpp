/*
 * Runs the built program's search command end to end against a temporary catalog and history
 * folder, checking the JSON and text output, when the histories are read again, and how arguments
 * are checked. SetUp writes a catalog with one tool whose path hint names a file it creates and
 * whose data hint names the folder that chat() fills. search() wraps every call with the
 * subcommand and the catalog flag. The home variable points at a second temporary folder, so the
 * index file made by one call stays there for the later calls of the same test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json/parse.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

// A home folder, and a catalog with one installed tool whose history is a
// folder of JSON Lines chats.
class SearchCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // The empty file exists only so that the tool's path hint names a file that is really
        // there.
        dir_.write("tool/bin/tool", "");
        // generic_string writes the paths with forward slashes, so they can be pasted into the
        // JSON as they are, with nothing to escape even on Windows.
        catalog_ = dir_.write("catalog.json", R"([{"id": "present", "name": "Present Tool",
  "path_hints": [")" + (dir_ / "tool" / "bin" / "tool").generic_string() +
                                                  R"("],
  "data_hints": [")" + (dir_ / "data").generic_string() +
                                                  R"("],
  "supports_local_history": true}])");
        chat("a.jsonl", "How do I configure the flux_capacitor?", "Set its gigawatts.");
        chat("b.jsonl", "Unrelated talk about lunch", "Soup.");
    }

    void chat(const std::string& name, const std::string& question, const std::string& answer) {
        // Each chat is two JSON Lines, the user's question and then the assistant's answer; the
        // texts are pasted in unescaped, so they must hold no quote or backslash.
        dir_.write("data/" + name, R"({"role": "user", "content": ")" + question + "\"}\n" +
                                       R"({"role": "assistant", "content": ")" + answer + "\"}\n");
    }

    test::CommandResult search(std::vector<std::string> args) {
        args.insert(args.begin(), "search");
        // The caller's words stay in the middle: {"FLUX", "--json"} runs as search FLUX --json
        // --catalog <path>.
        args.insert(args.end(), {"--catalog", catalog_.string()});
        return test::run_program("quenvarro", args);
    }

    test::TempDir dir_;
    test::TempDir home_;
    // This is declared after home_, so the folder exists before the variable is set, and the
    // variable is restored before the folder is removed.
    test::ScopedEnv home_env_{"QUENVARRO_HOME", home_.path().string()};
    stdfs::path catalog_;
};

TEST_F(SearchCommand, DiscoversIntoAnEmptyIndexAndPrintsTheHits) {
    // The index starts empty, so this first search has to read the histories itself; the capital
    // letters still match the lower-case text.
    const auto result = search({"FLUX", "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(stdfs::exists(home_.path() / ".quenvarro-studio" / "search-index.sqlite"));
    auto parsed = json::parse(result.out, json::ParseMode::strict);
    ASSERT_TRUE(parsed) << result.out;
    const json::Array& hits = parsed.value().find("conversations")->as_array();
    ASSERT_EQ(hits.size(), 1u) << result.out;
    EXPECT_EQ(hits[0].find("source_tool_id")->as_text(), "present");
    EXPECT_EQ(hits[0].find("hits")->as_int(), 1);
    EXPECT_EQ(hits[0].find("first_message")->as_int(), 0);
    EXPECT_EQ(hits[0].find("snippet")->as_text(), "How do I configure the flux_capacitor?");
    ASSERT_EQ(hits[0].find("matched")->as_array().size(), 1u);
    // The identifier flux_capacitor is split at the underscore, so the marked word is flux alone.
    EXPECT_EQ(hits[0].find("matched")->as_array()[0].as_text(), "flux");
    EXPECT_FALSE(parsed.value().find("more")->as_bool());

    const auto text = search({"gigawatt"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    // The text output counts messages from 1 and brackets the whole matched word, so the prefix
    // gigawatt marks gigawatts in the answer at index 1.
    EXPECT_NE(text.out.find("message 2: Set its [gigawatts]."), std::string::npos) << text.out;
    EXPECT_EQ(search({"flux", "--tool", "other"}).out, "No message matches.\n");
}

TEST_F(SearchCommand, ReadsTheHistoriesAgainOnlyWhenAskedOnceIndexed) {
    ASSERT_EQ(search({"lunch"}).exit_code, 0);
    chat("c.jsonl", "Where is the hoverboard?", "Nowhere.");
    stdfs::remove(dir_ / "data" / "b.jsonl");
    // The index answers as it stands...
    EXPECT_EQ(search({"hoverboard"}).out, "No message matches.\n");
    EXPECT_NE(search({"lunch"}).out.find("[lunch]"), std::string::npos);
    // ... until discovery runs again: the new chat is in, the vanished one out.
    EXPECT_NE(search({"hoverboard", "--refresh"}).out.find("[hoverboard]"), std::string::npos);
    EXPECT_EQ(search({"lunch"}).out, "No message matches.\n");
}

TEST_F(SearchCommand, RefusesABadLimit) {
    const auto result = search({"flux", "--limit", "0"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.err.find("limit"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace qv
