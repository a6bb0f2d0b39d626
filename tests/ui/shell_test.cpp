/*
 * Tests the main window's shell through the parameterised `WindowTest` fixture: its starting
 * state, page switching with the header and sidebar colours, and how the two folder settings are
 * read at start and written on close. Each test works in the fixture's temporary `home`: it seeds
 * or damages the settings file there, builds a window with `make_window`, then closes it and
 * compares the exact bytes written. The later tests call `ui::load_settings` directly to show
 * which inputs give empty settings.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>

#include "core/version.h"
#include "ui/navigation.h"
#include "ui/settings.h"
#include "ui/status_progress_bar.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;

// Builds the settings file path under the temporary home. The window reads this file when it is
// built and rewrites it on close.
stdfs::path settings_file(const TempDir& home) {
    return home / ".quenvarro-studio" / "settings.json";
}

// A fresh window has not scanned yet, so the progress bar is indeterminate but stopped at zero and
// the dashboard page is raised.
TEST_P(WindowTest, ShellStartsOnTheDashboardAndIdle) {
    auto window = make_window(true);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quenvarro Studio"));
    EXPECT_EQ(window->size(), QSize(1380, 860));
    EXPECT_EQ(window->minimumSize(), QSize(1120, 720));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_EQ(window->current_page(), QStringLiteral("dashboard"));
    EXPECT_EQ(window->page_title()->text(), QStringLiteral("Genel Bakış"));
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Hazır"));
    EXPECT_EQ(window->progress()->mode(), ui::StatusProgressBar::Mode::indeterminate);
    EXPECT_FALSE(window->progress()->running());
    EXPECT_EQ(window->progress()->value(), 0);
    EXPECT_EQ(window->header_scan_button()->text(), QStringLiteral("↻  Yeniden Tara"));
    EXPECT_EQ(window->nav_button(QStringLiteral("transfer"))->text(),
              QStringLiteral("⇄    Aktarım"));
    // Every catalog entry starts as not installed.
    ASSERT_EQ(window->state.detected_tools.size(), window->state.catalog.size());
    // Each detected entry must still carry the not-found status text, not only a false `installed`
    // flag.
    for (const auto& tool : window->state.detected_tools) {
        EXPECT_FALSE(tool.installed);
        EXPECT_EQ(tool.status, "Bulunamadı");
    }
}

TEST_P(WindowTest, ShowPageRaisesThePageAndSetsTheHeader) {
    auto window = make_window(true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Right of the entry's text, inside its fill.
    const auto entry_fill = [&](const QString& key) {
        QPushButton* button = window->nav_button(key);
        // Samples the painted pixel 24 px in from the button's right edge at half its height, so
        // the text glyphs do not affect the colour.
        return shown_color(button, QPoint(button->width() - 24, button->height() / 2));
    };
    for (const ui::PageHeading& heading : ui::PAGE_HEADINGS) {
        // The heading key is turned into a `QString` using its explicit size, so no terminating
        // NUL is needed.
        const QString key =
            QString::fromUtf8(heading.key.data(), static_cast<qsizetype>(heading.key.size()));
        // Clicking the sidebar button, not calling `show_page`, covers the signal wiring as well
        // as the page switch.
        window->nav_button(key)->click();
        EXPECT_EQ(window->current_page(), key);
        QFrame* page = window->page(key);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->isVisibleTo(window.get()));
        EXPECT_EQ(window->page_title()->text().toStdString(), heading.title);
        EXPECT_EQ(window->page_subtitle()->text().toStdString(), heading.subtitle);
        // The entries are recoloured after creation, through the kit: the
        // active one on `surface_2`, the others showing the sidebar.
        for (const ui::NavItem& item : ui::NAV_ITEMS) {
            const QString other =
                QString::fromUtf8(item.key.data(), static_cast<qsizetype>(item.key.size()));
            EXPECT_EQ(entry_fill(other),
                      QColor(other == key ? QStringLiteral("#1B2540") : QStringLiteral("#10172A")))
                << other.toStdString() << " with " << key.toStdString() << " shown";
        }
    }
    // An unknown page key throws rather than leaving the current page in place.
    EXPECT_THROW(window->show_page(QStringLiteral("nowhere")), std::invalid_argument);
}

TEST_P(WindowTest, ClosingBeforeTheTransferPageExistsWritesBothKeysEmpty) {
    auto window = make_window(false);
    window->show();
    EXPECT_TRUE(window->close());
    // The expected bytes fix the format: two-space indent, `workspace_path` before `output_root`,
    // and no trailing newline.
    EXPECT_EQ(read_bytes(settings_file(home)),
              "{\n  \"workspace_path\": \"\",\n  \"output_root\": \"\"\n}");
}

TEST_P(WindowTest, ClosingKeepsTheSavedFoldersUntilTheUserChangesThem) {
    const std::string saved =
        "{\n  \"workspace_path\": \"/home/ayşe/proje\",\n  \"output_root\": \"/tmp/çıktı\"\n}";
    home.write(".quenvarro-studio/settings.json", saved);
    // Two starts in a row check that loading and saving again gives identical bytes, including the
    // non-ASCII paths.
    for (int start = 0; start < 2; ++start) {
        auto window = make_window(true);
        window->show();
        EXPECT_TRUE(window->close());
        EXPECT_EQ(read_bytes(settings_file(home)), saved) << "after start " << start + 1;
    }
    // Only one of the two saved: the other stays empty.
    home.write(".quenvarro-studio/settings.json", R"({"output_root": "/tmp/çıktı"})");
    make_window(false)->close();
    // The missing key is written as an empty string, and the keys come back in the fixed order.
    EXPECT_EQ(read_bytes(settings_file(home)),
              "{\n  \"workspace_path\": \"\",\n  \"output_root\": \"/tmp/çıktı\"\n}");
}

// The unknown `theme` key is dropped on save, and the two known keys are rewritten in the fixed
// order whatever order they were read in.
TEST_P(WindowTest, SettingsRoundTripKeepsExactlyTheTwoKeys) {
    home.write(
        ".quenvarro-studio/settings.json",
        R"({"theme": "light", "output_root": "D:/Çıktılar", "workspace_path": "C:/Projeler/ışık"})");
    auto window = make_window(false);
    ASSERT_TRUE(window->settings().workspace_path.has_value());
    EXPECT_EQ(*window->settings().workspace_path, "C:/Projeler/ışık");
    EXPECT_EQ(window->settings().output_root.value_or("?"), "D:/Çıktılar");

    // The transfer page's fields as that page will hand them over.
    QLineEdit workspace(QString::fromStdString(*window->settings().workspace_path));
    QLineEdit output_root(QStringLiteral("E:/Yeni Çıktı"));
    // The window keeps raw pointers to these stack fields, so they must stay alive until `close()`
    // has read them.
    window->workspace_field = &workspace;
    window->output_root_field = &output_root;
    window->close();
    EXPECT_EQ(
        read_bytes(settings_file(home)),
        "{\n  \"workspace_path\": \"C:/Projeler/ışık\",\n  \"output_root\": \"E:/Yeni Çıktı\"\n}");

    // Reading the written file back shows that what is saved can be loaded again unchanged.
    const ui::Settings again = ui::load_settings(settings_file(home));
    EXPECT_EQ(again.workspace_path.value_or("?"), "C:/Projeler/ışık");
    EXPECT_EQ(again.output_root.value_or("?"), "E:/Yeni Çıktı");
}

TEST_P(WindowTest, UnusableSettingsFilesGiveEmptySettings) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The byte-order-mark case holds a valid object after the three marker bytes, yet it still
    // counts as unusable.
    const Case cases[] = {
        {"array", "[\"workspace_path\", \"output_root\"]"},
        {"not json", "workspace_path = C:/"},
        {"byte-order mark", "\xEF\xBB\xBF{\"workspace_path\": \"C:/\"}"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        const auto path = home.write(c.name, c.bytes);
        const ui::Settings settings = ui::load_settings(path);
        EXPECT_FALSE(settings.workspace_path.has_value()) << c.name;
        EXPECT_FALSE(settings.output_root.has_value()) << c.name;
    }
    // A missing file also gives empty settings, with no error.
    EXPECT_FALSE(ui::load_settings(home / "missing.json").workspace_path.has_value());
    // A value that is no text counts as absent.
    const auto typed = home.write("typed.json", "{\"workspace_path\": 5, \"output_root\": \"x\"}");
    EXPECT_FALSE(ui::load_settings(typed).workspace_path.has_value());
    EXPECT_EQ(ui::load_settings(typed).output_root.value_or("?"), "x");

    // A window started on an unusable file falls back to the same empty settings.
    home.write(".quenvarro-studio/settings.json", "[1, 2]");
    auto window = make_window(false);
    EXPECT_FALSE(window->settings().workspace_path.has_value());
    EXPECT_FALSE(window->settings().output_root.has_value());
}

TEST_P(WindowTest, FailingSettingsWriteStillClosesTheWindow) {
    // A file where the settings folder should be.
    home.write(".quenvarro-studio", "not a folder");
    auto window = make_window(false);
    window->show();
    // The write fails because a plain file sits where the settings folder belongs, yet `close()`
    // still returns true and hides the window.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace qv::test
