/*
 * Tests diff_documents, which pairs records of two documents by record_uid and not by id. It
 * counts added, deleted, changed and reordered records for conversations, messages, tools and
 * transfers. It lists one changed member path per record and member, and it counts conversations
 * that merged or split when messages move. to_dict gives the counts and the paths as one object in
 * a fixed member order.
 */
#include "roundtrip/document/diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/write.h"
#include "roundtrip/document/sample_documents.h"

namespace qv::roundtrip {
namespace {

using samples::uid;
using samples::valid_document;

// The non-zero counts of a diff as "name=value" texts, for compact checks.
std::vector<std::string> counts(const RoundTripDiff& diff) {
    // Keeps only non-zero integer members, in to_dict order, so the field_changes list never
    // appears here.
    std::vector<std::string> out;
    const json::Value fields = diff.to_dict();
    for (const auto& [name, value] : fields.as_object()) {
        if (value.is_int() && value.as_int() != 0)
            out.push_back(name + "=" + std::to_string(value.as_int()));
    }
    return out;
}

using Names = std::vector<std::string>;

TEST(Diff, ADocumentAgainstItselfOrACopyHasNoChanges) {
    const RoundTripDocument d = valid_document();
    EXPECT_EQ(diff_documents(d, d), RoundTripDiff());
    // A copy made through to_dict and from_dict must also compare without changes.
    EXPECT_EQ(diff_documents(d, RoundTripDocument::from_dict(d.to_dict())), RoundTripDiff());
}

TEST(Diff, AnImportIntoAnEmptyArchiveAddsEverything) {
    // Every record of the sample counts as added: 2 conversations, 3 messages, 1 tool and 1
    // transfer.
    const RoundTripDiff diff = diff_documents(RoundTripDocument(), valid_document());
    EXPECT_EQ(counts(diff), (Names{"added_conversations=2", "added_messages=3", "added_tools=1",
                                   "added_transfers=1"}));
}

TEST(Diff, FieldsInTheirOrderAsOneObject) {
    RoundTripDiff diff;
    diff.field_changes = {"conversation.title"};
    // write_one_line puts spaces after commas and colons, and members follow declaration order,
    // not key order.
    EXPECT_EQ(
        json::write_one_line(diff.to_dict()),
        R"({"added_conversations": 0, "changed_conversations": 0, "deleted_conversations": 0, )"
        R"("reordered_conversations": 0, "added_messages": 0, "changed_messages": 0, )"
        R"("deleted_messages": 0, "reordered_messages": 0, "added_tools": 0, )"
        R"("changed_tools": 0, "deleted_tools": 0, "reordered_tools": 0, )"
        R"("added_transfers": 0, "changed_transfers": 0, "deleted_transfers": 0, )"
        R"("reordered_transfers": 0, "field_changes": ["conversation.title"], )"
        R"("merged_conversations": 0, "split_conversations": 0})");
}

TEST(Diff, RecordsAreMatchedByUidNotById) {
    RoundTripDocument after = valid_document();
    // The same uid with a new id is one changed conversation with the single path conversation.id.
    after.conversations[0].id = "yeni";
    RoundTripDiff diff = diff_documents(valid_document(), after);
    EXPECT_EQ(counts(diff), (Names{"changed_conversations=1"}));
    EXPECT_EQ(diff.field_changes, (Names{"conversation.id"}));

    // A new uid is another conversation; its messages moved to it.
    after = valid_document();
    // A new uid deletes the old conversation and adds a new one. Its two messages keep their uids,
    // so each counts as changed and reordered, with one path apiece.
    after.conversations[0].record_uid = uid(99);
    diff = diff_documents(valid_document(), after);
    EXPECT_EQ(counts(diff), (Names{"added_conversations=1", "deleted_conversations=1",
                                   "changed_messages=2", "reordered_messages=2"}));
    EXPECT_EQ(diff.field_changes, (Names{"message.conversation_uid", "message.conversation_uid"}));
}

TEST(Diff, PositionsAloneAreNoChange) {
    // A message inserted at the front shifts the others' indices.
    RoundTripDocument after = valid_document();
    auto& messages = after.conversations[0].messages;
    // The new message goes first, and renumbering shifts the others' indices, yet only the
    // addition is counted.
    messages.insert(messages.begin(), samples::message(0, uid(10)));
    for (std::size_t i = 0; i < messages.size(); ++i)
        messages[i].index = static_cast<std::int64_t>(i);
    EXPECT_EQ(counts(diff_documents(valid_document(), after)), (Names{"added_messages=1"}));

    // Two messages swapped and renumbered.
    after = valid_document();
    // Swapped and renumbered, both messages count as reordered but not as changed.
    std::swap(after.conversations[0].messages[0], after.conversations[0].messages[1]);
    after.conversations[0].messages[0].index = 0;
    after.conversations[0].messages[1].index = 1;
    EXPECT_EQ(counts(diff_documents(valid_document(), after)), (Names{"reordered_messages=2"}));

    // Moving the first of two conversations to the end reorders both.
    after = valid_document();
    // Swapping two conversations moves both, so both count as reordered.
    std::swap(after.conversations[0], after.conversations[1]);
    EXPECT_EQ(counts(diff_documents(valid_document(), after)),
              (Names{"reordered_conversations=2"}));
}

TEST(Diff, MovedMessagesMergeAndSplitConversations) {
    const RoundTripDocument before = valid_document();
    // m2 (uid 12) moves from the first conversation to the second, which
    // keeps its own message: it now holds survivors of two conversations,
    // and the first kept one of its own.
    RoundTripDocument after = valid_document();
    // The moved message keeps its uid and gets index 1 in the second conversation, and pop_back
    // removes it from the first.
    after.conversations[1].messages.push_back(after.conversations[0].messages[1]);
    after.conversations[1].messages[1].index = 1;
    after.conversations[0].messages.pop_back();
    RoundTripDiff diff = diff_documents(before, after);
    EXPECT_EQ(counts(diff), (Names{"changed_messages=1", "reordered_messages=1",
                                   "merged_conversations=1", "split_conversations=1"}));
    EXPECT_EQ(diff.field_changes, (Names{"message.conversation_uid"}));

    // The second conversation gives up its own message: nothing is merged.
    after.conversations[1].messages.erase(after.conversations[1].messages.begin());
    after.conversations[1].messages[0].index = 0;
    diff = diff_documents(before, after);
    EXPECT_EQ(diff.merged_conversations, 0u);
    EXPECT_EQ(diff.split_conversations, 1u);
    EXPECT_EQ(diff.deleted_messages, 1u);

    // Two conversations joined into one.
    after = valid_document();
    // All of the second conversation's messages join the first, and the emptied conversation is
    // removed.
    for (ChatMessage& m : after.conversations[1].messages)
        after.conversations[0].messages.push_back(m);
    after.conversations.pop_back();
    diff = diff_documents(before, after);
    EXPECT_EQ(diff.merged_conversations, 1u);
    EXPECT_EQ(diff.split_conversations, 0u);
    EXPECT_EQ(diff.deleted_conversations, 1u);
}

TEST(Diff, ChangedPathsOnePerMemberAndRecord) {
    RoundTripDocument after = valid_document();
    // Two keys changed in one metadata object give a single path. Each conversation's title gives
    // its own path, and the paths come out sorted.
    after.conversations[0].title = "A";
    after.conversations[1].title = "B";
    after.conversations[1].selected = false;
    after.conversations[0].metadata.set("format", ".json");
    after.conversations[0].metadata.set("yeni", 1);
    after.conversations[0].messages[0].content = "değişti";
    after.tools[0].definition.command_names.push_back("codex2");
    after.tools[0].status = "Manuel";
    after.transfers[0].notes = "not";
    const RoundTripDiff diff = diff_documents(valid_document(), after);
    EXPECT_EQ(counts(diff), (Names{"changed_conversations=2", "changed_messages=1",
                                   "changed_tools=1", "changed_transfers=1"}));
    EXPECT_EQ(diff.field_changes,
              (Names{"conversation.metadata", "conversation.selected", "conversation.title",
                     "conversation.title", "message.content", "tool.definition.command_names",
                     "tool.status", "transfer.notes"}));
}

TEST(Diff, NumbersCompareByValue) {
    RoundTripDocument before = valid_document();
    RoundTripDocument after = valid_document();
    before.conversations[0].metadata.set("n", 1);
    // 1.0 and true both compare equal to the integer 1, so neither is a change.
    for (json::Value same : {json::Value(1.0), json::Value(true)}) {
        after.conversations[0].metadata.set("n", same);
        EXPECT_EQ(diff_documents(before, after), RoundTripDiff());
    }
    // 2^63 stored as a uint64 equals the same value as a double.
    before.conversations[0].metadata.set("n", std::numeric_limits<std::uint64_t>::max() / 2 + 1);
    after.conversations[0].metadata.set("n", 9223372036854775808.0);
    EXPECT_EQ(diff_documents(before, after), RoundTripDiff());
    // A text "1" is a different value, so conversation.metadata changes.
    after.conversations[0].metadata.set("n", "1");
    EXPECT_EQ(diff_documents(before, after).field_changes, (Names{"conversation.metadata"}));
}

}  // namespace
}  // namespace qv::roundtrip
