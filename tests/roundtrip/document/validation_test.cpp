/*
 * Tests validate_document case by case. Each Case changes a fresh sample in one place and lists
 * the exact codes and locations it expects, in order, so an extra, missing or reordered issue
 * fails. Found reduces an issue to code and location, so whole lists compare with operator== and
 * print readably. Later tests check severities and fixed messages, the cap of 100 issues with
 * errors first, and the text raise_for_errors builds.
 */
#include "roundtrip/document/validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "roundtrip/document/errors.h"
#include "roundtrip/document/sample_documents.h"

namespace qv::roundtrip {
namespace {

using samples::uid;
using samples::valid_document;

// Holds only code and location; severity and message get their own test.
struct Found {
    std::string code;
    std::string location;
    // The defaulted equality compares both fields.
    friend bool operator==(const Found&, const Found&) = default;
};

// Lets gtest print a mismatch as "CODE at location".
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << f.code << " at " << f.location;
}

// Keeps validate_document's order, on which every expected list depends.
std::vector<Found> found(const RoundTripDocument& document) {
    std::vector<Found> out;
    for (const RoundTripIssue& issue : validate_document(document))
        out.push_back({issue.code, issue.location});
    return out;
}

// A valid document changed in one place, and the issues that change gives.
struct Case {
    const char* name;
    // Receives the sample by reference and edits it in place.
    std::function<void(RoundTripDocument&)> change;
    // An empty list means the change must leave the document valid.
    std::vector<Found> expected;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // A fresh sample for each case, so changes never add up.
        RoundTripDocument document = valid_document();
        c.change(document);
        EXPECT_EQ(found(document), c.expected) << c.name;
    }
}

TEST(Validation, ValidAndEmptyDocumentsHaveNoIssues) {
    EXPECT_TRUE(validate_document(valid_document()).empty());
    // A default-constructed document, with no records, also passes.
    EXPECT_TRUE(validate_document(RoundTripDocument()).empty());
}

TEST(Validation, DocumentWideRules) {
    // A uid shared between a conversation and a transfer is reported at the later record,
    // transfers[0].
    expect_cases({
        {"schema",
         [](auto& d) { d.schema = "quenvarro.document.v2"; },
         {{"UNSUPPORTED_DOCUMENT_SCHEMA", "schema"}}},
        {"blank id",
         [](auto& d) { d.document_id = " \t"; },
         {{"MISSING_DOCUMENT_ID", "document_id"}}},
        {"empty time",
         [](auto& d) { d.generated_at = ""; },
         {{"INVALID_TIMESTAMP", "generated_at"}}},
        {"reduced date",
         [](auto& d) { d.generated_at = "2024-05"; },
         {{"INVALID_TIMESTAMP", "generated_at"}}},
        {"month 13",
         [](auto& d) { d.generated_at = "2024-13-01"; },
         {{"INVALID_TIMESTAMP", "generated_at"}}},
        {"redacted, not lossy",
         [](auto& d) { d.redacted = true; },
         {{"INCONSISTENT_REDACTION_FLAGS", "lossy"}}},
        {"redacted and lossy",
         [](auto& d) {
             d.redacted = true;
             // Redacted requires lossy; with both set, only the lossy warning remains.
             d.lossy = true;
         },
         {{"LOSSY_DOCUMENT", "lossy"}}},
        {"extensions",
         [](auto& d) {
             // A NaN nested in an array makes the extensions invalid.
             d.extensions.set("x", json::Array{1, NAN});
         },
         {{"INVALID_EXTENSIONS", "extensions"}}},
        {"same uid on a conversation and a transfer",
         [](auto& d) { d.transfers[0].record_uid = d.conversations[1].record_uid; },
         {{"DUPLICATE_RECORD_UID", "transfers[0].record_uid"}}},
        {"errors come before warnings",
         [](auto& d) {
             d.lossy = true;
             // Errors come before warnings regardless of field: the schema error precedes the
             // lossy warning.
             d.schema = "x";
         },
         {{"UNSUPPORTED_DOCUMENT_SCHEMA", "schema"}, {"LOSSY_DOCUMENT", "lossy"}}},
    });
    // Accepted times of every form the rule names.
    for (const char* time : {"2024-05-01T10:00:00Z", "2024-05-01", "2024-05-01 10:00"}) {
        // Each of the three forms passes as generated_at.
        RoundTripDocument d = valid_document();
        d.generated_at = time;
        EXPECT_TRUE(validate_document(d).empty()) << time;
    }
}

TEST(Validation, ConversationRules) {
    // Blank includes non-ASCII whitespace such as U+3000. A conversation that reuses a message's
    // uid is reported at the conversation.
    expect_cases({
        {"blank uid",
         [](auto& d) { d.conversations[0].record_uid = ""; },
         {{"INVALID_RECORD_UID", "conversations[0].record_uid"}}},
        {"uid of a message",
         [](auto& d) { d.conversations[1].record_uid = uid(11); },
         {{"DUPLICATE_RECORD_UID", "conversations[1].record_uid"}}},
        {"blank id",
         [](auto& d) { d.conversations[1].id = " "; },
         {{"MISSING_CONVERSATION_ID", "conversations[1].id"}}},
        {"repeated id",
         [](auto& d) { d.conversations[1].id = "c1"; },
         {{"DUPLICATE_CONVERSATION_ID", "conversations[1].id"}}},
        {"blank title",
         [](auto& d) { d.conversations[0].title = "\u3000"; },
         {{"INVALID_CONVERSATION_FIELD", "conversations[0].title"}}},
        {"blank tool id",
         [](auto& d) { d.conversations[0].source_tool_id = ""; },
         {{"INVALID_CONVERSATION_FIELD", "conversations[0].source_tool_id"}}},
        {"blank tool name",
         [](auto& d) { d.conversations[0].source_tool_name = ""; },
         {{"INVALID_CONVERSATION_FIELD", "conversations[0].source_tool_name"}}},
        {"empty optional fields pass",
         [](auto& d) {
             // Optional fields may be empty, but a blank " " start time is refused as a timestamp.
             d.conversations[0].started_at = "";
             d.conversations[0].model = "";
             d.conversations[0].workspace_path = "";
         },
         {}},
        {"blank start time",
         [](auto& d) { d.conversations[0].started_at = " "; },
         {{"INVALID_TIMESTAMP", "conversations[0].started_at"}}},
        {"bad update time",
         [](auto& d) { d.conversations[0].updated_at = "dün"; },
         {{"INVALID_TIMESTAMP", "conversations[0].updated_at"}}},
        {"metadata",
         [](auto& d) { d.conversations[1].metadata.set("n", INFINITY); },
         {{"INVALID_METADATA", "conversations[1].metadata"}}},
    });
}

TEST(Validation, MessageRules) {
    // Message ids must be unique across all conversations, not only within one.
    expect_cases({
        {"blank uid",
         [](auto& d) { d.conversations[0].messages[1].record_uid = ""; },
         {{"INVALID_RECORD_UID", "conversations[0].messages[1].record_uid"}}},
        {"message id repeated in another conversation",
         [](auto& d) { d.conversations[1].messages[0].id = "m1"; },
         {{"DUPLICATE_MESSAGE_ID", "conversations[1].messages[0].id"}}},
        {"empty ids are not repeats",
         [](auto& d) {
             // Empty ids are never counted as repeats.
             d.conversations[0].messages[0].id = "";
             d.conversations[0].messages[1].id = "";
         },
         {}},
        {"negative index",
         [](auto& d) { d.conversations[0].messages[1].index = -1; },
         {{"INVALID_MESSAGE_INDEX", "conversations[0].messages[1].index"},
          {"NONCONTIGUOUS_MESSAGE_ORDER", "conversations[0].messages"}}},
        {"gap",
         [](auto& d) { d.conversations[0].messages[1].index = 2; },
         {{"NONCONTIGUOUS_MESSAGE_ORDER", "conversations[0].messages"}}},
        {"order other than the list's",
         [](auto& d) {
             d.conversations[0].messages[0].index = 1;
             // Indices must equal list positions: swapping 0 and 1 fails, even though together
             // they are contiguous.
             d.conversations[0].messages[1].index = 0;
         },
         {{"NONCONTIGUOUS_MESSAGE_ORDER", "conversations[0].messages"}}},
        {"repeat",
         [](auto& d) { d.conversations[0].messages[1].index = 0; },
         {{"NONCONTIGUOUS_MESSAGE_ORDER", "conversations[0].messages"}}},
        {"role in capitals",
         [](auto& d) { d.conversations[0].messages[0].role = "USER"; },
         {{"INVALID_MESSAGE_ROLE", "conversations[0].messages[0].role"}}},
        {"empty role",
         [](auto& d) { d.conversations[1].messages[0].role = ""; },
         {{"INVALID_MESSAGE_ROLE", "conversations[1].messages[0].role"}}},
        {"time",
         [](auto& d) { d.conversations[0].messages[0].timestamp = "2024-02-30"; },
         {{"INVALID_TIMESTAMP", "conversations[0].messages[0].timestamp"}}},
        {"metadata",
         [](auto& d) { d.conversations[0].messages[1].metadata.set("x", NAN); },
         {{"INVALID_METADATA", "conversations[0].messages[1].metadata"}}},
    });
}

TEST(Validation, ToolRules) {
    // A blank tool id, kind or status gives two issues, in the order listed.
    expect_cases({
        {"blank uid",
         [](auto& d) { d.tools[0].record_uid = ""; },
         {{"INVALID_RECORD_UID", "tools[0].record_uid"}}},
        {"blank id",
         [](auto& d) { d.tools[0].definition.id = ""; },
         {{"MISSING_TOOL_ID", "tools[0].definition.id"},
          {"INVALID_TOOL_FIELD", "tools[0].definition.id"}}},
        {"repeated id",
         [](auto& d) {
             DetectedTool copy = d.tools[0];
             // The copy gets uid 5, so only the tool id repeats, reported at the second tool.
             copy.record_uid = uid(5);
             d.tools.push_back(copy);
         },
         {{"DUPLICATE_TOOL_ID", "tools[1].definition.id"}}},
        {"blank name",
         [](auto& d) { d.tools[0].definition.name = " "; },
         {{"INVALID_TOOL_FIELD", "tools[0].definition.name"}}},
        {"blank kind",
         [](auto& d) { d.tools[0].definition.kind = ""; },
         {{"INVALID_TOOL_FIELD", "tools[0].definition.kind"},
          {"INVALID_TOOL_KIND", "tools[0].definition.kind"}}},
        {"kind in capitals",
         [](auto& d) { d.tools[0].definition.kind = "IDE"; },
         {{"INVALID_TOOL_KIND", "tools[0].definition.kind"}}},
        {"blank adapter",
         [](auto& d) { d.tools[0].definition.adapter = ""; },
         {{"INVALID_TOOL_FIELD", "tools[0].definition.adapter"}}},
        {"optional texts may be empty",
         [](auto& d) {
             d.tools[0].definition.vendor = "";
             d.tools[0].version = "";
             // The vendor, version and launch arguments may be empty.
             d.tools[0].definition.launch_args.clear();
         },
         {}},
        {"status without Turkish letters",
         [](auto& d) { d.tools[0].status = "YUKLU"; },
         {{"INVALID_TOOL_STATUS", "tools[0].status"}}},
        {"status with a plain capital I",
         [](auto& d) { d.tools[0].status = "BULUNAMADI"; },
         {{"INVALID_TOOL_STATUS", "tools[0].status"}}},
        {"blank status",
         [](auto& d) { d.tools[0].status = ""; },
         {{"INVALID_TOOL_FIELD", "tools[0].status"}, {"INVALID_TOOL_STATUS", "tools[0].status"}}},
        {"confidence 101",
         [](auto& d) { d.tools[0].confidence = 101; },
         {{"INVALID_TOOL_CONFIDENCE", "tools[0].confidence"}}},
        {"confidence -1",
         [](auto& d) { d.tools[0].confidence = -1; },
         {{"INVALID_TOOL_CONFIDENCE", "tools[0].confidence"}}},
    });
    for (const char* status :
         {"Yüklü", "YÜKLÜ", "Bulunamadı", "Manuel", "NOT FOUND",
          "bulut/model \u2014 yerel kurulum gerektirmez", "Yüklü veya daha önce kullanılmış"}) {
        RoundTripDocument d = valid_document();
        d.tools[0].status = status;
        EXPECT_TRUE(validate_document(d).empty()) << status;
    }
    // Confidence bounds 0 and 100 are both accepted.
    for (std::int64_t confidence : {0, 100}) {
        RoundTripDocument d = valid_document();
        d.tools[0].confidence = confidence;
        EXPECT_TRUE(validate_document(d).empty()) << confidence;
    }
}

TEST(Validation, TransferRules) {
    // A uid of one space counts as blank, like an empty one.
    expect_cases({
        {"blank uid",
         [](auto& d) { d.transfers[0].record_uid = " "; },
         {{"INVALID_RECORD_UID", "transfers[0].record_uid"}}},
        {"blank id",
         [](auto& d) { d.transfers[0].id = ""; },
         {{"MISSING_TRANSFER_ID", "transfers[0].id"},
          {"INVALID_TRANSFER_FIELD", "transfers[0].id"}}},
        {"repeated id",
         [](auto& d) {
             TransferRecord copy = d.transfers[0];
             // Uid 6 keeps the uid unique, so only the transfer id "t1" repeats.
             copy.record_uid = uid(6);
             d.transfers.push_back(copy);
         },
         {{"DUPLICATE_TRANSFER_ID", "transfers[1].id"}}},
        {"blank creation time",
         [](auto& d) { d.transfers[0].created_at = ""; },
         {{"INVALID_TRANSFER_FIELD", "transfers[0].created_at"},
          {"INVALID_TIMESTAMP", "transfers[0].created_at"}}},
        {"bad creation time",
         [](auto& d) { d.transfers[0].created_at = "2025-01-03T25:00"; },
         {{"INVALID_TIMESTAMP", "transfers[0].created_at"}}},
        {"blank target",
         [](auto& d) { d.transfers[0].target_tool = ""; },
         {{"INVALID_TRANSFER_FIELD", "transfers[0].target_tool"}}},
        {"blank notes pass", [](auto& d) { d.transfers[0].notes = " "; }, {}},
        {"negative count",
         [](auto& d) { d.transfers[0].conversation_count = -1; },
         {{"INVALID_TRANSFER_COUNT", "transfers[0].conversation_count"}}},
        {"unknown status",
         [](auto& d) { d.transfers[0].status = "bitti"; },
         {{"INVALID_TRANSFER_STATUS", "transfers[0].status"}}},
        {"blank status",
         [](auto& d) { d.transfers[0].status = ""; },
         {{"INVALID_TRANSFER_FIELD", "transfers[0].status"},
          {"INVALID_TRANSFER_STATUS", "transfers[0].status"}}},
        {"status in other letter case", [](auto& d) { d.transfers[0].status = "Cancelled"; }, {}},
    });
}

// Severity and message come from the code alone.
TEST(Validation, IssuesCarryTheirSeverityAndFixedMessage) {
    RoundTripDocument d = valid_document();
    d.lossy = true;
    d.conversations[0].messages[0].role = "robot";
    const std::vector<RoundTripIssue> issues = validate_document(d);
    // The role error comes before the lossy warning.
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0], RoundTripIssue(RoundTripCode::INVALID_MESSAGE_ROLE,
                                        "conversations[0].messages[0].role"));
    EXPECT_EQ(issues[0].severity, "error");
    EXPECT_EQ(issues[0].message, "Message role is unsupported");
    EXPECT_EQ(issues[1].severity, "warning");
    EXPECT_EQ(issues[1].message, "Document contains irreversible or incomplete source data");
}

// Past 100 errors the run stops; warnings fill what room the errors leave.
TEST(Validation, AtMostAHundredIssuesErrorsFirst) {
    RoundTripDocument d = valid_document();
    d.lossy = true;
    Conversation& c = d.conversations[0];
    c.messages.clear();
    // Builds 150 messages with a bad role, giving 150 errors plus the lossy warning.
    for (int i = 0; i < 150; ++i) {
        c.messages.push_back(samples::message(i, uid(5000 + i)));
        c.messages.back().role = "robot";
    }
    std::vector<RoundTripIssue> issues = validate_document(d);
    // Capped at 100 issues, all of them errors; the run stops at message 99 and the warning is
    // dropped.
    ASSERT_EQ(issues.size(), 100u);
    for (const RoundTripIssue& issue : issues) EXPECT_EQ(issue.code, "INVALID_MESSAGE_ROLE");
    EXPECT_EQ(issues.back().location, "conversations[0].messages[99].role");

    // Three errors leave room, so the warning comes fourth.
    c.messages.resize(3);
    issues = validate_document(d);
    ASSERT_EQ(issues.size(), 4u);
    EXPECT_EQ(issues[3].code, "LOSSY_DOCUMENT");
}

TEST(Validation, ErrorTextCountsErrorsAndListsTheirCodes) {
    const std::vector<RoundTripIssue> issues = {
        RoundTripIssue(RoundTripCode::INVALID_MESSAGE_ROLE, "a"),
        RoundTripIssue(RoundTripCode::LOSSY_DOCUMENT, "lossy"),
        RoundTripIssue(RoundTripCode::INVALID_MESSAGE_ROLE, "b"),
        RoundTripIssue(RoundTripCode::DUPLICATE_RECORD_UID, "c"),
    };
    try {
        raise_for_errors(issues);
        FAIL() << "no error raised";
    } catch (const RoundTripValidationError& e) {
        // Counts the 3 errors out of 4 issues, leaving out the warning, and lists each code once,
        // in order of first appearance.
        EXPECT_STREQ(e.what(),
                     "Round-trip document has 3 blocking validation issue(s) "
                     "[INVALID_MESSAGE_ROLE,DUPLICATE_RECORD_UID]");
        // The exception carries every issue, the warning included.
        EXPECT_EQ(e.issues(), issues);
    }
    // Warnings alone do not throw.
    EXPECT_NO_THROW(raise_for_errors({RoundTripIssue(RoundTripCode::LOSSY_DOCUMENT, "lossy")}));
    // An import error's text is its code, a colon and its fixed message.
    EXPECT_STREQ(RoundTripImportError(RoundTripCode::UNSUPPORTED_FORMAT).what(),
                 "UNSUPPORTED_FORMAT: Unsupported round-trip import format");
}

}  // namespace
}  // namespace qv::roundtrip
