/*
 * Tests the three import modes and the review that comes before them. Each test starts from the
 * sample document and checks results by value. build_import_review stages an import with its
 * issues and its difference from the archive, and it refuses nothing. apply_import_mode,
 * merge_snapshot and add_as_copy throw RoundTripValidationError for a blocking import. Merge
 * matches records by record_uid, puts the import's records first and keeps the archive's records
 * that the import lacks. Add-as-copy appends the import with fresh uids and remaps references to
 * them.
 */
#include "roundtrip/document/import_modes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/sample_documents.h"
#include "roundtrip/document/validation.h"

namespace qv::roundtrip {
namespace {

using samples::message;
using samples::uid;
using samples::valid_document;

// Collects message uids in list order, so one assertion checks both which messages a merged
// conversation holds and their order.
std::vector<std::string> uids_of(const Conversation& c) {
    std::vector<std::string> out;
    for (const ChatMessage& m : c.messages) out.push_back(m.record_uid);
    return out;
}

// Collects message indices in list order; merge and copy tests use it to check renumbering, or
// that none happened.
std::vector<std::int64_t> indices_of(const Conversation& c) {
    std::vector<std::int64_t> out;
    for (const ChatMessage& m : c.messages) out.push_back(m.index);
    return out;
}

// Reduces issues to their codes in order, dropping location, severity and message.
std::vector<std::string> codes_of(const std::vector<RoundTripIssue>& issues) {
    std::vector<std::string> out;
    for (const RoundTripIssue& issue : issues) out.push_back(issue.code);
    return out;
}

TEST(ImportReview, IsAStagedCopyWithItsIssuesAndDifference) {
    RoundTripDocument imported = valid_document();
    // "robot" is not an accepted role, so the import carries exactly one blocking error.
    imported.conversations[0].messages[0].role = "robot";
    // Against an empty archive the review does not throw: it returns the import unchanged, with
    // the error listed.
    const RoundTripImportResult review = build_import_review(RoundTripDocument(), imported);
    EXPECT_EQ(review.document, imported);
    EXPECT_EQ(codes_of(review.issues), (std::vector<std::string>{"INVALID_MESSAGE_ROLE"}));
    // Two conversations count as added because the archive has none and the sample has two.
    EXPECT_EQ(review.diff.added_conversations, 2u);
    EXPECT_EQ(review.source_kind, "staged");
    EXPECT_FALSE(review.redacted);
    // A mode refuses what the review only showed.
    EXPECT_THROW(apply_import_mode(RoundTripDocument(), imported, "replace"),
                 RoundTripValidationError);
}

TEST(ImportModes, ModeNamesAreExact) {
    // Names differing only in letter case, an empty name and an unrelated word are all refused;
    // the lowercase "replace", "merge" and "copy" pass elsewhere.
    for (const char* mode : {"Replace", "MERGE", "", "kopya"}) {
        try {
            apply_import_mode(valid_document(), valid_document(), mode);
            // Reaching this line means the unknown name was accepted.
            ADD_FAILURE() << mode;
        } catch (const RoundTripValidationError&) {
            // This handler stands before the ValueError one, so a validation error fails the case
            // instead of passing as the expected error.
            ADD_FAILURE() << mode << " is no validation error";
        } catch (const ValueError& e) {
            // The message quotes the name as given, for example "Unknown import mode: 'MERGE'",
            // and "''" for the empty name.
            EXPECT_EQ(std::string(e.what()), "Unknown import mode: '" + std::string(mode) + "'");
        }
    }
}

TEST(ImportModes, ReplaceTakesTheImportAsItStands) {
    RoundTripDocument imported = valid_document();
    imported.lossy = true;  // a warning does not block
    // Changing a selection flag shows that replace keeps the import's flags rather than the
    // archive's.
    imported.conversations[1].selected = false;
    const RoundTripDocument result = apply_import_mode(valid_document(), imported, "replace");
    // Equal in every field, the changed flags included.
    EXPECT_EQ(result, imported);
}

TEST(ImportModes, MergeIntoAnEmptyArchiveKeepsTheArchivesIdentity) {
    RoundTripDocument archive;
    // Only the id is set, so this archive has no records and a default generation time.
    archive.document_id = uid(777);
    const RoundTripDocument result = merge_snapshot(archive, valid_document());
    // Identity and generation time come from the archive, even though every record comes from the
    // import.
    EXPECT_EQ(result.document_id, uid(777));
    EXPECT_EQ(result.generated_at, archive.generated_at);
    EXPECT_EQ(result.conversations, valid_document().conversations);
    EXPECT_EQ(result.tools, valid_document().tools);
    EXPECT_EQ(result.transfers, valid_document().transfers);
}

// The archive holds P with m1, m2, m3; the import holds P with m1 and m3
// (changed): P becomes m1, m3, m2, renumbered, the import's m1 and m3.
TEST(ImportModes, MergeKeepsMessagesTheImportLacks) {
    RoundTripDocument archive = valid_document();
    Conversation& p = archive.conversations[0];
    // Three messages with uids 31, 32 and 33 replace the sample's two.
    p.messages = {message(0, uid(31)), message(1, uid(32)), message(2, uid(33))};
    RoundTripDocument imported = archive;
    Conversation& q = imported.conversations[0];
    // The import drops uid 32, changes the texts of 31 and 33, and keeps its own indices
    // contiguous (0, 1).
    q.messages = {message(0, uid(31), "yeni 1"), message(1, uid(33), "yeni 3")};
    q.title = "İçe aktarılan";

    const RoundTripDocument result = merge_snapshot(archive, imported);
    const Conversation& merged = result.conversations[0];
    EXPECT_EQ(merged.title, "İçe aktarılan");
    // The import's order (31, 33) comes first, then the archive-only 32 is appended.
    EXPECT_EQ(uids_of(merged), (std::vector<std::string>{uid(31), uid(33), uid(32)}));
    // Indices follow the final position: uid 32 moves from index 1 to index 2.
    EXPECT_EQ(indices_of(merged), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(merged.messages[0].content, "yeni 1");
    EXPECT_EQ(merged.messages[1].content, "yeni 3");
    // The kept message keeps its archive text, the "metin" default of samples::message.
    EXPECT_EQ(merged.messages[2].content, "metin");
}

TEST(ImportModes, MergeFollowsAMoveAndKeepsWhatTheImportLacks) {
    const RoundTripDocument archive = valid_document();
    // The import moved m2 (uid 12) into the second conversation and knows
    // nothing of the tool and the transfer.
    RoundTripDocument imported = valid_document();
    // Copies m2 (uid 12) to the end of the second conversation, which had one message.
    imported.conversations[1].messages.push_back(imported.conversations[0].messages[1]);
    // Index 1 keeps the second conversation contiguous (0, 1), so the import passes validation.
    imported.conversations[1].messages[1].index = 1;
    // Dropping the first conversation leaves uid 12 only under the conversation with uid 2.
    imported.conversations.erase(imported.conversations.begin());
    imported.tools.clear();
    imported.transfers.clear();
    imported.extensions = json::Object{{"kaynak", "içe"}, {"yeni", json::Object{{"a", 1}}}};

    const RoundTripDocument result = merge_snapshot(archive, imported);
    ASSERT_EQ(result.conversations.size(), 2u);
    // The import's conversation first, then the archive's other one without m2.
    EXPECT_EQ(result.conversations[0].record_uid, uid(2));
    // The import's conversation keeps its own message order, with the moved message last.
    EXPECT_EQ(uids_of(result.conversations[0]), (std::vector<std::string>{uid(21), uid(12)}));
    EXPECT_EQ(result.conversations[1].record_uid, uid(1));
    // Uid 12 now belongs to the import's conversation, so the archive's conversation keeps only
    // uid 11.
    EXPECT_EQ(uids_of(result.conversations[1]), (std::vector<std::string>{uid(11)}));
    // Empty lists in the import do not clear the archive's tools or transfers.
    EXPECT_EQ(result.tools, archive.tools);
    EXPECT_EQ(result.transfers, archive.transfers);
    // The import's value wins for the shared key "kaynak", and its new key "yeni" is added.
    EXPECT_EQ(result.extensions,
              (json::Object{{"kaynak", "içe"}, {"yeni", json::Object{{"a", 1}}}}));
}

TEST(ImportModes, MergeOfARedactedImportIsLossyButNotRedacted) {
    RoundTripDocument imported = valid_document();
    imported.redacted = true;
    // Both flags are set, because redacted without lossy is itself a validation error.
    imported.lossy = true;
    const RoundTripDocument result = merge_snapshot(valid_document(), imported);
    // The merged result is an archive document, so it is not redacted, but the lossy flag carries
    // over.
    EXPECT_FALSE(result.redacted);
    EXPECT_TRUE(result.lossy);
}

TEST(ImportModes, MergeRefusesAUidUsedByRecordsOfTwoKinds) {
    RoundTripDocument imported = valid_document();
    // The import's transfer gets uid 999.
    imported.transfers[0].record_uid = uid(999);
    RoundTripDocument archive = valid_document();
    // The archive's tool also uses 999, so one uid now names records of two kinds across the
    // inputs.
    archive.tools[0].record_uid = uid(999);
    // The archive's transfer moves to 998, so neither transfer matches the other by uid.
    archive.transfers[0].record_uid = uid(998);
    try {
        merge_snapshot(archive, imported);
        FAIL() << "merged";
    } catch (const RoundTripValidationError& e) {
        // The uid clash comes first. Because the uids differ, both tools with id "codex" (uids 3
        // and 999) and both transfers with id "t1" are kept, which gives the two duplicate-id
        // codes.
        EXPECT_EQ(codes_of(e.issues()),
                  (std::vector<std::string>{"DUPLICATE_RECORD_UID", "DUPLICATE_TOOL_ID",
                                            "DUPLICATE_TRANSFER_ID"}));
    }
}

TEST(ImportModes, AddAsCopyDoublesWithFreshUidsAndWarnsOfRepeatedIds) {
    const RoundTripDocument d = valid_document();
    // The same document serves as archive and import, so every copied record would clash on uid
    // unless it got a new one.
    const RoundTripDocument result = add_as_copy(d, d);
    ASSERT_EQ(result.conversations.size(), 4u);
    ASSERT_EQ(result.tools.size(), 2u);
    ASSERT_EQ(result.transfers.size(), 2u);
    std::set<std::string> uids;
    std::size_t records = 0;
    // Records each uid and counts the records, so an equal set size proves that no uid repeats.
    auto note = [&](const std::string& u) {
        uids.insert(u);
        ++records;
    };
    for (const Conversation& c : result.conversations) {
        note(c.record_uid);
        for (const ChatMessage& m : c.messages) note(m.record_uid);
    }
    for (const DetectedTool& t : result.tools) note(t.record_uid);
    for (const TransferRecord& t : result.transfers) note(t.record_uid);
    // The count is 14 records: 4 conversations, 6 messages, 2 tools and 2 transfers.
    EXPECT_EQ(uids.size(), records);
    // The copies keep their texts, ids, indices and flags.
    for (std::size_t i = 0; i < 2; ++i) {
        // The copies follow the archive's two conversations, at positions 2 and 3.
        const Conversation& copy = result.conversations[2 + i];
        EXPECT_EQ(copy.id, d.conversations[i].id);
        EXPECT_EQ(copy.title, d.conversations[i].title);
        EXPECT_EQ(copy.selected, d.conversations[i].selected);
        EXPECT_EQ(indices_of(copy), indices_of(d.conversations[i]));
        // The new uids have the same 32-character length as the sample's.
        EXPECT_EQ(copy.record_uid.size(), 32u);
    }
    // Ids are not renewed. So: c1 repeats at position 2, then its messages m1 and m2; c2 repeats
    // at position 3, whose message has no id; then the tool "codex" and the transfer "t1" repeat.
    EXPECT_EQ(codes_of(validate_document(result)),
              (std::vector<std::string>{"DUPLICATE_CONVERSATION_ID", "DUPLICATE_MESSAGE_ID",
                                        "DUPLICATE_MESSAGE_ID", "DUPLICATE_CONVERSATION_ID",
                                        "DUPLICATE_TOOL_ID", "DUPLICATE_TRANSFER_ID"}));
}

TEST(ImportModes, AddAsCopyRemapsReferencesToOldUids) {
    RoundTripDocument imported = valid_document();
    Conversation& c = imported.conversations[0];
    // The metadata names the conversation uid as a value, as a key and inside a longer string, and
    // a message uid inside an array.
    c.messages[0].metadata =
        json::Object{{"owner", c.record_uid},
                     {c.record_uid, json::Array{c.messages[1].record_uid.str(), "önek " + c.record_uid}}};
    // An extension value names the second conversation's uid.
    imported.extensions.set("ilk", imported.conversations[1].record_uid);
    // With an empty archive, the copies land at positions 0 and 1.
    const RoundTripDocument result = add_as_copy(RoundTripDocument(), imported);
    const Conversation& copy = result.conversations[0];
    // Whole-string values, keys and array items are remapped to the new uids; the uid embedded
    // after "önek " stays the old one.
    EXPECT_EQ(copy.messages[0].metadata,
              (json::Object{{"owner", copy.record_uid},
                            {copy.record_uid,
                             json::Array{copy.messages[1].record_uid.str(), "önek " + c.record_uid}}}));
    // Remapping reaches the document's extensions too, pointing to the copy of the second
    // conversation.
    EXPECT_EQ(*result.extensions.find("ilk"), json::Value(result.conversations[1].record_uid));
}

TEST(ImportModes, AddAsCopyKeepsTheArchivesExtensions) {
    RoundTripDocument archive = valid_document();
    archive.extensions = json::Object{{"ortak", "arşiv"}};
    RoundTripDocument imported = valid_document();
    imported.extensions = json::Object{{"ortak", "içe"}, {"yeni", 1}};
    imported.redacted = true;
    imported.lossy = true;
    const RoundTripDocument result = add_as_copy(archive, imported);
    // The archive's value wins for the shared key "ortak", the opposite of merge; the import's new
    // key "yeni" is still added.
    EXPECT_EQ(result.extensions, (json::Object{{"ortak", "arşiv"}, {"yeni", 1}}));
    EXPECT_FALSE(result.redacted);
    EXPECT_TRUE(result.lossy);
    // Identity stays the archive's; the result is not redacted, but it is lossy.
    EXPECT_EQ(result.document_id, archive.document_id);
}

TEST(ImportModes, InputsAreNeverChanged) {
    const RoundTripDocument archive = valid_document();
    RoundTripDocument imported = valid_document();
    // The import differs from the archive, so each mode yields a document different from at least
    // one input.
    imported.conversations[0].title = "x";
    const RoundTripDocument archive_before = archive;
    const RoundTripDocument imported_before = imported;
    // Runs each mode in turn and checks both inputs after every call; the results themselves are
    // discarded.
    for (const char* mode : {"replace", "merge", "copy"}) {
        apply_import_mode(archive, imported, mode);
        EXPECT_EQ(archive, archive_before) << mode;
        EXPECT_EQ(imported, imported_before) << mode;
    }
}

TEST(ImportModes, SelectionFollowsTheGivenUids) {
    std::vector<Conversation> conversations = valid_document().conversations;
    // The flag follows membership of record_uid: uid 1 becomes selected, and the previously
    // selected second conversation is cleared.
    synchronize_selected_flags(conversations, std::unordered_set<std::string>{uid(1)});
    EXPECT_TRUE(conversations[0].selected);
    EXPECT_FALSE(conversations[1].selected);
    // "c1" is a conversation id, not a record_uid, so it matches nothing, and the unknown "yok" is
    // ignored; a std::set works as well as an unordered_set.
    synchronize_selected_flags(conversations, std::set<std::string>{"c1", "yok"});
    EXPECT_FALSE(conversations[0].selected);
    EXPECT_FALSE(conversations[1].selected);
}

}  // namespace
}  // namespace qv::roundtrip
