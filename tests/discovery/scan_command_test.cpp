/*
 * Runs the program's scan subcommand as a child process against a catalog written into a temporary
 * directory. It checks the indented JSON output, with installed tools first and the --installed
 * filter applied. It also checks that a missing catalog gives exit code 2, empty stdout and a
 * single-line error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/json/parse.h"
#include "support/test_support.h"

namespace qv {
namespace {

// One cli tool whose only hint does not exist, and one tool with no kind whose hint is the file
// the test writes. The paths are spliced into the JSON text as they are.
std::string catalog_json(const test::TempDir& dir) {
    return R"([
  {"id": "absent", "name": "Absent Tool", "kind": "cli", "path_hints": [")" +
           (dir / "nowhere").string() + R"("]},
  {"id": "present", "name": "Present Tool", "path_hints": [")" +
           (dir / "tool" / "bin" / "tool").string() + R"("]}
])";
}

TEST(ScanCommand, PrintsEveryDetectedToolAsJsonInstalledFirst) {
    test::TempDir dir;
    dir.write("tool/bin/tool", "");
    const auto catalog = dir.write("catalog.json", catalog_json(dir));

    const test::CommandResult all =
        test::run_program("quenvarro", {"scan", "--catalog", catalog.string()});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    // Strict parsing makes any stray output around the JSON fail the test.
    auto parsed = json::parse(all.out, json::ParseMode::strict);
    ASSERT_TRUE(parsed) << all.out;
    const json::Array& tools = parsed.value().as_array();
    ASSERT_EQ(tools.size(), 2u);
    // "present" comes second in the catalog but first in the output, because installed tools sort
    // first.
    EXPECT_EQ(tools[0].find("definition")->find("id")->as_text(), "present");
    EXPECT_EQ(tools[0].find("status")->as_text(), "Yüklü");
    EXPECT_EQ(tools[0].find("detection_method")->as_text(), "Bilinen kurulum yolu");
    EXPECT_EQ(tools[1].find("installed")->as_bool(), false);
    EXPECT_NE(all.out.find("\n  {"), std::string::npos) << "indented by two blanks";

    const test::CommandResult installed =
        test::run_program("quenvarro", {"scan", "--installed", "--catalog", catalog.string()});
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    auto only = json::parse(installed.out, json::ParseMode::strict);
    ASSERT_TRUE(only);
    ASSERT_EQ(only.value().as_array().size(), 1u);
    EXPECT_EQ(only.value().as_array()[0].find("installed")->as_bool(), true);
}

TEST(ScanCommand, AMissingCatalogIsAnErrorOnOneLine) {
    test::TempDir dir;
    const test::CommandResult result =
        test::run_program("quenvarro", {"scan", "--catalog", (dir / "missing.json").string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_TRUE(result.out.empty());
    // Exactly one newline on stderr means the whole error is a single line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

}  // namespace
}  // namespace qv
