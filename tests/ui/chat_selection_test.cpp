/*
 * Checks the helpers that keep a set of record_uid strings in step with the chats table and the
 * archive. Merging table state only changes rows that the filter shows. Flag syncing, lookups and
 * summaries then read the set against the archive, in archive order, and drop uids that no archive
 * entry carries.
 */
#include "ui/chat_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::ui {
namespace {

// Conversation i gets id c<i>, record_uid uid<i> and i + 1 default messages, so uid1 counts 2
// messages and uid3 counts 4, which gives the 6 in the summary test.
std::vector<Conversation> archive_of(int count) {
    std::vector<Conversation> archive;
    for (int i = 0; i < count; ++i) {
        Conversation c;
        c.id = "c" + std::to_string(i);
        c.record_uid = "uid" + std::to_string(i);
        c.messages.resize(static_cast<std::size_t>(i + 1));
        archive.push_back(std::move(c));
    }
    return archive;
}

TEST(ChatSelection, HiddenRowsKeepTheirStateShownRowsFollowTheTable) {
    // Three selected; the filter shows uid1 (selected) and uid3 (not); the
    // table has nothing picked.
    SelectionSet selection{"uid0", "uid1", "uid2"};
    const std::vector<ShownRow> shown = {{"uid1", false}, {"uid3", false}};
    // The returned positions point at shown rows whose state changed: uid1 was selected but is not
    // picked, so position 0 comes back and uid1 leaves the set, while the hidden uid0 and uid2
    // stay.
    EXPECT_EQ(merge_table_selection(selection, shown), std::vector<std::size_t>{0});
    EXPECT_EQ(selection, (SelectionSet{"uid0", "uid2"}));

    // Picking a shown row adds it; hidden ones stay.
    const std::vector<ShownRow> picked = {{"uid1", false}, {"uid3", true}};
    EXPECT_EQ(merge_table_selection(selection, picked), std::vector<std::size_t>{1});
    EXPECT_EQ(selection, (SelectionSet{"uid0", "uid2", "uid3"}));
    // Merging the same picks again changes nothing, so no position is returned.
    EXPECT_TRUE(merge_table_selection(selection, picked).empty());
}

TEST(ChatSelection, FlagsAndSelectedConversationsFollowTheSetInArchiveOrder) {
    auto archive = archive_of(4);
    archive[0].selected = true;  // stale flag
    // gone matches no record_uid in the archive, so it sets no flag and selection_in_archive drops
    // it.
    const SelectionSet selection{"uid3", "uid1", "gone"};
    synchronize_selected_flags(archive, selection);
    EXPECT_FALSE(archive[0].selected);
    EXPECT_TRUE(archive[1].selected);
    EXPECT_FALSE(archive[2].selected);
    EXPECT_TRUE(archive[3].selected);

    EXPECT_EQ(selection_in_archive(selection, archive), (SelectionSet{"uid1", "uid3"}));
    const auto selected = selected_conversations(archive, selection);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0]->record_uid, "uid1");
    EXPECT_EQ(selected[1]->record_uid, "uid3");
    EXPECT_EQ(first_selected(archive, selection), &archive[1]);

    EXPECT_TRUE(selected_conversations(archive, {}).empty());
    // With true as the third argument, a selection that matches nothing yields the whole archive
    // instead of an empty list.
    EXPECT_EQ(selected_conversations(archive, {}, true).size(), 4u);
    EXPECT_EQ(selected_conversations(archive, {"gone"}, true).size(), 4u);
    EXPECT_EQ(first_selected(archive, {}), nullptr);
}

TEST(ChatSelection, SummaryAndItsTransferLine) {
    const auto archive = archive_of(4);
    const SelectionSummary summary = summarize_selection(archive, {"uid1", "uid3"});
    EXPECT_EQ(summary, (SelectionSummary{2, 6}));
    EXPECT_EQ(transfer_summary_text(summary),
              "2 sohbet seçildi · 6 mesaj. Bir veya daha fazla hedef seçerek güvenli handoff "
              "paketi oluşturun.");
    EXPECT_EQ(transfer_summary_text({}), "Sohbetler sayfasından bir veya daha fazla sohbet seçin.");
}

}  // namespace
}  // namespace qv::ui
