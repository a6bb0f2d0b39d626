/*
 * Checks two things about `Tree`. Selecting positions merges neighbouring rows into whole-row
 * ranges, and the keys and positions read back match. A filter predicate over model rows hides
 * rows without removing them from the model and keeps the selection of rows still shown. New rows
 * pass through the filter, and a null filter shows everything again.
 */
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/tree.h"

namespace qv::ui {
namespace {

QStringList texts(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << QString::fromUtf8(item);
    return out;
}

// Builds a one-column tree with extended selection, holding one row per key, with the key as its
// only cell value.
Tree* keyed_tree(QWidget* parent, std::initializer_list<const char*> keys) {
    Tree* tree = make_tree(parent, {{"k", "Anahtar", 100}}, 5, Tree::Selection::extended);
    std::vector<TreeRow> rows;
    for (const char* key : keys)
        rows.push_back({QString::fromUtf8(key), {QString::fromUtf8(key)}, {}});
    tree->rows().set_rows(std::move(rows));
    return tree;
}

TEST(TreeSelection, NeighbouringRowsBecomeOneRangeOfWholeRows) {
    QWidget parent;
    Tree* tree = make_tree(&parent, {{"k", "Anahtar", 100}, {"v", "Değer", 100}}, 5,
                           Tree::Selection::extended);
    std::vector<TreeRow> rows;
    // Each row has two cells, its number and an empty string, so a whole-row range spans two
    // columns.
    for (int i = 0; i < 10; ++i) rows.push_back({QString::number(i), {QString::number(i), {}}, {}});
    tree->rows().set_rows(std::move(rows));

    // Runs 0-2, 5, 7-9: three ranges, not seven (the view asks every range
    // about every cell it paints).
    tree->select_positions({0, 1, 2, 5, 7, 8, 9});
    const QItemSelection selection = tree->selectionModel()->selection();
    ASSERT_EQ(selection.size(), 3);
    // Width 2 shows that each range covers every column of its rows.
    for (const QItemSelectionRange& range : selection) EXPECT_EQ(range.width(), 2);
    EXPECT_EQ(tree->selected_positions(), (std::vector<int>{0, 1, 2, 5, 7, 8, 9}));
    EXPECT_EQ(tree->selected_keys(), texts({"0", "1", "2", "5", "7", "8", "9"}));

    // A new selection replaces the old one; an empty one clears it.
    tree->select_positions({4});
    EXPECT_EQ(tree->selected_positions(), std::vector<int>{4});
    tree->select_positions({});
    EXPECT_TRUE(tree->selected_positions().empty());
}

TEST(TreeFilter, HidesRowsWithoutRemovingThemAndKeepsTheSelectionOfShownRows) {
    QWidget parent;
    Tree* tree = keyed_tree(&parent, {"a1", "b1", "a2", "b2", "a3"});
    std::string wanted;
    // The predicate is given a model row, not a display row. It reads `wanted` by reference, so
    // changing `wanted` takes effect at the next `refilter`.
    tree->set_filter([&](int row) {
        return wanted.empty() ||
               tree->rows().row(row).key.startsWith(QString::fromStdString(wanted));
    });
    // The selection is made before filtering, while all five rows are shown.
    tree->select_keys(texts({"a2", "b1"}));

    wanted = "a";
    tree->refilter();
    EXPECT_EQ(tree->row_keys(), texts({"a1", "a2", "a3"}));
    EXPECT_EQ(tree->rows().rowCount(), 5);
    // Display row 1 is a2, which sits at model row 2 because b1 is hidden before it.
    EXPECT_EQ(tree->model_row(1), 2);
    EXPECT_EQ(tree->shown_row(2).key, QStringLiteral("a3"));
    // The shown selected row stays selected; the hidden one is no longer
    // part of the view's selection.
    EXPECT_EQ(tree->selected_keys(), texts({"a2"}));
    // Selecting while filtered works on shown rows and replaces the earlier selection.
    tree->select_keys(texts({"a1", "a3"}));
    EXPECT_EQ(tree->selected_keys(), texts({"a1", "a3"}));

    wanted.clear();
    tree->refilter();
    EXPECT_EQ(tree->row_count(), 5);
    // Clearing the filter brings b1 back unselected; only a1 and a3 remain selected.
    EXPECT_EQ(tree->selected_keys(), texts({"a1", "a3"}));

    // New rows pass through the same predicate.
    wanted = "b";
    // `set_rows` applies the current predicate itself, with no `refilter` call, so c9 is hidden at
    // once.
    tree->rows().set_rows({{QStringLiteral("b9"), {QStringLiteral("b9")}, {}},
                           {QStringLiteral("c9"), {QStringLiteral("c9")}, {}}});
    EXPECT_EQ(tree->row_keys(), texts({"b9"}));
    // A null filter shows every row again without a separate `refilter`.
    tree->set_filter(nullptr);
    EXPECT_EQ(tree->row_keys(), texts({"b9", "c9"}));
}

}  // namespace
}  // namespace qv::ui
