/*
 * Runs the quenvarro program's roundtrip check and diff subcommands on documents written to a
 * temporary folder, asserting exit code, stdout and stderr. Inputs start from the sample valid
 * document and change one field at a time. check prints its issues as a JSON array on stdout and
 * exits 0 when the document is importable; a refusal exits 2 and puts "quenvarro: CODE: message"
 * on the first stderr line. diff prints a JSON object whose key order is fixed.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/sample_documents.h"
#include "support/test_support.h"

namespace qv {
namespace {

TEST(RoundtripCommand, CheckPrintsTheIssuesAndExitsZeroForAnImportableDocument) {
    test::TempDir dir;
    RoundTripDocument d = roundtrip::samples::valid_document();
    // Marking the document lossy raises a warning, which check reports without refusing.
    d.lossy = true;
    const auto path = dir.write("belge.json", roundtrip::canonical_json(d));
    const test::CommandResult result =
        test::run_program("quenvarro", {"roundtrip", "check", path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const json::Value issues = json::parse(result.out).value();
    // Exactly one issue, with its code, severity, message and the field it points at.
    EXPECT_EQ(
        json::write_one_line(issues),
        R"([{"code": "LOSSY_DOCUMENT", "severity": "warning", "message": )"
        R"("Document contains irreversible or incomplete source data", "location": "lossy"}])");
}

TEST(RoundtripCommand, CheckRefusesWithTheCodeAndMessage) {
    test::TempDir dir;
    RoundTripDocument d = roundtrip::samples::valid_document();
    // An unknown role makes the document invalid.
    d.conversations[0].messages[1].role = "robot";
    const auto invalid = dir.write("gecersiz.json", json::write_canonical(d.to_dict()));
    test::CommandResult result =
        test::run_program("quenvarro", {"roundtrip", "check", invalid.string()});
    EXPECT_EQ(result.exit_code, 2);
    // A refusal still prints the issues on stdout, located by the JSON path of the bad field.
    EXPECT_NE(result.out.find("\"conversations[0].messages[1].role\""), std::string::npos);
    EXPECT_EQ(result.err, "quenvarro: INVALID_MESSAGE_ROLE: Message role is unsupported\n");

    // Truncated JSON: nothing on stdout, and the error gives where parsing stopped; column 12 is
    // just past the space that follows the colon.
    const auto broken = dir.write("bozuk.json", "{\"schema\": ");
    result = test::run_program("quenvarro", {"roundtrip", "check", broken.string()});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')),
              "quenvarro: JSON_MALFORMED: Canonical JSON is malformed");
    EXPECT_NE(result.err.find("at line 1, column 12"), std::string::npos) << result.err;
}

TEST(RoundtripCommand, DiffPrintsTheFieldsInTheirOrder) {
    test::TempDir dir;
    RoundTripDocument before = roundtrip::samples::valid_document();
    RoundTripDocument after = before;
    // One title change and all transfers removed.
    after.conversations[0].title = "Yeni başlık";
    after.transfers.clear();
    const auto a = dir.write("once.json", roundtrip::canonical_json(before));
    const auto b = dir.write("sonra.json", roundtrip::canonical_json(after));
    const test::CommandResult result =
        test::run_program("quenvarro", {"roundtrip", "diff", a.string(), b.string()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json::Value diff = json::parse(result.out).value();
    const json::Object& fields = diff.as_object();
    // 19 keys in a fixed order; the first, the seventeenth and the last are pinned here.
    ASSERT_EQ(fields.size(), 19u);
    EXPECT_EQ(fields.key_at(0), "added_conversations");
    EXPECT_EQ(fields.key_at(16), "field_changes");
    EXPECT_EQ(fields.key_at(18), "split_conversations");
    EXPECT_EQ(*diff.find("changed_conversations"), json::Value(1));
    EXPECT_EQ(*diff.find("deleted_transfers"), json::Value(1));
    // field_changes lists which field kinds changed, here only the conversation title.
    EXPECT_EQ(*diff.find("field_changes"), json::Value(json::Array{"conversation.title"}));

    const test::CommandResult missing = test::run_program(
        "quenvarro", {"roundtrip", "diff", a.string(), (dir / "yok.json").string()});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err.substr(0, missing.err.find('\n')),
              "quenvarro: JSON_READ_FAILED: Canonical JSON could not be read safely");
}

}  // namespace
}  // namespace qv
