/*
 * Runs the command-line program's export command once per format against a fixture history and
 * catalog, with the home variable pointed into a temporary folder. Each run must succeed and print
 * only the output path. The files are then checked by their first bytes or their contents, and an
 * unknown format must fail with exit code 2.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

// Path of the recorded history fixture, which yields one conversation.
std::string history() { return fs::path_text(test::fixture("discovery/claude-code-init.jsonl")); }

TEST(ExportCommand, WritesEachFormAndPrintsItsPath) {
    test::TempDir dir;
    // Keeps the program's home inside the test folder.
    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    const std::string catalog = fs::path_text(test::fixture("discovery/catalog.json"));
    for (const std::string format : {"json", "md", "csv", "report", "form"}) {
        const stdfs::path out = dir / "rapor" / ("rapor." + format);
        const auto result = run_program(
            "quenvarro", {"export", format, out.string(), history(), "--catalog", catalog});
        ASSERT_EQ(result.exit_code, 0) << format << ": " << result.err;
        EXPECT_EQ(result.out, out.string() + "\n");
        EXPECT_TRUE(stdfs::is_regular_file(out)) << format;
    }
    const auto parsed = json::parse(test::read_bytes(dir / "rapor" / "rapor.json"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().find("schema")->as_text(), "quenvarro.export.v1");
    EXPECT_EQ(parsed.value().find("conversations")->as_array().size(), 1u);
    // The tools of a scan of the given catalog.
    EXPECT_EQ(parsed.value().find("tools")->as_array().size(), 1u);
    // The Markdown export starts with the UTF-8 byte order mark.
    EXPECT_EQ(test::read_bytes(dir / "rapor" / "rapor.md").substr(0, 3), "\xEF\xBB\xBF");
    // The CSV export is a zip archive: its first bytes are the zip local file header signature.
    EXPECT_EQ(test::read_bytes(dir / "rapor" / "rapor.csv").substr(0, 4), "PK\x03\x04");
    for (const char* workbook : {"rapor.report", "rapor.form"}) {
        const auto zip = test::read_zip_with_python(dir / "rapor" / workbook);
        // Without Python, the workbook check is skipped for that file.
        if (!zip) continue;
        EXPECT_EQ(zip->error, "") << workbook;
        EXPECT_TRUE(std::any_of(zip->entries.begin(), zip->entries.end(), [](const auto& e) {
            return e.name == "xl/workbook.xml";
        })) << workbook;
    }

    const auto bad = run_program("quenvarro", {"export", "xlsx", "x.xlsx", history()});
    EXPECT_EQ(bad.exit_code, 2);
}

}  // namespace
}  // namespace qv
