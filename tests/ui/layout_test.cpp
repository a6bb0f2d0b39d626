// The window at rest and at its smallest: nothing repaints while nothing
// happens, nothing is cut off or squeezed at 1120×720.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/models/conversation.h"
#include "discovery/catalog/catalog.h"
#include "ui/chats_page.h"
#include "ui/dashboard_page.h"
#include "ui/theme.h"
#include "ui/tools_page.h"
#include "ui/tree.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

// Counts the paint events of the widgets of one window.
class PaintCounter final : public QObject {
  public:
    explicit PaintCounter(QWidget* window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count() const { return count_; }
    void reset() {
        count_ = 0;
        painted_.clear();
    }
    std::string painted() const {
        std::ostringstream out;
        for (const auto& [name, n] : painted_) out << name << " ×" << n << "; ";
        return out.str();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            ++count_;
            const QString name = QString::fromLatin1(watched->metaObject()->className()) +
                                 QLatin1Char('/') + watched->objectName();
            ++painted_[name.toStdString()];
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    QWidget* window_;
    int count_ = 0;
    std::map<std::string, int> painted_;
};

std::vector<DetectedTool> catalog_tools(int installed) {
    std::vector<DetectedTool> tools;
    for (const ToolDefinition& definition : load_catalog()) {
        DetectedTool tool;
        tool.definition = definition;
        if (installed-- > 0) {
            tool.installed = true;
            tool.status = "Yüklü";
            tool.version = "1.4.2";
            tool.detection_method = "PATH: " + definition.id;
        }
        tools.push_back(std::move(tool));
    }
    return tools;
}

TEST_P(WindowTest, AWindowAtRestPaintsNothing) {
    auto window = make_window_with([](const ScanProgress&) { return catalog_tools(3); });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    PaintCounter counter(window.get());
    // Through one job and back to rest, as after start-up.
    window->scan_tools_async();
    ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
    ASSERT_GT(counter.count(), 0);
    // Waits until what was asked to repaint is painted: a loaded machine
    // may paint late, and a late paint is no paint at rest.
    const auto settle = [&] {
        counter.reset();
        return wait_for([&] {
            const int before = counter.count();
            QTest::qWait(300);
            return counter.count() == before;
        });
    };
    ASSERT_TRUE(settle()) << counter.painted();
    // Five idle seconds in all, on the two pages a user rests on first.
    for (const char* page : {"dashboard", "tools"}) {
        window->show_page(QString::fromLatin1(page));
        ASSERT_TRUE(settle()) << page << ": " << counter.painted();
        counter.reset();
        QTest::qWait(2500);
        EXPECT_EQ(counter.count(), 0) << page << ": " << counter.painted();
    }
}

std::string describe(const QWidget* w) {
    std::string out = w->metaObject()->className();
    if (!w->objectName().isEmpty()) out += "#" + w->objectName().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        out += " \"" + label->text().left(40).toStdString() + "\"";
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        out += " \"" + button->text().toStdString() + "\"";
    return out;
}

// Whether `w` is a part another widget manages (a scroll bar, a view's
// viewport, a splitter's handle): its container answers for it.
bool managed_part(const QWidget* w) {
    if (qobject_cast<const QScrollBar*>(w) != nullptr) return true;
    if (qobject_cast<const QSplitterHandle*>(w) != nullptr) return true;
    for (const QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(p) != nullptr ||
            qobject_cast<const QPlainTextEdit*>(p) != nullptr ||
            qobject_cast<const QComboBox*>(p) != nullptr ||
            qobject_cast<const QLineEdit*>(p) != nullptr)
            return true;
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p)) {
            if (w == area->viewport() || w->parentWidget() == area) return true;
        }
    }
    return false;
}

// Every widget shown in the window that is narrower or lower than it needs
// to show itself whole.
std::vector<std::string> squeezed_widgets(QWidget* window) {
    std::vector<std::string> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || managed_part(w)) continue;
        // A size the code fixed on purpose (the status bar's 5 px progress
        // bar) is not a squeeze.
        if (w->minimumSize() == w->maximumSize()) continue;
        // What layouts honour: a minimum the code set, else the hint.
        const QSize hint = w->minimumSizeHint();
        const QSize need(w->minimumWidth() > 0 ? w->minimumWidth() : hint.width(),
                         w->minimumHeight() > 0 ? w->minimumHeight() : hint.height());
        const QSizePolicy policy = w->sizePolicy();
        std::ostringstream why;
        if (need.width() > 0 && policy.horizontalPolicy() != QSizePolicy::Ignored &&
            w->width() < need.width())
            why << "width " << w->width() << " < " << need.width();
        // A wrapped label needs the height of its lines at its width; a
        // container whose height depends on its width answers through its
        // children.
        const auto* label = qobject_cast<const QLabel*>(w);
        const int height_need = label != nullptr && label->wordWrap()
                                    ? w->heightForWidth(w->width())
                                : w->hasHeightForWidth() ? 0
                                                         : need.height();
        if (height_need > 0 && policy.verticalPolicy() != QSizePolicy::Ignored &&
            w->height() < height_need)
            why << " height " << w->height() << " < " << height_need;
        if (!why.str().empty()) out.push_back(describe(w) + ": " + why.str());
    }
    return out;
}

Conversation long_conversation(int n) {
    Conversation c;
    c.id = "id-" + std::to_string(n);
    c.title = "Derleme hatasının kök nedenini bulmak için uzun bir başlık " + std::to_string(n);
    c.source_tool_name = "Claude Code";
    c.updated_at = "2026-12-15T10:42:1" + std::to_string(n % 10) + ".123456+00:00";
    c.workspace_path = "/home/ayşe/projeler/quenvarro-studio-istemci";
    ChatMessage m;
    m.role = "user";
    m.content = "Testler neden yalnızca CI üzerinde başarısız oluyor? Günlükte zaman aşımı var.";
    c.messages.push_back(m);
    return c;
}

class SmallestWindowTest : public WindowTest {
  protected:
    void open_smallest() {
        window = make_window_with([](const ScanProgress&) { return catalog_tools(6); });
        window->resize(window->minimumSize());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->scan_tools_async();
        ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
        std::vector<Conversation> chats;
        for (int i = 0; i < 12; ++i) chats.push_back(long_conversation(i));
        window->state.conversations = std::move(chats);
        window->archive_changed();
        ASSERT_EQ(window->size(), QSize(1120, 720));
    }
    void show(const char* page) {
        window->show_page(QString::fromLatin1(page));
        // Layouts settle in posted events.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<ui::QuenvarroApp> window;
};

INSTANTIATE_TEST_SUITE_P(Kits, SmallestWindowTest,
                         ::testing::Values(ui::KitKind::rich, ui::KitKind::plain), kit_test_name);

TEST_P(SmallestWindowTest, NoWidgetIsSqueezedOnAnyPage) {
    open_smallest();
    for (const char* page : {"dashboard", "tools", "chats", "transfer"}) {
        show(page);
        const auto squeezed = squeezed_widgets(window.get());
        EXPECT_TRUE(squeezed.empty()) << page << ":\n" << ::testing::PrintToString(squeezed);
    }
}

// Every column at least as wide as its heading (and, for dates and short
// words, its widest cell) with the inset on both sides.
void expect_columns_fit(const ui::Tree& tree, const char* name) {
    for (int i = 0; i < static_cast<int>(tree.columns().size()); ++i) {
        EXPECT_GE(tree.columnWidth(i), tree.column_need(i))
            << name << " column " << tree.heading(i).toStdString();
    }
}

TEST_P(SmallestWindowTest, TablesShowDatesWholeAndKeepTheirColumnsApart) {
    open_smallest();
    show("chats");
    ui::Tree* chats = window->chats_page()->chats_tree();
    expect_columns_fit(*chats, "chats");
    const QFontMetrics metrics(chats->font());
    const int date_width =
        metrics.horizontalAdvance(QStringLiteral("2026-12-15T10:42:13.123456+00:00"));
    EXPECT_GE(chats->columnWidth(3), date_width + 2 * ui::TREE_TEXT_INSET);

    show("tools");
    ui::Tree* tools = window->tools_page()->tools_tree();
    expect_columns_fit(*tools, "tools");
    // "extension" and "○ Bulunamadı" whole.
    EXPECT_GE(tools->columnWidth(2),
              metrics.horizontalAdvance(QStringLiteral("extension")) + 2 * ui::TREE_TEXT_INSET);
    EXPECT_GE(tools->columnWidth(0),
              metrics.horizontalAdvance(QStringLiteral("○ Bulunamadı")) + 2 * ui::TREE_TEXT_INSET);

    show("dashboard");
    ui::Tree* recent = window->dashboard_page()->recent_tree();
    expect_columns_fit(*recent, "recent transfers");
}

TEST_P(SmallestWindowTest, ChatsPageKeepsRoomForSearchTableAndPreview) {
    open_smallest();
    show("chats");
    ui::ChatsPage* page = window->chats_page();
    EXPECT_GE(page->search_field()->width(), 280);
    // The count line shows whole, wrapped if it must.
    QLabel* count = page->chat_count_label();
    EXPECT_GE(count->height(), count->heightForWidth(count->width()));
    EXPECT_TRUE(count->text().startsWith(QStringLiteral("12 sohbet")));
    // More of the table than of the preview, and a handle between them.
    ui::Tree* tree = page->chats_tree();
    const int rows_shown = (tree->viewport()->height()) / ui::TABLE_ROW_HEIGHT;
    EXPECT_GE(rows_shown, 5) << "viewport " << tree->viewport()->height();
    ASSERT_EQ(page->splitter()->count(), 2);
    const QList<int> sizes = page->splitter()->sizes();
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GE(page->chat_preview_box()->height(), 64);

    // The user moves the handle; a resize then keeps their share.
    page->splitter()->setSizes({sizes[0] - 60, sizes[1] + 60});
    emit page->splitter()->splitterMoved(sizes[0] - 60, 1);
    const int preview_before = page->splitter()->sizes()[1];
    window->resize(1200, 760);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->splitter()->sizes()[1], preview_before);
}

// The leftmost column of `image` within [from, to) and rows [top, bottom)
// holding a text pixel: one far from the colour at (from, top).
int first_text_column(const QImage& image, int from, int to, int top, int bottom) {
    const QColor background = image.pixelColor(from, top);
    for (int x = from; x < to; ++x) {
        for (int y = top; y < bottom; ++y) {
            const QColor c = image.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) +
                                 std::abs(c.green() - background.green()) +
                                 std::abs(c.blue() - background.blue());
            if (distance > 90) return x;
        }
    }
    return -1;
}

class TableTextTest : public ::testing::TestWithParam<ui::KitKind> {};

INSTANTIATE_TEST_SUITE_P(Kits, TableTextTest,
                         ::testing::Values(ui::KitKind::rich, ui::KitKind::plain), kit_test_name);

TEST_P(TableTextTest, HeadingsStartWhereTheirCellsDoAndCellsNeverTouch) {
    const auto kit = ui::make_widget_kit(GetParam());
    QMainWindow window;
    kit->apply(&window);
    ui::Tree* tree = ui::make_tree(&window, {{"kind", "Tür", 120}, {"vendor", "Üretici", 200}}, 4);
    window.setCentralWidget(tree);
    window.resize(400, 300);
    const QString long_kind = QStringLiteral("extensionextensionextensionextension");
    tree->rows().set_rows(
        {{QStringLiteral("r"), {long_kind, QStringLiteral("Cline Bot Inc.")}, {}}});
    ui::stripe_rows(tree);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    const QImage image = window.grab().toImage();
    const QPoint origin = tree->mapTo(&window, QPoint(0, 0));
    const QPoint cells = tree->viewport()->mapTo(&window, QPoint(0, 0));
    const int header_top = origin.y() + tree->header()->y() + 2;
    const int header_bottom = cells.y() - 2;
    const QRect row = tree->visualRect(tree->model()->index(0, 1));
    const int row_top = cells.y() + row.top() + 4;
    const int row_bottom = cells.y() + row.bottom() - 4;
    const int column_left = cells.x() + tree->columnViewportPosition(1);
    const int column_right = column_left + tree->columnWidth(1);

    const int heading_x =
        first_text_column(image, column_left + 1, column_right, header_top, header_bottom);
    const int cell_x = first_text_column(image, column_left + 1, column_right, row_top, row_bottom);
    ASSERT_GT(heading_x, 0);
    ASSERT_GT(cell_x, 0);
    EXPECT_NEAR(heading_x, cell_x, 2);
    EXPECT_NEAR(cell_x - column_left, ui::TREE_TEXT_INSET, 2);

    // The long first cell is elided before the inset: between the two
    // texts only background.
    EXPECT_EQ(first_text_column(image, column_left - ui::TREE_TEXT_INSET + 2,
                                column_left + ui::TREE_TEXT_INSET - 2, row_top, row_bottom),
              -1);
}

}  // namespace
}  // namespace qv::test
