/*
 * Tests the dashboard page of the main window: its counter cards, the recent-transfers table with
 * its empty-state placeholder, the two shortcut buttons, and how the page scrolls and shares space
 * as the window is resized. Each test builds a window through the WindowTest fixture's
 * make_window, sometimes after writing a transfer log under the fixture's home. The window loads
 * that log into state.transfer_records, and the dashboard takes its counter and table rows from
 * there. Later changes to state stay off screen until set_counter and refresh_recent_transfers are
 * called.
 */
#include "ui/dashboard_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <string>

#include "core/models/transfer_record.h"
#include "transfer/transfer_log.h"
#include "ui/tree.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

// Builds the n-th transfer record with every varying field derived from n, so any row can be
// traced back to its record: id "t<n>", a target tool text ending in n, and a conversation count
// of n. The day in created_at is padded to two digits, so n=7 gives "07" and n=12 gives "12".
TransferRecord record(int n) {
    TransferRecord r;
    r.id = "t" + std::to_string(n);
    r.created_at =
        "2025-01-" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "T10:00:00.000000+00:00";
    r.source_tool = "Claude Code";
    r.target_tool = "Hedef " + std::to_string(n);
    r.conversation_count = n;
    r.status = "Hazır";
    return r;
}

TEST_P(WindowTest, RecentTransfersListTwentyFiveWhileTheCounterCountsAll) {
    const auto log = home / ".quenvarro-studio" / "transfers.jsonl";
    // Records are appended in order 1 to 30, so record 30 is the log's last line.
    for (int n = 1; n <= 30; ++n) qv::detail::append_log(log, record(n));
    auto window = make_window(true);
    ui::DashboardPage* dashboard = window->dashboard_page();
    ASSERT_NE(dashboard, nullptr);
    // The window's state keeps all 30 records even though the table shows fewer.
    ASSERT_EQ(window->state.transfer_records.size(), 30u);

    // The counter reflects the full count, not the table's 25-row cap.
    EXPECT_EQ(dashboard->kpi_value("transfers")->text(), QStringLiteral("30"));
    ui::Tree* tree = dashboard->recent_tree();
    ASSERT_EQ(tree->row_count(), 25);
    // Newest first: the last line of the log heads the table.
    EXPECT_EQ(tree->shown_row(0).values,
              (QStringList{QStringLiteral("2025-01-30T10:00:00.000000+00:00"),
                           QStringLiteral("Claude Code"), QStringLiteral("Hedef 30"),
                           QStringLiteral("30"), QStringLiteral("Hazır")}));
    // Newest first with a cap of 25, rows 0 to 24 hold records 30 down to 6, so records 1 to 5 are
    // not listed.
    EXPECT_EQ(tree->shown_row(24).values[2], QStringLiteral("Hedef 6"));
    // The second row carries the odd-row tag because rows are counted from zero.
    EXPECT_EQ(tree->shown_row(1).tags, QStringList{QStringLiteral("row_odd")});
    // With rows present, the placeholder is hidden.
    EXPECT_FALSE(dashboard->recent_placeholder()->isVisibleTo(window.get()));

    // A transfer puts its records in front; the table follows on refresh.
    window->state.transfer_records.insert(window->state.transfer_records.begin(), record(31));
    // Inserting into state alone changes nothing on screen; only these two explicit calls update
    // the counter and the table.
    dashboard->set_counter("transfers", window->state.transfer_records.size());
    dashboard->refresh_recent_transfers();
    EXPECT_EQ(dashboard->kpi_value("transfers")->text(), QStringLiteral("31"));
    // The cap still holds, so the new record pushes the oldest listed one, record 6, out of the
    // table.
    EXPECT_EQ(tree->row_count(), 25);
    EXPECT_EQ(tree->shown_row(0).values[2], QStringLiteral("Hedef 31"));
}

TEST_P(WindowTest, DashboardStartsWithItsCountersAndTheEmptyHistoryText) {
    auto window = make_window(true);
    ui::DashboardPage* dashboard = window->dashboard_page();
    ASSERT_NE(dashboard, nullptr);
    QStringList shown;
    // The order of COUNTERS fixes the order of the collected texts, and only the first counter
    // starts non-zero in a fresh window.
    for (const ui::CounterCard& counter : ui::COUNTERS)
        shown << dashboard->kpi_value(counter.key)->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("118"), QStringLiteral("0"), QStringLiteral("0"),
                                  QStringLiteral("0")}));
    // An unknown key gives null from kpi_value, but set_counter throws std::out_of_range for the
    // same key.
    EXPECT_EQ(dashboard->kpi_value("nowhere"), nullptr);
    EXPECT_THROW(dashboard->set_counter("nowhere", 1), std::out_of_range);

    EXPECT_EQ(dashboard->recent_tree()->row_count(), 0);
    EXPECT_EQ(dashboard->recent_tree()->heading(3), QStringLiteral("SOHBET"));
    // With no transfers, the table is empty and the placeholder is shown in its place.
    EXPECT_TRUE(dashboard->recent_placeholder()->isVisibleTo(window.get()));
    EXPECT_EQ(dashboard->recent_placeholder()->text(),
              QStringLiteral("Henüz aktarım yapılmadı\n\nBir sohbet seçip “Aktarım” sayfasından "
                             "hedef araca gönderin."));
}

TEST_P(WindowTest, ShortcutsOpenTheChatsAndTransferPages) {
    auto window = make_window(true);
    ui::DashboardPage* dashboard = window->dashboard_page();
    // Each shortcut switches the window's current page; show_page returns to the dashboard so the
    // second button is clicked from there.
    dashboard->find_chats_button()->click();
    EXPECT_EQ(window->current_page(), QStringLiteral("chats"));
    window->show_page(QStringLiteral("dashboard"));
    dashboard->prepare_transfer_button()->click();
    EXPECT_EQ(window->current_page(), QStringLiteral("transfer"));
    // The header title follows the page switch.
    EXPECT_EQ(window->page_title()->text(), QStringLiteral("Aktarım"));
}

TEST_P(WindowTest, DashboardScrollsOnlyWhenTheWindowIsTooSmall) {
    auto window = make_window(true);
    QScrollArea* scroll = window->dashboard_page()->scroll_area();
    // At 1120x720 the dashboard's content is taller than its viewport.
    window->resize(1120, 720);
    window->show();
    // Waits until the window is visible and the viewport has a height, then drains pending events
    // so the scroll range is settled.
    ASSERT_TRUE(wait_for([&] { return window->isVisible() && scroll->viewport()->height() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // All of it is reachable: the last card's bottom lies within the range.
    EXPECT_EQ(scroll->widget()->height(),
              scroll->viewport()->height() + scroll->verticalScrollBar()->maximum());

    window->resize(1600, 1200);
    // The scroll range is polled because the resize is processed through the event loop.
    ASSERT_TRUE(wait_for([&] { return scroll->verticalScrollBar()->maximum() == 0; }));
    // With room to spare, the recent transfers take it.
    EXPECT_EQ(scroll->widget()->height(), scroll->viewport()->height());
    // The spare height goes to the recent-transfers tree, which grows past its size hint.
    EXPECT_GT(window->dashboard_page()->recent_tree()->height(),
              window->dashboard_page()->recent_tree()->sizeHint().height());
}

TEST_P(WindowTest, CounterCardsShareTheWidthEqually) {
    // Wide enough for every card's minimum: a card whose content needs more
    // than an equal share widens its column rather than being cut.
    auto window = make_window(true);
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(wait_for([&] { return window->isVisible(); }));
    QCoreApplication::processEvents();
    ui::DashboardPage* dashboard = window->dashboard_page();
    const auto card_width = [&](const char* key) {
        QWidget* card = dashboard->counter_card(key);
        // A missing card maps to -1, so the comparisons below fail instead of dereferencing null.
        return card == nullptr ? -1 : card->width();
    };
    const int first = card_width("catalog");
    // A width above 150 shows the cards are not squeezed to a sliver.
    EXPECT_GT(first, 150);
    // Every other card must be within one pixel of the first, which allows for rounding when the
    // width does not divide evenly.
    for (const char* key : {"installed", "chats", "transfers"})
        EXPECT_NEAR(card_width(key), first, 1) << key;
}

}  // namespace
}  // namespace qv::test
