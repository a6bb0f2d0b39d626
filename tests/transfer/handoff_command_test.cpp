/*
 * Runs the built quenvarro program's handoff command from start to finish. It uses a fixture
 * history and a catalog written into a temp folder, with QUENVARRO_HOME pointed inside that folder
 * so the real home is never touched. The first test checks the JSON printed on stdout and the
 * files left behind. The second checks that an unknown or missing --to exits with code 2.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using test::run_program;

// Two catalog entries whose programs the test expects not to be found anywhere; the launch_errors
// count below relies on that.
constexpr std::string_view CATALOG = R"([
  {"id": "hedef-a", "name": "Hedef A", "kind": "cli", "command_names": ["qv-no-such-command"]},
  {"id": "hedef-b", "name": "Hedef B", "kind": "ide", "launch_args": ["{workspace}"]}
])";

std::string history() { return fs::path_text(test::fixture("discovery/claude-code-init.jsonl")); }

TEST(HandoffCommand, WritesPackagesForTheNamedTargetsAndPrintsWhatItMade) {
    test::TempDir dir;
    // The variable is set in this process before run_program forks, so the child inherits it. It
    // is restored when the test ends.
    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    const std::string catalog = dir.write("catalog.json", CATALOG).string();
    const auto result =
        run_program("quenvarro", {"handoff", "--to", "hedef-b", "hedef-a", "--workspace",
                                  (dir / "proje").string(), "--out", (dir / "out").string(),
                                  "--catalog", catalog, "--no-zip", history()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    auto parsed = json::parse(result.out);
    ASSERT_TRUE(parsed.ok()) << result.out;
    const json::Value& out = parsed.value();
    const json::Array& packages = out.find("package_paths")->as_array();
    ASSERT_EQ(packages.size(), 2u);
    // Packages follow the order given to --to, not catalog order, so hedef-b comes first. Each
    // folder is named after the target's display name.
    EXPECT_EQ(stdfs::path(packages[0].as_text()).filename(), "Hedef B");
    EXPECT_EQ(stdfs::path(packages[1].as_text()).filename(), "Hedef A");
    // --no-zip leaves zip_paths empty while the folders are still written.
    EXPECT_TRUE(out.find("zip_paths")->as_array().empty());
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::path(packages[0].as_text()) / "HANDOFF.md"));
    EXPECT_EQ(out.find("records")->as_array().size(), 2u);
    // Neither tool is installed here: nothing to start, and the user is told.
    EXPECT_EQ(out.find("launch_errors")->as_array().size(), 2u);
    EXPECT_NE(result.err.find("quenvarro: Hedef A: çalıştırılabilir dosya bulunamadı"),
              std::string::npos)
        << result.err;
    // The transfer log goes under the home's state folder, and a latest pointer file goes under
    // the workspace.
    EXPECT_TRUE(stdfs::is_regular_file(dir / "home" / ".quenvarro-studio" / "transfers.jsonl"));
    EXPECT_TRUE(stdfs::is_regular_file(dir / "proje" / ".quenvarro" / "latest-hedef-a.md"));
}

TEST(HandoffCommand, UnknownTargetsAndMissingTargetsAreRefused) {
    test::TempDir dir;
    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    const std::string catalog = dir.write("catalog.json", CATALOG).string();
    const auto unknown = run_program("quenvarro", {"handoff", "--to", "nope", "--catalog", catalog,
                                                   "--out", (dir / "out").string(), history()});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("unknown tool id \"nope\""), std::string::npos) << unknown.err;
    // No out folder exists, so the refusal comes before anything is written.
    EXPECT_FALSE(stdfs::exists(dir / "out"));
    const auto none = run_program("quenvarro", {"handoff", history()});
    EXPECT_EQ(none.exit_code, 2);
    // Without --to at all, the error names the missing option.
    EXPECT_NE(none.err.find("--to"), std::string::npos) << none.err;
}

}  // namespace
}  // namespace qv
