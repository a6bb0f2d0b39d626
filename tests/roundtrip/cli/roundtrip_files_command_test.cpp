// `quenvarro roundtrip export` and `import`: the three formats written from
// history files, read back strictly, compared and applied.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using test::run_program;

// Paths of the history and catalog fixtures, as text for the command line.
std::string history() { return fs::path_text(test::fixture("discovery/claude-code-init.jsonl")); }
std::string catalog() { return fs::path_text(test::fixture("discovery/catalog.json")); }

// Parses a command's stdout as JSON; on failure it records a test failure and returns a default
// Value.
json::Value report_of(const test::CommandResult& result) {
    auto parsed = json::parse(result.out);
    EXPECT_TRUE(parsed.ok()) << result.out;
    return parsed.ok() ? parsed.value() : json::Value();
}

TEST(RoundtripFilesCommand, ExportsEachFormatAndImportsItBack) {
    test::TempDir dir;
    // QUENVARRO_HOME points into the temporary folder for this test, so whatever the program keeps
    // there stays inside it.
    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    // Each format is exported from the history fixture and imported back; the file suffix equals
    // the format name.
    for (const std::string format : {"json", "xlsx", "quenvarro"}) {
        SCOPED_TRACE(format);
        const stdfs::path out = dir / "belgeler" / ("belge." + format);
        const auto written = run_program("quenvarro", {"roundtrip", "export", format, out.string(),
                                                       history(), "--catalog", catalog()});
        ASSERT_EQ(written.exit_code, 0) << written.err;
        // export prints the written path and a newline.
        EXPECT_EQ(written.out, out.string() + "\n");

        const auto read = run_program("quenvarro", {"roundtrip", "import", out.string()});
        ASSERT_EQ(read.exit_code, 0) << read.err;
        const json::Value report = report_of(read);
        // import calls an .xlsx input a workbook and a .quenvarro input a package.
        const char* kind = format == "json" ? "json" : format == "xlsx" ? "workbook" : "package";
        EXPECT_EQ(*report.find("source_kind"), json::Value(kind));
        // Masked unless asked otherwise, and so lossy.
        EXPECT_EQ(*report.find("redacted"), json::Value(true));
        EXPECT_EQ(*report.find("lossy"), json::Value(true));
        // Warnings only (the history repeats message ids), the masking one first.
        const json::Array& issues = report.find("issues")->as_array();
        ASSERT_FALSE(issues.empty());
        EXPECT_EQ(*issues[0].find("code"), json::Value("LOSSY_DOCUMENT"));
        for (const json::Value& issue : issues) {
            EXPECT_EQ(*issue.find("severity"), json::Value("warning"))
                << json::write_one_line(issue);
        }
        // Without --against there is nothing to compare with, and the diff is an empty object.
        EXPECT_EQ(*report.find("diff"), json::Value(json::Object{}));
    }

    // --no-mask turns masking off, and import then reports redacted as false.
    const stdfs::path plain = dir / "acik.quenvarro";
    ASSERT_EQ(run_program("quenvarro", {"roundtrip", "export", "quenvarro", plain.string(),
                                        history(), "--catalog", catalog(), "--no-mask"})
                  .exit_code,
              0);
    const json::Value report =
        report_of(run_program("quenvarro", {"roundtrip", "import", plain.string()}));
    EXPECT_EQ(*report.find("redacted"), json::Value(false));
}

TEST(RoundtripFilesCommand, ComparesWithAnArchiveAndWritesTheAppliedMode) {
    test::TempDir dir;
    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    const stdfs::path package = dir / "belge.quenvarro";
    ASSERT_EQ(run_program("quenvarro", {"roundtrip", "export", "quenvarro", package.string(),
                                        history(), "--catalog", catalog()})
                  .exit_code,
              0);
    const stdfs::path merged = dir / "birlesik.json";
    // The package compared with itself in copy mode: nothing counts as added, changed or deleted,
    // and --out receives the applied document.
    const auto result =
        run_program("quenvarro", {"roundtrip", "import", package.string(), "--against",
                                  package.string(), "--mode", "copy", "--out", merged.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json::Value diff = *report_of(result).find("diff");
    EXPECT_EQ(*diff.find("added_conversations"), json::Value(0));
    EXPECT_EQ(*diff.find("changed_conversations"), json::Value(0));
    EXPECT_EQ(*diff.find("deleted_conversations"), json::Value(0));

    // A copy beside the archive: both conversations, under fresh uids.
    const auto applied = json::parse(test::read_bytes(merged));
    ASSERT_TRUE(applied.ok());
    EXPECT_EQ(applied.value().find("conversations")->as_array().size(), 2u);
    // The applied document also passes check.
    const auto check = run_program("quenvarro", {"roundtrip", "check", merged.string()});
    EXPECT_EQ(check.exit_code, 0) << check.err;
}

TEST(RoundtripFilesCommand, ConvertGoesThroughAPackageAndBackToTheSameBytes) {
    test::TempDir dir;
    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    const stdfs::path json = dir / "belge.json";
    ASSERT_EQ(run_program("quenvarro", {"roundtrip", "export", "json", json.string(), history(),
                                        "--catalog", catalog()})
                  .exit_code,
              0);
    // The upper-case suffix still selects the package format.
    const stdfs::path package = dir / "belge.QUENVARRO";
    const stdfs::path back = dir / "geri.json";
    auto result =
        run_program("quenvarro", {"roundtrip", "convert", json.string(), package.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    result = run_program("quenvarro", {"roundtrip", "convert", package.string(), back.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // JSON to package and back gives the exported bytes unchanged.
    EXPECT_EQ(test::read_bytes(back), test::read_bytes(json));
}

TEST(RoundtripFilesCommand, ARefusedFileEndsWithItsCodeAndMessage) {
    test::TempDir dir;
    test::ScopedEnv home("QUENVARRO_HOME", (dir / "home").string());
    const stdfs::path package = dir / "belge.quenvarro";
    ASSERT_EQ(run_program("quenvarro", {"roundtrip", "export", "quenvarro", package.string(),
                                        history(), "--catalog", catalog()})
                  .exit_code,
              0);
    const std::string bytes = test::read_bytes(package);
    struct Case {
        const char* file;
        std::string bytes;
        const char* first_line;
    };
    // Four refused inputs: half a package, a package with two bytes in front, the right bytes
    // under a .txt name, and a workbook that is only the two-byte zip signature.
    const std::vector<Case> cases = {
        {"kesik.quenvarro", bytes.substr(0, bytes.size() / 2),
         "quenvarro: INVALID_PACKAGE_ZIP: ZIP end record is missing or malformed"},
        // Bytes in front move every member away from its recorded offset.
        {"ekli.quenvarro", "MZ" + bytes,
         "quenvarro: INVALID_PACKAGE_ZIP: ZIP central-directory boundaries are invalid"},
        {"belge.txt", bytes, "quenvarro: UNSUPPORTED_FORMAT: Unsupported round-trip import format"},
        {"bozuk.xlsx", "PK", "quenvarro: INVALID_XLSX_ZIP: Workbook is not a valid XLSX ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = dir.write(c.file, c.bytes);
        // Each file must be refused the same way whether imported directly or given as the
        // --against archive.
        for (const bool as_archive : {false, true}) {
            const auto result =
                as_archive ? run_program("quenvarro", {"roundtrip", "import", package.string(),
                                                       "--against", path.string()})
                           : run_program("quenvarro", {"roundtrip", "import", path.string()});
            EXPECT_EQ(result.exit_code, 2);
            EXPECT_EQ(result.out, "");
            const std::string first = result.err.substr(0, result.err.find('\n'));
            // Compares the leading code and message; anything after them on the line is not
            // pinned.
            EXPECT_EQ(first.substr(0, std::string(c.first_line).size()), c.first_line)
                << result.err;
        }
    }
}

}  // namespace
}  // namespace qv
