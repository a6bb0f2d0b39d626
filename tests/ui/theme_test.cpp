/*
 * Checks the theme and table helpers in the `qv::ui` namespace: named font steps and colour
 * tokens, the generated style sheet, and `make_tree` tables. The table checks cover their
 * headings, column widths, selection modes, row stripes and selection by key. The placeholder
 * label that covers an empty table is checked once for each widget kit. The SVG style images are
 * checked for the token colours they are drawn in. Each table is parented to a stack `QWidget`, so
 * it is destroyed with that widget at the end of each test.
 */
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QWidget>
#include <stdexcept>

#include "ui/placeholder.h"
#include "ui/style_sheet.h"
#include "ui/tree.h"
#include "ui/widget_kit.h"

namespace qv::ui {
namespace {

// Each step gives a family, a point size and sometimes a weight. An unknown step throws
// `std::out_of_range`, whose message quotes the step name.
TEST(Theme, FontStepsAndTheirError) {
    const QFont body = font("body");
    EXPECT_EQ(body.family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(body.pointSize(), 11);
    EXPECT_EQ(font("display").pointSize(), 26);
    EXPECT_EQ(font("display").weight(), QFont::DemiBold);
    try {
        (void)font("huge");
        FAIL() << "no error for an unknown step";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "unknown type step: 'huge'");
    }
}

// Every `{token}` placeholder in the sheet must be replaced by its hex value. The property
// selectors `fill`, `tone` and `outline` each get one rule per token.
TEST(Theme, StyleSheetHasEveryTokenFilledIn) {
    const QString sheet = style_sheet();
    EXPECT_FALSE(sheet.contains(QStringLiteral("{surface")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("{accent")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("QProgressBar::chunk { background: #7C5CFC; }")));
    EXPECT_TRUE(sheet.contains(
        QStringLiteral("QWidget[fill=\"surface_2\"] { background-color: #1B2540; }")));
    EXPECT_TRUE(sheet.contains(QStringLiteral("QWidget[tone=\"info_blue\"] { color: #5BC0EB; }")));
    EXPECT_TRUE(sheet.contains(
        QStringLiteral("QWidget[outline=\"border\"] { border: 1px solid #293653; }")));
    // `color` returns the raw hex text of a token; an unknown token throws rather than falling
    // back to a default.
    EXPECT_EQ(color("row_alt"), "#18213A");
    EXPECT_THROW((void)color("nope"), std::out_of_range);
}

QStringList texts(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << QString::fromUtf8(item);
    return out;
}

// Builds a five-column table with Turkish headings, each given as key, heading text and requested
// width. The last argument, 18, sets the height of the size hint in rows, as the check of `taller`
// below shows.
Tree* tools_like_tree(QWidget* parent) {
    return make_tree(parent,
                     {{"status", "Durum", 175},
                      {"method", "Tespit Yöntemi", 255},
                      {"adapter", "Geçmiş Adaptörü", 145},
                      {"updated", "Güncelleme", 180},
                      {"title", "Başlık", 300}},
                     18);
}

TEST(Tree, HeadingsAreUpperCasedWithoutTheUsersLocale) {
    // A Turkish locale would map "i" to "İ"; the headings must not follow it.
    const QLocale previous;
    // The locale is switched only around construction, because the headings are upper-cased when
    // the table is built.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QWidget parent;
    Tree* tree = tools_like_tree(&parent);
    // The previous default is restored before any assertion can fail, so a failure cannot leave
    // the Turkish locale in place for later tests.
    QLocale::setDefault(previous);
    EXPECT_EQ(tree->heading(0), QStringLiteral("DURUM"));
    // The dotted "İ" of the Turkish locale would appear here; the expected plain "I" shows the
    // upper-casing is locale-independent.
    EXPECT_EQ(tree->heading(1), QStringLiteral("TESPIT YÖNTEMI"));
    EXPECT_EQ(tree->heading(2), QStringLiteral("GEÇMIŞ ADAPTÖRÜ"));
    EXPECT_EQ(tree->heading(3), QStringLiteral("GÜNCELLEME"));
    EXPECT_EQ(tree->heading(4), QStringLiteral("BAŞLIK"));
}

TEST(Tree, ColumnsKeepTheirMinimumAndSelectionMode) {
    QWidget parent;
    Tree* single = make_tree(&parent, {{"a", "A", 20}, {"b", "B", 200}}, 7);
    // A requested width of 20 comes out as 60, so narrow columns are widened to a minimum. Single
    // selection is the default when no mode is given.
    EXPECT_EQ(single->columnWidth(0), 60);
    EXPECT_EQ(single->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(single->rootIsDecorated());
    Tree* extended = make_tree(&parent, {{"a", "A", 100}}, 7, Tree::Selection::extended);
    EXPECT_EQ(extended->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The selection mode does not change the height. With 18 rows versus 7 rows the size hint
    // grows by 18 − 7 = 11 row heights.
    EXPECT_EQ(single->sizeHint().height() - extended->sizeHint().height(), 0);
    Tree* taller = make_tree(&parent, {{"a", "A", 100}}, 18);
    EXPECT_EQ(taller->sizeHint().height() - extended->sizeHint().height(), 11 * TABLE_ROW_HEIGHT);
}

// Declared here so the placeholder test below can call it for each kit before its definition.
void placeholder_covers_the_empty_table(const WidgetKit& kit);

// Each row uses its key as both the key and the single cell value, with no tags.
std::vector<TreeRow> rows_of(std::initializer_list<const char*> keys) {
    std::vector<TreeRow> rows;
    for (const char* key : keys)
        rows.push_back({QString::fromUtf8(key), {QString::fromUtf8(key)}, {}});
    return rows;
}

// Joins each row's tags with commas, so a row with no tags gives an empty entry.
QStringList tags_of(const Tree& tree) {
    QStringList tags;
    for (int i = 0; i < tree.row_count(); ++i)
        tags << tree.rows().row(i).tags.join(QLatin1Char(','));
    return tags;
}

// Stripes are assigned by position in the current row list, not kept from an earlier striping.
TEST(Tree, StripesFollowTheDisplayOrderAfterFiltering) {
    QWidget parent;
    Tree* tree = tools_like_tree(&parent);
    tree->rows().set_rows(rows_of({"a", "b", "c", "d", "e"}));
    stripe_rows(tree);
    EXPECT_EQ(tags_of(*tree), (texts({"row_even", "row_odd", "row_even", "row_odd", "row_even"})));

    // A filter keeps b, d and e: their old tags are odd, odd, even.
    std::vector<TreeRow> kept;
    // Rows b, d and e are copied with their old tags still attached; the second `stripe_rows` must
    // overwrite them.
    for (int i : {1, 3, 4}) kept.push_back(tree->rows().row(i));
    tree->rows().set_rows(std::move(kept));
    stripe_rows(tree);
    EXPECT_EQ(tags_of(*tree), (texts({"row_even", "row_odd", "row_even"})));
    // Reads the model's background role, so the tags are turned into the even and odd colours that
    // are painted.
    const auto background = [&](int row) {
        return tree->rows().data(tree->rows().index(row, 0), Qt::BackgroundRole).value<QColor>();
    };
    EXPECT_EQ(background(0), QColor(QStringLiteral("#151D33")));
    EXPECT_EQ(background(1), QColor(QStringLiteral("#18213A")));
    EXPECT_EQ(background(2), QColor(QStringLiteral("#151D33")));
}

TEST(Tree, SelectionByKeys) {
    QWidget parent;
    Tree* tree = make_tree(&parent, {{"t", "Başlık", 300}}, 5, Tree::Selection::extended);
    tree->rows().set_rows(rows_of({"u1", "u2", "u3", "u4"}));
    tree->select_keys({QStringLiteral("u4"), QStringLiteral("u2"), QStringLiteral("gone")});
    EXPECT_EQ(tree->selected_keys(), (texts({"u2", "u4"})));
    EXPECT_EQ(tree->row_keys(), (texts({"u1", "u2", "u3", "u4"})));
}

// `SCOPED_TRACE` labels any failure with the kit that produced it.
TEST(Placeholder, CoversTheTableOnlyWhileItIsEmpty) {
    for (const KitKind kind : {KitKind::rich, KitKind::plain}) {
        SCOPED_TRACE(kind == KitKind::rich ? "rich" : "plain");
        placeholder_covers_the_empty_table(*make_widget_kit(kind));
    }
}

void placeholder_covers_the_empty_table(const WidgetKit& kit) {
    QWidget parent;
    auto* layout = new QGridLayout(&parent);
    Tree* tree = tools_like_tree(&parent);
    // The tree and the placeholder share one grid place, so the label lies exactly over the table.
    const GridPlace place{.row = 1, .pad = {18, 0, 18, 18}};
    grid(layout, tree, place);
    QLabel* placeholder = make_placeholder(kit, layout, QStringLiteral("Eşleşen araç yok"), place);
    // The parent must be shown; otherwise `isVisible` stays false whatever the placeholder logic
    // decides.
    parent.show();
    update_placeholder(placeholder, tree);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->geometry(), tree->geometry());

    tree->rows().set_rows(rows_of({"x"}));
    // The text is replaced even while the label is hidden because the table has rows.
    update_placeholder(placeholder, tree, QStringLiteral("Araçlar taranıyor…"));
    EXPECT_FALSE(placeholder->isVisible());
    EXPECT_EQ(placeholder->text(), QStringLiteral("Araçlar taranıyor…"));

    // Emptying the table makes the placeholder visible again, keeping the last text it was given.
    tree->rows().clear();
    update_placeholder(placeholder, tree);
    EXPECT_TRUE(placeholder->isVisible());
    // A null placeholder is accepted; the call must simply return.
    update_placeholder(nullptr, tree, QStringLiteral("nothing happens"));
}

}  // namespace
}  // namespace qv::ui

namespace qv::ui {
namespace {

// Reads a Qt resource as UTF-8 text. If it cannot be opened, the failure is recorded with the path
// and an empty string is returned.
QString resource_text(const char* path) {
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

TEST(Theme, StyleImagesAreDrawnInTheirTokenColours) {
    // Runs before any `:/qv/` resource is read, and the checks below look at what it provides.
    load_style_images();
    const auto hex = [](std::string_view token) {
        // Keeps the first seven characters of the token, "#" and six hex digits, which is the form
        // searched for in the SVG text.
        return QString::fromLatin1(color(token).data(), 7);
    };
    for (const char* arrow : {":/qv/arrow-up.svg", ":/qv/arrow-down.svg", ":/qv/arrow-left.svg",
                              ":/qv/arrow-right.svg"}) {
        EXPECT_TRUE(resource_text(arrow).contains(hex("muted"))) << arrow;
        // Besides the colour text, each arrow must also load as a non-null image.
        EXPECT_FALSE(QImage(QString::fromLatin1(arrow)).isNull()) << arrow;
    }
    EXPECT_TRUE(resource_text(":/qv/menu-arrow.svg").contains(hex("text")));
    EXPECT_TRUE(resource_text(":/qv/check.svg").contains(hex("on_accent")));
}

}  // namespace
}  // namespace qv::ui
