/*
 * Reads a workbook written from the sample document, applies edits through WorkbookEditor as a
 * person working in a spreadsheet would, and reads the result back to check how rows overlay the
 * stored records. read_edited() returns the rebuilt document for comparison, and refusal() turns a
 * RoundTripWorkbookError into its message, so most expectations compare either a document or an
 * exact error string naming a sheet and often a cell. The tests cover whole-row updates, DELETE
 * actions, ordering and renumbering, appended rows named by new: references, moving messages
 * between conversations, metadata rows, per-cell value rules and the Instructions sheet.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/json/write.h"
#include "roundtrip/workbook/sample_document.h"
#include "roundtrip/workbook/workbook_codec.h"
#include "roundtrip/workbook/workbook_editor.h"
#include "roundtrip/workbook/workbook_error.h"

namespace qv::roundtrip {
namespace {

using test::WorkbookEditor;
using Edit = std::function<void(WorkbookEditor&)>;

// Record UIDs of the first and second conversation rows as the cases use them: setting row 3's
// record_uid to C1 is a duplicate, and C2 as a message's conversation_uid moves it to conv-b.
const std::string C1 = "c0000000000000000000000000000001";
const std::string C2 = "c0000000000000000000000000000002";

// Written once per process; each test edits a fresh editor opened on these bytes.
const std::string& written() {
    static const std::string bytes = RoundTripWorkbookCodec().write_bytes(test::sample_document());
    return bytes;
}

// Each call reopens the cached bytes, so edits never carry over between calls; any exception from
// the edit or the reader propagates.
RoundTripDocument read_edited(const Edit& edit) {
    WorkbookEditor editor(written());
    edit(editor);
    return RoundTripWorkbookCodec().read_bytes(editor.save());
}

// A successful read yields "accepted"; only RoundTripWorkbookError is turned into its message.
std::string refusal(const Edit& edit) {
    try {
        (void)read_edited(edit);
        return "accepted";
    } catch (const RoundTripWorkbookError& e) {
        return e.what();
    }
}

// Labels each message as id#index; a message without an id shows as "#n", like the "#1" of conv-b
// below.
std::vector<std::string> message_ids(const Conversation& c) {
    std::vector<std::string> out;
    for (const ChatMessage& m : c.messages) out.push_back(m.id + "#" + std::to_string(m.index));
    return out;
}

// Returns the first conversation with that id and throws std::out_of_range carrying the id when
// none has it.
const Conversation& by_id(const RoundTripDocument& d, std::string_view id) {
    for (const Conversation& c : d.conversations) {
        if (c.id == id) return c;
    }
    throw std::out_of_range(std::string(id));
}

// Row 2 is conversations[0] and row 3 is conversations[1]. The expectation applies the same edits
// to a fresh sample: a cleared model becomes an empty string, "YES" reads as true, and the number
// 123 in the id column becomes the text "123".
TEST(WorkbookOverlay, ARowDescribesItsRecordCompletely) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        e.set("Conversations", 2, "title", "New title");
        e.clear("Conversations", 2, "model");
        e.set("Conversations", 3, "selected", "YES");
        e.set_number("Conversations", 3, "id", 123);
        e.set("Messages", 5, "content", "edited");
    });
    RoundTripDocument expected = test::sample_document();
    expected.conversations[0].title = "New title";
    expected.conversations[0].model = "";
    expected.conversations[1].selected = true;
    expected.conversations[1].id = "123";
    expected.conversations[1].messages[0].content = "edited";
    EXPECT_EQ(d, expected);
}

// Deleting m-2 moves m-3 of conv-a up from index 2 to 1, and indexes are reassigned from 0 in
// sorted order.
TEST(WorkbookOverlay, DeletingOrAddingAMessageRowRenumbersTheConversation) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        // Surrounding blanks and lower case are accepted as DELETE; row 3 holds m-2.
        e.set("Messages", 3, "_action", " delete ");
        const std::uint32_t row = e.append_row("Messages");
        e.set("Messages", row, "conversation_id", "conv-b");
        e.set("Messages", row, "id", "m-new");
        e.set("Messages", row, "role", "user");
        e.set_number("Messages", row, "order", 9);
        // The 77 typed into index is not kept: the new message becomes index 2, after conv-b's two
        // existing messages, with order 9 placing it last.
        e.set_number("Messages", row, "index", 77);
    });
    EXPECT_EQ(message_ids(by_id(d, "conv-a")), (std::vector<std::string>{"m-1#0", "m-3#1"}));
    EXPECT_EQ(message_ids(by_id(d, "conv-b")),
              (std::vector<std::string>{"m-4#0", "#1", "m-new#2"}));
}

// Orders 1 and 0 put conv-b first. Row 3 now holds m-3, whose order 0 sorts it ahead; m-1, which
// no longer has a row, is kept and follows it, and indexes are renumbered 0, 1, 2.
TEST(WorkbookOverlay, OrderSortsAndRemovingARowIsNotDeleting) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        e.set_number("Conversations", 2, "order", 1);
        e.set_number("Conversations", 3, "order", 0);
        e.remove_row("Messages", 2);              // m-1: no row any more, stays in place
        e.set_number("Messages", 3, "order", 0);  // was m-3, now on row 3
    });
    ASSERT_EQ(d.conversations.size(), 2u);
    EXPECT_EQ(d.conversations[0].id, "conv-b");
    EXPECT_EQ(message_ids(by_id(d, "conv-a")),
              (std::vector<std::string>{"m-3#0", "m-1#1", "m-2#2"}));
}

// A conversation appended at row 4 is named from other sheets as new:conversation:4, the row
// number append_row returned, which is why that number is asserted. It receives a fresh
// 32-character record UID distinct from C1, and order 5 sorts it after both sample conversations.
TEST(WorkbookOverlay, NewRowsGetUidsAndReferencesOtherSheetsCanName) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        const std::uint32_t c = e.append_row("Conversations");
        ASSERT_EQ(c, 4u);
        e.set("Conversations", c, "id", "conv-new");
        e.set("Conversations", c, "title", "Added");
        e.set_number("Conversations", c, "order", 5);
        const std::uint32_t m = e.append_row("Messages");
        e.set("Messages", m, "conversation_uid", "new:conversation:4");
        e.set("Messages", m, "content", "first");
        const std::uint32_t k = e.append_row("Metadata");
        e.set("Metadata", k, "owner_type", "conversation");
        e.set("Metadata", k, "owner_uid", "new:conversation:4");
        e.set("Metadata", k, "json_pointer", "/origin/tool");
        // value_json holds JSON text, so the quoted value becomes the JSON string sheet, and the
        // pointer /origin/tool builds the nested object checked below.
        e.set("Metadata", k, "value_json", "\"sheet\"");
    });
    const Conversation& added = by_id(d, "conv-new");
    EXPECT_EQ(added.record_uid.size(), 32u);
    EXPECT_NE(added.record_uid, C1);
    ASSERT_EQ(added.messages.size(), 1u);
    EXPECT_EQ(added.messages[0].content, "first");
    EXPECT_EQ(json::write_canonical(added.metadata), R"({"origin":{"tool":"sheet"}})");
    EXPECT_EQ(d.conversations.back().id, "conv-new");
}

// Row 4 (m-3) moves by conversation_uid and row 5 (m-4) by conversation_id; m-3 keeps the record
// UID it had as conv-a's third message.
TEST(WorkbookOverlay, MessagesMoveByUidOrById) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        e.set("Messages", 4, "conversation_uid", C2);       // m-3 to conv-b
        e.set("Messages", 5, "conversation_id", "conv-a");  // m-4 to conv-a
    });
    EXPECT_EQ(message_ids(by_id(d, "conv-a")),
              (std::vector<std::string>{"m-1#0", "m-4#1", "m-2#2"}));
    EXPECT_EQ(message_ids(by_id(d, "conv-b")), (std::vector<std::string>{"#0", "m-3#1"}));
    // The moved message keeps its uid and metadata.
    EXPECT_EQ(by_id(d, "conv-b").messages[1].record_uid,
              test::sample_document().conversations[0].messages[2].record_uid);

    // With row 3 also named conv-a and row 2's uid cleared, the id alone matches two
    // conversations, and the error points at row 2.
    EXPECT_EQ(refusal([](WorkbookEditor& e) {
                  e.set("Conversations", 3, "id", "conv-a");
                  e.clear("Messages", 2, "conversation_uid");
              }),
              "AMBIGUOUS_CONVERSATION: Messages!E2: Message conversation ID matches multiple "
              "conversations; use conversation_uid");
    // A uid naming conv-b and an id naming conv-x on one row are refused as a conflict rather than
    // resolved in favour of either.
    EXPECT_EQ(refusal([](WorkbookEditor& e) {
                  e.set("Messages", 4, "conversation_uid", C2);
                  e.set("Messages", 4, "conversation_id", "conv-x");
              }),
              "MESSAGE_OWNER_CONFLICT: Messages!E4: Message conversation selectors disagree");
    // A conversation_uid that matches no conversation is refused at the same cell as the conflict
    // above.
    EXPECT_EQ(
        refusal([](WorkbookEditor& e) { e.set("Messages", 4, "conversation_uid", "nobody"); }),
        "UNKNOWN_CONVERSATION: Messages!E4: Message references an unknown conversation");
}

// Messages that go with their deleted conversation without a row of their
// own count as deleted too: their metadata rows are skipped.
TEST(WorkbookOverlay, ADeletedConversationTakesItsMessagesAndTheirMetadata) {
    // Of conv-a's messages only m-3, moved by uid to conv-b, survives; it follows conv-b's own
    // messages as index 2, and the metadata rows of the removed m-2 cause no unknown-owner
    // refusal.
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        e.set("Conversations", 2, "_action", "DELETE");
        e.remove_row("Messages", 3);                   // m-2, which has metadata rows
        e.set("Messages", 3, "conversation_uid", C2);  // m-3 (now row 3) moves away
    });
    ASSERT_EQ(d.conversations.size(), 1u);
    EXPECT_EQ(message_ids(d.conversations[0]), (std::vector<std::string>{"m-4#0", "#1", "m-3#2"}));
}

TEST(WorkbookOverlay, MetadataRowsSetMoveAndDelete) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        // Each metadata row is found by its pointer before it is changed, so the edits do not
        // depend on row positions; the removal uses a fresh lookup.
        const std::uint32_t tokens = e.find_row("Metadata", "json_pointer", "/tokens");
        e.set("Metadata", tokens, "value_json", "43");
        const std::uint32_t depth = e.find_row("Metadata", "json_pointer", "/limits/depth");
        e.set("Metadata", depth, "json_pointer", "/limits/levels");
        const std::uint32_t origin = e.find_row("Metadata", "json_pointer", "/origin");
        // The Metadata sheet's header is action, without the underscore, and lower-case delete
        // removes /origin.
        e.set("Metadata", origin, "action", "delete");
        e.remove_row("Metadata", e.find_row("Metadata", "json_pointer", "/f"));
        const std::uint32_t tool = e.append_row("Metadata");
        e.set("Metadata", tool, "owner_type", "tool");
        // A row owned by a tool with pointer /ignored is neither refused nor applied: the tools
        // compare equal to the sample below.
        e.set("Metadata", tool, "owner_uid", "t0000000000000000000000000000001");
        e.set("Metadata", tool, "json_pointer", "/ignored");
        e.set("Metadata", tool, "value_json", "1");
    });
    // Only the renamed /limits/levels, still holding 3, is left in the document extensions.
    EXPECT_EQ(json::write_canonical(d.extensions), R"({"limits":{"levels":3}})");
    const RoundTripDocument original = test::sample_document();
    EXPECT_EQ(d.conversations[0].metadata, original.conversations[0].metadata);
    // The /tokens row belongs to conv-a's second message; its value becomes 43 while its null note
    // is kept.
    EXPECT_EQ(json::write_canonical(d.conversations[0].messages[1].metadata.object()),
              R"({"note":null,"tokens":43})");
    EXPECT_EQ(d.tools, original.tools);
}

TEST(WorkbookOverlay, MetadataRowsAreCheckedBeforeTheyApply) {
    // Builds an edit that appends one conversation metadata row; in the sample that row is row 10,
    // which every message below names.
    auto row = [](const std::string& uid, const std::string& pointer, const std::string& value) {
        return [=](WorkbookEditor& e) {
            const std::uint32_t r = e.append_row("Metadata");
            e.set("Metadata", r, "owner_type", "conversation");
            e.set("Metadata", r, "owner_uid", uid);
            e.set("Metadata", r, "json_pointer", pointer);
            e.set("Metadata", r, "value_json", value);
        };
    };
    std::string deep;
    // 100 levels, a pointer of 200 characters.
    for (int i = 0; i < 100; ++i) deep += "/a";
    EXPECT_EQ(refusal(row(C1, deep, "1")),
              "METADATA_VALUE_INVALID: Metadata!E10: Metadata JSON or pointer is invalid");
    EXPECT_EQ(refusal(row(C1, "/big/inner", "1")),
              "METADATA_VALUE_INVALID: Metadata!E10: Metadata JSON or pointer is invalid");
    // An empty pointer with a string value, and an object with a repeated key, are refused with
    // the same code as the bad pointers.
    EXPECT_EQ(refusal(row(C1, "", "\"text\"")),
              "METADATA_VALUE_INVALID: Metadata!E10: Metadata JSON or pointer is invalid");
    EXPECT_EQ(refusal(row(C1, "/x", "{\"a\":1,\"a\":2}")),
              "METADATA_VALUE_INVALID: Metadata!E10: Metadata JSON or pointer is invalid");
    // An owner UID that matches no record is reported at column B rather than at the value.
    EXPECT_EQ(refusal(row("nobody", "/x", "1")),
              "UNKNOWN_METADATA_OWNER: Metadata!B10: Metadata references an unknown owner");
    // Editing pointer_ref on an existing row is checked too; the error names F2.
    EXPECT_EQ(refusal([](WorkbookEditor& e) { e.set("Metadata", 2, "pointer_ref", "a/b"); }),
              "INVALID_METADATA_REF: Metadata!F2: Metadata technical reference is invalid");
}

TEST(WorkbookOverlay, CellRulesNameTheCell) {
    struct Case {
        const char* what;
        Edit edit;
        std::string expected;
    };
    // order takes a whole number given as 2.0 or as text with surrounding blanks, but refuses 2.5,
    // a leading zero, a plus sign and a boolean; selected takes " true " and the number 1 but not
    // "evet" or 2. Errors name the cell, where C2 is order and M2 is selected in row 2.
    const std::vector<Case> cases = {
        {"order 2.0", [](WorkbookEditor& e) { e.set_number("Conversations", 2, "order", 2.0); },
         "accepted"},
        {"order text with blanks",
         [](WorkbookEditor& e) { e.set("Conversations", 2, "order", " 12 "); }, "accepted"},
        {"order 2.5", [](WorkbookEditor& e) { e.set_number("Conversations", 2, "order", 2.5); },
         "INVALID_INTEGER: Conversations!C2: Expected an integer"},
        {"order 02", [](WorkbookEditor& e) { e.set("Conversations", 2, "order", "02"); },
         "INVALID_INTEGER: Conversations!C2: Expected an integer"},
        {"order +2", [](WorkbookEditor& e) { e.set("Conversations", 2, "order", "+2"); },
         "INVALID_INTEGER: Conversations!C2: Expected an integer"},
        {"order TRUE", [](WorkbookEditor& e) { e.set_boolean("Conversations", 2, "order", true); },
         "INVALID_INTEGER: Conversations!C2: Expected an integer"},
        {"selected true with blanks",
         [](WorkbookEditor& e) { e.set("Conversations", 2, "selected", " true "); }, "accepted"},
        {"selected 1", [](WorkbookEditor& e) { e.set_number("Conversations", 2, "selected", 1); },
         "accepted"},
        {"selected evet", [](WorkbookEditor& e) { e.set("Conversations", 2, "selected", "evet"); },
         "INVALID_BOOLEAN: Conversations!M2: Expected a boolean"},
        {"selected 2", [](WorkbookEditor& e) { e.set_number("Conversations", 2, "selected", 2); },
         "INVALID_BOOLEAN: Conversations!M2: Expected a boolean"},
        {"action REMOVE", [](WorkbookEditor& e) { e.set("Conversations", 2, "_action", "REMOVE"); },
         "INVALID_ACTION: Conversations!B2: Action must be blank or DELETE"},
        {"delete without uid",
         [](WorkbookEditor& e) {
             // Clearing the uid before setting DELETE leaves a delete row with no record to name,
             // and the error gives only the sheet.
             e.clear("Conversations", 2, "record_uid");
             e.set("Conversations", 2, "_action", "DELETE");
         },
         "DELETE_REQUIRES_UID: Conversations: Delete rows require a record UID"},
        {"uid cleared, reference kept",
         [](WorkbookEditor& e) { e.clear("Conversations", 2, "record_uid"); },
         "INVALID_RECORD_REF: Conversations!N2: New record reference collides with a baseline UID"},
        {"reference changed",
         [](WorkbookEditor& e) { e.set("Conversations", 2, "record_ref", "other"); },
         "INVALID_RECORD_REF: Conversations!N2: Existing record reference must match its record "
         "UID"},
        {"unknown uid",
         [](WorkbookEditor& e) { e.set("Conversations", 2, "record_uid", "nobody"); },
         "UNKNOWN_RECORD_UID: Conversations!A2: Nonblank record UID is not present in the "
         "baseline"},
        {"uid twice", [](WorkbookEditor& e) { e.set("Conversations", 3, "record_uid", C1); },
         "DUPLICATE_RECORD_UID: Conversations!A3: Record UID is duplicated"},
        {"no order header", [](WorkbookEditor& e) { e.set("Conversations", 1, "order", "rank"); },
         "MISSING_HEADER: Conversations: Required header is missing"},
        {"order header twice",
         [](WorkbookEditor& e) { e.set("Conversations", 1, "selected", "order"); },
         "DUPLICATE_HEADER: Conversations: Required header is duplicated"},
        {"empty tool list", [](WorkbookEditor& e) { e.clear("Tools", 2, "executable_names_json"); },
         "INVALID_JSON_LIST: Tools!I2: Expected a JSON array of strings"},
        {"a formula typed in",
         [](WorkbookEditor& e) { e.set_formula("Messages", 2, "content", "=1+1"); },
         "FORMULA_FORBIDDEN: Messages!G2: Formula cells are forbidden"},
    };
    // The header cases edit row 1: renaming order to rank removes that header and renaming
    // selected to order duplicates it, and both refusals name only the sheet.
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.edit), c.expected) << c.what;
    }
}

// With both uid and ref cleared, row 3 reads as a new record, so conv-b appears twice, the
// original now without a row and the copy with a new UID, as the inequality confirms.
TEST(WorkbookOverlay, AClearedUidAndReferenceMakeACopyBesideTheOriginal) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        e.clear("Conversations", 3, "record_uid");
        e.clear("Conversations", 3, "record_ref");
    });
    ASSERT_EQ(d.conversations.size(), 3u);
    EXPECT_EQ(d.conversations[1].id, "conv-b");
    EXPECT_EQ(d.conversations[2].id, "conv-b");
    EXPECT_NE(d.conversations[1].record_uid, d.conversations[2].record_uid);
}

// Instruction rows are found by their field name: a boolean in redacted's value sets redacted, and
// the document_id value renames the document. Row 2 holds the schema value, and a different schema
// string is refused with only the sheet named.
TEST(WorkbookOverlay, InstructionsDecideTheDocumentFields) {
    const RoundTripDocument d = read_edited([](WorkbookEditor& e) {
        e.set_boolean("Instructions", e.find_row("Instructions", "field", "redacted"), "value",
                      true);
        e.set("Instructions", e.find_row("Instructions", "field", "document_id"), "value",
              "renamed");
    });
    EXPECT_TRUE(d.redacted);
    EXPECT_EQ(d.document_id, "renamed");
    EXPECT_EQ(refusal([](WorkbookEditor& e) {
                  e.set("Instructions", 2, "value", "quenvarro.workbook.v2");
              }),
              "WORKBOOK_SCHEMA_MISMATCH: Instructions: Unsupported workbook schema");
}

}  // namespace
}  // namespace qv::roundtrip
