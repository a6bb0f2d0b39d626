// Real spreadsheet programs are the oracle for the workbook: each saves our
// workbook unedited and with a person's edits, and we import what it saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/json/parse.h"
#include "core/json/write.h"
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

// Indented with members in canonical order, so that a failure shows the
// field that differs.
std::string shown(const RoundTripDocument& document) {
    auto sorted = json::parse(json::write_canonical(document.to_dict()), json::ParseMode::strict);
    return json::write_indented(sorted.value());
}

void check(const Saved& saved) {
    RoundTripWorkbookCodec codec;
    EXPECT_EQ(codec.read_bytes(saved.unedited), test::sample_document());
    const RoundTripDocument edited = codec.read_bytes(saved.edited);
    // Compared as indented JSON, so that a failure shows the field.
    EXPECT_EQ(shown(edited), shown(expected_after_edits(edited)));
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
