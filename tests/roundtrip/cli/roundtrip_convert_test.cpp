/*
 * Drives `quenvarro roundtrip convert` between canonical JSON and an XLSX workbook. A demanding
 * document goes to a workbook and back and must return the identical canonical bytes, with no
 * temporary file left in the folder. Refusal cases start from that workbook, edited through
 * WorkbookEditor, or from invalid or unsupported inputs; each must exit 2 with its code on the
 * first stderr line and leave a pre-filled output file untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/write.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/sample_documents.h"
#include "roundtrip/workbook/workbook_editor.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

// A document that exercises the workbook's escapes and long texts: a text
// spreadsheet programs would decode, a control character, and a message
// longer than one cell holds.
RoundTripDocument demanding_document() {
    RoundTripDocument d = roundtrip::samples::valid_document();
    d.conversations[0].title = "Başlık _x0041_ \x01 sonu";
    d.conversations[0].messages[0].content = std::string(40000, 'k') + "\nson satır";
    return d;
}

// Runs the CLI with an input and an output path; each side's format follows from its suffix, as
// the .txt and .csv refusals show.
test::CommandResult convert(const stdfs::path& in, const stdfs::path& out) {
    return test::run_program("quenvarro", {"roundtrip", "convert", in.string(), out.string()});
}

TEST(RoundtripConvert, JsonThroughTheWorkbookComesBackAsTheSameCanonicalBytes) {
    test::TempDir dir;
    const std::string canonical = roundtrip::canonical_json(demanding_document());
    const auto json_in = dir.write("belge.json", canonical);
    // Suffixes are compared case-folded.
    const auto workbook = dir / "kitap.XLSX";
    // The output's folder does not exist yet, so convert creates it; it appears in the listing
    // below.
    const auto json_out = dir / "geri" / "belge.Json";

    test::CommandResult result = convert(json_in, workbook);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // A zip package starts with PK.
    EXPECT_EQ(test::read_bytes(workbook).substr(0, 2), "PK");

    result = convert(workbook, json_out);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Back in JSON the bytes equal the original canonical text, escapes, control character and
    // long message included.
    EXPECT_EQ(test::read_bytes(json_out), canonical);

    // The folder holds exactly what was asked for: no temporary is left.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir.path()))
        names.push_back(entry.path().lexically_relative(dir.path()).generic_string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"belge.json", "geri", "geri/belge.Json", "kitap.XLSX"}));
}

TEST(RoundtripConvert, ARefusalPrintsItsCodeAndLeavesTheTargetAlone) {
    test::TempDir dir;
    const auto workbook = dir / "kitap.xlsx";
    ASSERT_EQ(
        convert(dir.write("belge.json", roundtrip::canonical_json(demanding_document())), workbook)
            .exit_code,
        0);

    test::WorkbookEditor editor(test::read_bytes(workbook));
    // Takes the __Quenvarro row whose key is the first baseline chunk and flips one character of
    // its value between 7 and 8, changing the content without changing its length.
    const std::uint32_t chunk = editor.find_row("__Quenvarro", "key", "baseline_json:000001");
    std::string& text = editor.cell("__Quenvarro", chunk, "value").text;
    text[10] = text[10] == '7' ? '8' : '7';
    const auto tampered = dir.write("oynanmis.xlsx", editor.save());

    // A workbook the codec reads but whose content does not validate.
    test::WorkbookEditor role_editor(test::read_bytes(workbook));
    // Sets the role in row 2 of the Messages sheet to a value validation rejects.
    role_editor.set("Messages", 2, "role", "robot");
    const auto robot = dir.write("robot.xlsx", role_editor.save());

    RoundTripDocument invalid = roundtrip::samples::valid_document();
    invalid.conversations[0].messages[1].role = "robot";
    // The same invalid role written straight to JSON, which must be refused before any workbook is
    // written.
    const auto invalid_json = dir.write("gecersiz.json", json::write_canonical(invalid.to_dict()));

    struct Case {
        const char* what;
        stdfs::path in;
        std::string out_name;
        std::string first_line;
    };
    const std::vector<Case> cases = {
        {"a baseline changed by hand", tampered, "sonuc.json",
         "quenvarro: BASELINE_HASH_MISMATCH: __Quenvarro: Baseline integrity check failed"},
        {"a workbook edited into an invalid document", robot, "sonuc.json",
         "quenvarro: INVALID_MESSAGE_ROLE: Message role is unsupported"},
        {"a document that does not validate", invalid_json, "sonuc.xlsx",
         "quenvarro: INVALID_MESSAGE_ROLE: Message role is unsupported"},
        {"an input of another kind", dir.write("notlar.txt", "{}"), "sonuc.json",
         "quenvarro: UNSUPPORTED_FORMAT: Unsupported round-trip import format"},
        {"an output of another kind", workbook, "sonuc.csv",
         "quenvarro: UNSUPPORTED_FORMAT: Unsupported round-trip import format"},
        {"an input that is not there", dir / "yok.xlsx", "sonuc.json",
         "quenvarro: WORKBOOK_READ_FAILED: Workbook could not be read"},
    };
    for (const Case& c : cases) {
        // Each target is pre-filled so the refusal can be shown to leave it as it was.
        const auto out = dir.write(c.out_name, "önceki içerik");
        const test::CommandResult result = convert(c.in, out);
        EXPECT_EQ(result.exit_code, 2) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        // Only the first stderr line is pinned.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first_line) << c.what;
        EXPECT_EQ(test::read_bytes(out), "önceki içerik") << c.what;
    }
}

}  // namespace
}  // namespace qv
