/*
 * Checks how the program chooses between the rich widget kit and the plain one, how the plain kit
 * maps colours and menu widths, and that widgets from both kits behave alike. read_kit_facts
 * gathers KitFacts from the environment, choose_widget_kit turns them into a KitChoice, and
 * kit_choice_line reports it. KitTest builds a main window through one kit before each test, so
 * every widget test runs once per kit and reads painted pixels or widget state after the window is
 * exposed.
 */
#include "ui/widget_kit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "support/scoped_env.h"
#include "ui/kit_choice.h"
#include "ui/navigation.h"
#include "ui/plain_kit.h"
#include "ui/status_progress_bar.h"
#include "ui/style_sheet.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

using ui::KitKind;

QColor hex(const char* text) { return QColor(QString::fromLatin1(text)); }

// ---- Choosing the kit -----------------------------------------------------

ui::KitFacts rich_facts() { return {false, true, ui::style_sheet()}; }

// The rich baseline loads, and each case spoils exactly one fact of it, so the printed reason
// shows which single fact pushes the choice to plain.
TEST(KitChoice, RichWhenEverythingLoadsElsePlainWithItsReason) {
    EXPECT_EQ(ui::choose_widget_kit(rich_facts()).kind, KitKind::rich);

    struct Case {
        const char* name;
        ui::KitFacts facts;
        const char* line;
    };
    ui::KitFacts requested = rich_facts();
    requested.plain_requested = true;
    ui::KitFacts no_svg = rich_facts();
    no_svg.svg_available = false;
    ui::KitFacts broken = rich_facts();
    // An unclosed rule: Qt drops such a sheet whole.
    broken.style_sheet += QStringLiteral("QPushButton { color: #F5F7FF; ");
    const Case cases[] = {
        {"asked for", requested, "widgets: plain (QUENVARRO_PLAIN_WIDGETS=1)"},
        {"no SVG", no_svg, "widgets: plain (the SVG image format is missing)"},
        {"broken sheet", broken, "widgets: plain (the style sheet does not parse)"},
    };
    for (const Case& c : cases) {
        const ui::KitChoice choice = ui::choose_widget_kit(c.facts);
        EXPECT_EQ(choice.kind, KitKind::plain) << c.name;
        EXPECT_EQ(ui::kit_choice_line(choice), c.line) << c.name;
    }
    // The rich line names the three things the rich kit depends on: the Fusion style, the style
    // sheet and the SVG image format.
    EXPECT_EQ(ui::kit_choice_line(ui::choose_widget_kit(rich_facts())),
              "widgets: rich (Fusion, style sheet, SVG marks)");
}

// The trial listens for Qt's parse warning while it tries a sheet. The real sheet passes, a sheet
// with an unclosed QLabel rule fails, and an empty sheet gives nothing to object to.
TEST(KitChoice, SheetTrialCatchesOnlyTheParseWarning) {
    EXPECT_TRUE(ui::style_sheet_parses(ui::style_sheet()));
    EXPECT_FALSE(ui::style_sheet_parses(QStringLiteral("QWidget { color: red; } QLabel {")));
    EXPECT_TRUE(ui::style_sheet_parses(QString()));
    // The handler is gone afterwards: a later warning reaches the usual one
    // (and a second trial starts clean).
    EXPECT_TRUE(ui::style_sheet_parses(QStringLiteral("QLabel { color: red; }")));
}

// read_kit_facts reads the variable named by PLAIN_WIDGETS_ENV on each call, and each ScopedEnv
// sets that variable only for the block it lives in.
TEST(KitChoice, FactsFromTheEnvironment) {
    {
        const ScopedEnv plain(ui::PLAIN_WIDGETS_ENV, "1");
        EXPECT_TRUE(ui::read_kit_facts().plain_requested);
    }
    // Neither "0" nor an empty value asks for plain. With the SVG plugin present and the real
    // sheet parsing, the choice is therefore rich.
    for (const char* value : {"0", ""}) {
        const ScopedEnv other(ui::PLAIN_WIDGETS_ENV, std::string(value));
        const ui::KitFacts facts = ui::read_kit_facts();
        EXPECT_FALSE(facts.plain_requested) << value;
        // Qt's svg plugin is installed here; the real sheet parses.
        EXPECT_TRUE(facts.svg_available);
        EXPECT_EQ(ui::choose_widget_kit(facts).kind, KitKind::rich);
    }
}

// ---- The plain kit's mapping ----------------------------------------------

TEST(PlainKit, ColoursResolveByTheFallbackRules) {
    // parent stands for the colour of the nearest painted ancestor and fallback for the window
    // default. resolve_color picks between these and the colour a token names.
    const QColor parent = hex("#151D33");
    const QColor fallback = hex("#0B1020");
    struct Case {
        const char* name;
        ui::Color color;
        QColor expected;
    };
    // An empty colour or an empty pair gives the fallback, and the transparent marker gives the
    // parent's colour. A pair resolves by its first member, here warning rather than success.
    const Case cases[] = {
        {"empty", ui::Color(), fallback},
        {"token", ui::Color("accent"), hex("#7C5CFC")},
        {"literal colour name", ui::Color("info_blue"), hex("#5BC0EB")},
        {"transparent", ui::Color(ui::TRANSPARENT_COLOR), parent},
        {"pair takes its first", ui::Color::pair("warning", "success"), hex("#F4B740")},
        {"empty pair", ui::Color::pair("", ""), fallback},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::resolve_color(c.color, parent, fallback), c.expected) << c.name;
    // A name that is neither a token nor a known colour throws std::out_of_range instead of
    // falling back.
    EXPECT_THROW((void)ui::resolve_color(ui::Color("nope"), parent, fallback), std::out_of_range);
    // Nothing above paints a background: the window's default.
    QWidget orphan;
    // orphan has no ancestor at all, so parent_background finds none that paints and returns the
    // same colour used as fallback above.
    EXPECT_EQ(ui::parent_background(&orphan), fallback);
}

// These pairs pin the conversion. 90 pixels is raised to the least width of 12 characters and 300
// gives 30. 129 and 139 give 12 and 13, so a partial ten pixels adds no character.
TEST(PlainKit, OptionMenuWidthIsCountedInCharacters) {
    EXPECT_EQ(ui::option_menu_characters(90), 12);
    EXPECT_EQ(ui::option_menu_characters(300), 30);
    EXPECT_EQ(ui::option_menu_characters(129), 12);
    EXPECT_EQ(ui::option_menu_characters(139), 13);
    // The plain kit puts the character count on the QComboBox itself, keeps the menu non-editable,
    // and sizes it by that count plus its icon. The rich kit sets the pixels as the minimum width
    // instead.
    const auto kit = ui::make_widget_kit(KitKind::plain);
    QWidget parent;
    QComboBox* narrow = kit->option_menu(&parent, {QStringLiteral("a")}, 90);
    QComboBox* wide = kit->option_menu(&parent, {QStringLiteral("a")}, 300);
    EXPECT_EQ(narrow->minimumContentsLength(), 12);
    EXPECT_EQ(wide->minimumContentsLength(), 30);
    EXPECT_FALSE(wide->isEditable());
    EXPECT_EQ(wide->sizeAdjustPolicy(), QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The rich menu keeps its pixels.
    QComboBox* rich = ui::make_widget_kit(KitKind::rich)->option_menu(&parent, {}, 300);
    EXPECT_EQ(rich->minimumWidth(), 300);
}

// ---- Both kits ------------------------------------------------------------

// A main window made the way the program makes it, with a frame to put
// widgets on.
class KitTest : public ::testing::TestWithParam<KitKind> {
  protected:
    // apply runs first, so the window has the kit's look before any child exists. surface is a
    // filled frame with 20-pixel margins and 12-pixel spacing, and every test adds its widgets to
    // it.
    void SetUp() override {
        kit_->apply(&window);
        window.resize(640, 360);
        surface = kit().frame(&window, {.fill = "surface"});
        layout = new QVBoxLayout(surface);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(12);
        window.setCentralWidget(surface);
    }
    // Tests that read painted pixels call this first, since nothing is drawn until the window is
    // exposed.
    void show() {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    const ui::WidgetKit& kit() const { return *kit_; }

    // Built from the test parameter in the member initialiser, before SetUp runs, so SetUp can
    // already use it.
    std::shared_ptr<const ui::WidgetKit> kit_ = ui::make_widget_kit(GetParam());
    QMainWindow window;
    QFrame* surface = nullptr;
    QVBoxLayout* layout = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kits, KitTest, ::testing::Values(KitKind::rich, KitKind::plain),
                         kit_test_name);

// Focus goes in and out of the empty field twice. Afterwards its text must still be empty, its
// placeholder unchanged, and the filled field's text untouched.
TEST_P(KitTest, PlaceholderNeverBecomesTheFieldsValue) {
    QLineEdit* output_root = kit().entry(
        surface,
        {.placeholder = QStringLiteral("Varsayılan: Belgeler/Quenvarro Studio/Transfers")});
    QLineEdit* other = kit().entry(surface, {.text = QStringLiteral("C:/Projeler")});
    layout->addWidget(output_root);
    layout->addWidget(other);
    show();
    for (int round = 0; round < 2; ++round) {
        output_root->setFocus();
        QTRY_VERIFY(output_root->hasFocus());
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
    }
    EXPECT_EQ(output_root->text(), QString());
    EXPECT_EQ(output_root->placeholderText(),
              QStringLiteral("Varsayılan: Belgeler/Quenvarro Studio/Transfers"));
    EXPECT_EQ(other->text(), QStringLiteral("C:/Projeler"));
    EXPECT_EQ(output_root->height(), 40);
}

// The card is painted accent. The label first gets its own warning fill and is then made
// transparent, after which the same pixel must show the card's accent.
TEST_P(KitTest, TransparentShowsTheParentsBackground) {
    QFrame* card = kit().frame(surface, {.fill = "accent"});
    card->setFixedSize(200, 80);
    auto* inner = new QVBoxLayout(card);
    QLabel* label = kit().label(card, QStringLiteral("·"), "body");
    kit().configure(label, {.fill = "warning"});
    inner->addWidget(label);
    layout->addWidget(card);
    show();
    EXPECT_EQ(shown_color(label, QPoint(2, 2)), hex("#F4B740"));
    kit().configure(label, {.fill = ui::TRANSPARENT_COLOR});
    EXPECT_EQ(shown_color(label, QPoint(2, 2)), hex("#7C5CFC"));
    // A label made without a fill shows its parent too.
    EXPECT_EQ(shown_color(kit().label(card, QString(), "body"), QPoint(1, 1)), hex("#7C5CFC"));
}

// configure on an existing button must repaint it: the nav entry goes from idle to active and
// back, and the primary button takes the success fill.
TEST_P(KitTest, ButtonTakesNewColoursAfterCreation) {
    QFrame* sidebar = kit().frame(surface, {.fill = "sidebar"});
    auto* inner = new QVBoxLayout(sidebar);
    QPushButton* entry = kit().button(sidebar, QStringLiteral("⌂    Genel Bakış"),
                                      ui::ButtonTone::nav, 12, "body_strong");
    entry->setFixedSize(216, 46);
    QPushButton* primary =
        kit().button(sidebar, QStringLiteral("Sohbet Bul"), ui::ButtonTone::primary, 12);
    primary->setFixedSize(130, 40);
    inner->addWidget(entry);
    inner->addWidget(primary);
    layout->addWidget(sidebar);
    show();
    // The same point is read before and after each configure, so only the fill at that spot is
    // compared.
    const QPoint inside(entry->width() - 24, entry->height() / 2);
    EXPECT_EQ(shown_color(entry, inside), hex("#10172A"));
    EXPECT_EQ(shown_color(primary, QPoint(primary->width() - 8, primary->height() / 2)),
              hex("#7C5CFC"));
    EXPECT_EQ(entry->cursor().shape(), Qt::PointingHandCursor);

    kit().configure(entry, ui::NAV_ACTIVE_LOOK);
    EXPECT_EQ(shown_color(entry, inside), hex("#1B2540"));
    kit().configure(entry, ui::NAV_IDLE_LOOK);
    EXPECT_EQ(shown_color(entry, inside), hex("#10172A"));
    kit().configure(primary, {.fill = "success"});
    EXPECT_EQ(shown_color(primary, QPoint(primary->width() - 8, primary->height() / 2)),
              hex("#25C486"));
}

// At x = 0 the default card shows its outline colour while its middle shows the card fill. The
// card made with false as its last argument shows #1B2540 at that same edge point.
TEST_P(KitTest, CardsCarryTheirOutline) {
    QFrame* card = kit().card(surface, 18);
    card->setFixedSize(200, 80);
    QFrame* bare = kit().card(surface, 18, "surface_2", false);
    bare->setFixedSize(200, 80);
    layout->addWidget(card);
    layout->addWidget(bare);
    show();
    EXPECT_EQ(shown_color(card, QPoint(0, 40)), hex("#293653"));
    EXPECT_EQ(shown_color(card, QPoint(100, 40)), hex("#151D33"));
    EXPECT_EQ(shown_color(bare, QPoint(0, 40)), hex("#1B2540"));
}

// Each widget is driven through its input. A click near the box's left edge checks it, and Down
// moves the menu to its second item. The bar takes a fraction: 0.424 shows as 42, and 1.7 is held
// at the maximum of 100.
TEST_P(KitTest, FieldsMenusBoxesAndProgressWork) {
    QCheckBox* box = kit().check_box(surface, QStringLiteral("Yalnızca yüklüler"));
    QComboBox* menu = kit().option_menu(
        surface, {QStringLiteral("Codex  ·  Yüklü"), QStringLiteral("Zed  ·  Yüklü")}, 160);
    QPlainTextEdit* text = kit().text_box(surface, {.read_only = true});
    ui::StatusProgressBar* bar = kit().progress_bar(surface);
    for (QWidget* w : std::initializer_list<QWidget*>{box, menu, text, bar}) layout->addWidget(w);
    show();

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    QTest::keyClick(menu, Qt::Key_Down);
    EXPECT_EQ(menu->currentText(), QStringLiteral("Zed  ·  Yüklü"));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    bar->set(0.424);
    EXPECT_EQ(bar->value(), 42);
    bar->set(1.7);
    EXPECT_EQ(bar->value(), 100);
}

TEST_P(KitTest, ScrollableFrameScrolls) {
    // The plain kit keeps scrolling: without it a page taller than the
    // window would be cut off.
    const ui::ScrollFrame scroll = kit().scrollable_frame(surface);
    auto* content = new QVBoxLayout(scroll.content);
    QFrame* tall = kit().frame(scroll.content, {.fill = "accent"});
    tall->setMinimumSize(100, 2000);
    content->addWidget(tall);
    layout->addWidget(scroll.area);
    show();
    // The scroll range appears only once the 2000-pixel frame is laid out in the shown window, so
    // the check retries until the maximum is positive.
    QTRY_VERIFY(scroll.area->verticalScrollBar()->maximum() > 0);
    scroll.area->verticalScrollBar()->setValue(scroll.area->verticalScrollBar()->maximum());
    // Scrolled to the end, the frame's top lies over 1000 pixels above the viewport, so the
    // content moved rather than being clipped.
    EXPECT_LT(tall->mapTo(scroll.area->viewport(), QPoint(0, 0)).y(), -1000);
}

// The application-wide sheet stays empty in both kits, and no widget carries a sheet of its own.
// The rich kit's sheet sits on the window alone, while the plain kit makes its buttons flat.
TEST_P(KitTest, OnlyTheRichKitUsesAStyleSheet) {
    kit().button(surface, QStringLiteral("x"), ui::ButtonTone::secondary, 12);
    show();
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(window.styleSheet().isEmpty(), GetParam() == KitKind::plain);
    for (QWidget* w : window.findChildren<QWidget*>()) EXPECT_TRUE(w->styleSheet().isEmpty());
    if (GetParam() == KitKind::plain) {
        for (QPushButton* b : window.findChildren<QPushButton*>()) EXPECT_TRUE(b->isFlat());
    }
}

}  // namespace
}  // namespace qv::test
