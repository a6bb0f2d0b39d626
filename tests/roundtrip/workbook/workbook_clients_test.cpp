// Real spreadsheet programs are the oracle for the workbook: each saves our
// workbook unedited and with a person's edits, and we import what it saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/document/import_modes.h"
#include "roundtrip/workbook/sample_document.h"
#include "roundtrip/workbook/workbook_codec.h"
#include "support/test_support.h"

namespace qv::roundtrip {
namespace {

namespace stdfs = std::filesystem;

const char* const PYTHON = "/usr/bin/python3";

bool succeeds(const std::string& command) { return std::system(command.c_str()) == 0; }

bool python_has(const char* module) {
    return succeeds(std::string(PYTHON) + " -c 'import " + module + "' >/dev/null 2>&1");
}

struct Saved {
    std::string unedited;
    std::string edited;
};

// Runs a client script on the sample workbook; the scripts and the edits
// they make live in tests/fixtures/workbook/clients.
Saved save_with(const char* script) {
    const RoundTripDocument document = test::sample_document();
    test::TempDir dir;
    const stdfs::path source = dir / "export.xlsx";
    RoundTripWorkbookCodec().write(document, source);
    const auto& a = document.conversations[0];
    const auto& b = document.conversations[1];
    const std::string command =
        std::string(PYTHON) + " " + test::fixture("workbook/clients").string() + "/" + script +
        " " + source.string() + " " + (dir / "unedited.xlsx").string() + " " +
        (dir / "edited.xlsx").string() + " conversation=" + a.record_uid +
        " other_conversation=" + b.record_uid + " deleted_message=" + b.messages[0].record_uid +
        " moved_message=" + a.messages[2].record_uid + " pointer=/tokens new_pointer=/usage/tokens";
    EXPECT_TRUE(succeeds(command)) << command;
    return Saved{test::read_bytes(dir / "unedited.xlsx"), test::read_bytes(dir / "edited.xlsx")};
}

// The sample document with the edits of edits.py applied.
RoundTripDocument expected_after_edits(const RoundTripDocument& imported) {
    RoundTripDocument d = test::sample_document();
    Conversation& a = d.conversations[0];
    Conversation& b = d.conversations[1];
    a.title = "Edited in a spreadsheet";
    // Typed as a date: stored as a number with a date format, read as the
    // date-time it shows.
    a.started_at = "2024-05-01 10:30:00";
    ChatMessage moved = a.messages[2];
    a.messages.pop_back();
    ChatMessage added;
    added.id = "m-added";
    added.role = "user";
    added.content = "Added in a spreadsheet";
    // The only value the import makes up.
    added.record_uid = imported.conversations.at(0).messages.back().record_uid;
    a.messages.push_back(added);
    b.messages.erase(b.messages.begin());
    b.messages.push_back(moved);
    for (Conversation* c : {&a, &b}) {
        for (std::size_t i = 0; i < c->messages.size(); ++i) {
            c->messages[i].index = static_cast<std::int64_t>(i);
        }
    }
    json::Object& metadata = a.messages[1].metadata.edit();
    metadata.erase("tokens");
    metadata.set("usage", json::Object{{"tokens", 42}});
    return d;
}

// The review of the edits: counts and field paths only. The first
// conversation changed its title and start; one message was added to it,
// one deleted from the second, one moved from the first to the second (so
// the second now merges messages of both, and the first is split), one had
// its metadata edited, and the second's surviving message moved up a place.
const char* const EXPECTED_DIFF =
    R"({"added_conversations": 0, "changed_conversations": 1, "deleted_conversations": 0, )"
    R"("reordered_conversations": 0, "added_messages": 1, "changed_messages": 2, )"
    R"("deleted_messages": 1, "reordered_messages": 1, "added_tools": 0, "changed_tools": 0, )"
    R"("deleted_tools": 0, "reordered_tools": 0, "added_transfers": 0, "changed_transfers": 0, )"
    R"("deleted_transfers": 0, "reordered_transfers": 0, "field_changes": )"
    R"(["conversation.started_at", "conversation.title", "message.conversation_uid", )"
    R"("message.metadata"], "merged_conversations": 1, "split_conversations": 1})";

// Indented with members in canonical order, so that a failure shows the
// field that differs.
std::string shown(const RoundTripDocument& document) {
    auto sorted = json::parse(json::write_canonical(document.to_dict()), json::ParseMode::strict);
    return json::write_indented(sorted.value());
}

std::vector<std::string> error_codes(const std::vector<RoundTripIssue>& issues) {
    std::vector<std::string> codes;
    for (const RoundTripIssue& issue : issues) {
        if (issue.is_error()) codes.push_back(issue.code + " at " + issue.location);
    }
    return codes;
}

std::vector<std::string> message_uids(const Conversation& conversation) {
    std::vector<std::string> uids;
    for (const ChatMessage& m : conversation.messages) uids.push_back(m.record_uid);
    return uids;
}

// What the program does with a workbook that comes back: read it, review it
// against the archive it was exported from (validation and difference), and
// apply each import mode.
void check(const Saved& saved) {
    RoundTripWorkbookCodec codec;
    const RoundTripDocument current = test::sample_document();

    const RoundTripImportResult unedited =
        build_import_review(current, codec.read_bytes(saved.unedited));
    EXPECT_EQ(unedited.document, current);
    EXPECT_EQ(error_codes(unedited.issues), std::vector<std::string>{});
    EXPECT_EQ(json::write_one_line(unedited.diff.to_dict()),
              json::write_one_line(RoundTripDiff{}.to_dict()));

    const RoundTripDocument edited = codec.read_bytes(saved.edited);
    // Compared as indented JSON, so that a failure shows the field.
    EXPECT_EQ(shown(edited), shown(expected_after_edits(edited)));

    const RoundTripImportResult review = build_import_review(current, edited);
    EXPECT_EQ(error_codes(review.issues), std::vector<std::string>{});
    EXPECT_EQ(json::write_one_line(review.diff.to_dict()), EXPECTED_DIFF);

    EXPECT_EQ(shown(apply_import_mode(current, edited, "replace")), shown(edited));

    // Merge: the import wins on its records; the message deleted in the
    // workbook is a current message the import holds nowhere, so it stays,
    // after the imported ones.
    const RoundTripDocument merged = apply_import_mode(current, edited, "merge");
    ASSERT_EQ(merged.conversations.size(), 2u);
    EXPECT_EQ(merged.conversations[0], edited.conversations[0]);
    std::vector<std::string> b_uids = message_uids(edited.conversations[1]);
    b_uids.push_back(current.conversations[1].messages[0].record_uid);
    EXPECT_EQ(message_uids(merged.conversations[1]), b_uids);
    EXPECT_EQ(merged.document_id, current.document_id);

    // Copy: the current records untouched, the import beside them under
    // fresh uids.
    const RoundTripDocument copied = apply_import_mode(current, edited, "copy");
    ASSERT_EQ(copied.conversations.size(), 4u);
    EXPECT_EQ(copied.conversations[0], current.conversations[0]);
    EXPECT_EQ(copied.conversations[1], current.conversations[1]);
    for (std::size_t i = 0; i < 2; ++i) {
        const Conversation& copy = copied.conversations[2 + i];
        EXPECT_NE(copy.record_uid, edited.conversations[i].record_uid);
        EXPECT_EQ(copy.title, edited.conversations[i].title);
        EXPECT_EQ(copy.messages.size(), edited.conversations[i].messages.size());
    }
    EXPECT_EQ(copied.tools.size(), 4u);
}

TEST(WorkbookClients, OpenpyxlSavesImportAsExactlyTheirEdits) {
    if (!python_has("openpyxl")) GTEST_SKIP() << "python3-openpyxl is not installed";
    check(save_with("openpyxl_edit.py"));
}

TEST(WorkbookClients, LibreOfficeSavesImportAsExactlyTheirEdits) {
    if (!succeeds("command -v soffice >/dev/null 2>&1") || !python_has("uno")) {
        GTEST_SKIP() << "LibreOffice (libreoffice-calc-nogui, python3-uno) is not installed";
    }
    check(save_with("libreoffice_edit.py"));
}

}  // namespace
}  // namespace qv::roundtrip
