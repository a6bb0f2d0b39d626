#include <gtest/gtest.h>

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

Tree* keyed_tree(QWidget* parent, std::initializer_list<const char*> keys) {
    Tree* tree = make_tree(parent, {{"k", "Anahtar", 100}}, 5, Tree::Selection::extended);
    std::vector<TreeRow> rows;
    for (const char* key : keys)
        rows.push_back({QString::fromUtf8(key), {QString::fromUtf8(key)}, {}});
    tree->rows().set_rows(std::move(rows));
    return tree;
}

TEST(TreeFilter, HidesRowsWithoutRemovingThemAndKeepsTheSelectionOfShownRows) {
    QWidget parent;
    Tree* tree = keyed_tree(&parent, {"a1", "b1", "a2", "b2", "a3"});
    std::string wanted;
    tree->set_filter([&](int row) {
        return wanted.empty() ||
               tree->rows().row(row).key.startsWith(QString::fromStdString(wanted));
    });
    tree->select_keys(texts({"a2", "b1"}));

    wanted = "a";
    tree->refilter();
    EXPECT_EQ(tree->row_keys(), texts({"a1", "a2", "a3"}));
    EXPECT_EQ(tree->rows().rowCount(), 5);
    EXPECT_EQ(tree->model_row(1), 2);
    EXPECT_EQ(tree->shown_row(2).key, QStringLiteral("a3"));
    // The shown selected row stays selected; the hidden one is no longer
    // part of the view's selection.
    EXPECT_EQ(tree->selected_keys(), texts({"a2"}));
    tree->select_keys(texts({"a1", "a3"}));
    EXPECT_EQ(tree->selected_keys(), texts({"a1", "a3"}));

    wanted.clear();
    tree->refilter();
    EXPECT_EQ(tree->row_count(), 5);
    EXPECT_EQ(tree->selected_keys(), texts({"a1", "a3"}));

    // New rows pass through the same predicate.
    wanted = "b";
    tree->rows().set_rows({{QStringLiteral("b9"), {QStringLiteral("b9")}, {}},
                           {QStringLiteral("c9"), {QStringLiteral("c9")}, {}}});
    EXPECT_EQ(tree->row_keys(), texts({"b9"}));
    tree->set_filter(nullptr);
    EXPECT_EQ(tree->row_keys(), texts({"b9", "c9"}));
}

}  // namespace
}  // namespace qv::ui
