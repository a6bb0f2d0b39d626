/*
 * Drives the tools page of the main window through both widget kits. It checks that a scan fills
 * the dashboard counters, the table and the status line, and that a scan started while one runs is
 * refused. A failed scan must keep the old list, and search and the installed-only box filter rows
 * without rebuilding them. Scan results are either built from the real catalog by `scan_result`,
 * or given as five hand-made tools by `search_tools`. They reach the window through a scan
 * function run on a worker, or directly through `on_tools_scanned`. `wait_for` lets the event loop
 * deliver the worker's results before the checks run.
 */
#include "ui/tools_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text/unicode.h"
#include "discovery/catalog/catalog.h"
#include "ui/dashboard_page.h"
#include "ui/tree.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

// Wraps a byte view as UTF-8, using its size rather than a terminator, since a `string_view` need
// not be null-terminated.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The catalog as the detector returns it with `installed_ids` found:
// installed tools first, then by case-folded name.
std::vector<DetectedTool> scan_result(const std::set<std::string>& installed_ids) {
    // Every catalog entry becomes a tool. Only the ids in `installed_ids` get the installed flag,
    // a status, a `PATH:` detection method and version "1.2.3".
    std::vector<DetectedTool> tools;
    for (const ToolDefinition& definition : load_catalog()) {
        DetectedTool tool;
        tool.definition = definition;
        if (installed_ids.contains(definition.id)) {
            tool.installed = true;
            tool.status = "Yüklü";
            tool.detection_method = "PATH: " + definition.id;
            tool.version = "1.2.3";
        }
        tools.push_back(std::move(tool));
    }
    // Installed tools come before the rest, then tools are ordered by case-folded name. With
    // codex-cli ("OpenAI Codex CLI"), ollama and zed installed, this gives ollama, codex-cli, zed,
    // which the scan test expects. Stable sorting keeps catalog order for names that fold the
    // same.
    std::stable_sort(tools.begin(), tools.end(), [](const DetectedTool& a, const DetectedTool& b) {
        if (a.installed != b.installed) return a.installed;
        return text::casefold(a.name()) < text::casefold(b.name());
    });
    return tools;
}

// Fills only the definition fields and states the search and status-cell checks read; version and
// detection method stay empty.
DetectedTool tool(std::string id, std::string name, std::string kind, std::string vendor,
                  std::string adapter, bool installed, std::string status) {
    DetectedTool t;
    t.definition.id = std::move(id);
    t.definition.name = std::move(name);
    t.definition.kind = std::move(kind);
    t.definition.vendor = std::move(vendor);
    t.definition.adapter = std::move(adapter);
    t.installed = installed;
    t.status = std::move(status);
    return t;
}

// Five tools whose fields the search cases below tell apart.
std::vector<DetectedTool> search_tools() {
    return {
        tool("codex-cli", "Codex CLI", "cli", "OpenAI", "codex", true, "Yüklü"),
        tool("strasse", "Straße Studio", "ide", "Çözüm Ltd", "generic", false, "Bulunamadı"),
        tool("copilot", "Copilot", "extension", "GitHub", "vscode-family", false, "Bulunamadı"),
        tool("cloudy", "Cloudy", "cloud", "Mistral", "generic", false,
             "Bulut/model — yerel kurulum gerektirmez"),
        tool("weights", "Weights", "model", "Acme", "generic", false,
             "Bulut/model — yerel kurulum gerektirmez"),
    };
}

// Keys of the rows the view shows, in display order, so filtered-out rows are absent.
QStringList shown_keys(const ui::Tree& tree) { return tree.row_keys(); }

QStringList keys(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) out << QString::fromUtf8(item);
    return out;
}

// The scan function runs once per scan and reports progress for each tool. `scans` is atomic
// because it may be incremented off the main thread.
TEST_P(WindowTest, ScanFillsTheCountersTheTableAndTheStatus) {
    const std::set<std::string> installed = {"codex-cli", "zed", "ollama"};
    std::atomic<int> scans{0};
    auto window = make_window_with([&](const ScanProgress& progress) {
        ++scans;
        auto tools = scan_result(installed);
        for (std::size_t i = 0; i < tools.size(); ++i)
            progress(i + 1, tools.size(), tools[i].name());
        return tools;
    });
    ui::DashboardPage* dashboard = window->dashboard_page();
    ui::ToolsPage* page = window->tools_page();
    ASSERT_NE(dashboard, nullptr);
    ASSERT_NE(page, nullptr);
    const std::size_t total = window->state.catalog.size();

    // Before the first scan: the fixed catalog figure, nothing installed.
    EXPECT_EQ(dashboard->kpi_value("catalog")->text(), QStringLiteral("118"));
    EXPECT_EQ(dashboard->kpi_value("installed")->text(), QStringLiteral("0"));
    EXPECT_EQ(dashboard->kpi_value("chats")->text(), QStringLiteral("0"));
    ui::Tree* tree = page->tools_tree();
    ASSERT_EQ(static_cast<std::size_t>(tree->row_count()), total);
    // Without a scan, every row is either not found or cloud/model, each marked with the hollow
    // circle.
    for (int i = 0; i < tree->row_count(); ++i) {
        const QString status = tree->shown_row(i).values[0];
        EXPECT_TRUE(status == QStringLiteral("○ Bulunamadı") ||
                    status == QStringLiteral("○ Bulut/Model"))
            << status.toStdString();
    }
    // Column 5 holds the detection method. Its heading keeps a plain "I", matching the
    // locale-independent upper-casing.
    EXPECT_EQ(tree->heading(5), QStringLiteral("TESPIT YÖNTEMI"));

    window->header_scan_button()->click();
    // The scan runs on a worker; the test waits until the window is no longer busy before reading
    // results.
    ASSERT_TRUE(wait_for([&] { return !window->busy(); }));

    EXPECT_EQ(scans.load(), 1);
    EXPECT_EQ(dashboard->kpi_value("catalog")->text(), QString::number(total));
    EXPECT_EQ(dashboard->kpi_value("installed")->text(), QStringLiteral("3"));
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Tarama tamamlandı: 3 yerel araç/veri izi bulundu, ") +
                  QString::number(total) + QStringLiteral(" profil kontrol edildi."));
    ASSERT_EQ(static_cast<std::size_t>(tree->row_count()), total);
    // Installed first, in the order of the result, with their detection.
    EXPECT_EQ(tree->row_keys().mid(0, 3), keys({"ollama", "codex-cli", "zed"}));
    // Display row 1 is codex-cli, second after ollama. The cells run: status, name, kind, vendor,
    // version, detection method, adapter.
    const ui::TreeRow& first = tree->shown_row(1);
    EXPECT_EQ(first.values, keys({"● Yüklü", "OpenAI Codex CLI", "cli", "OpenAI", "1.2.3",
                                  "PATH: codex-cli", "codex"}));
    // Row 3 is the first tool that is not installed, so its status starts with the hollow circle.
    EXPECT_EQ(tree->shown_row(3).values[0].at(0), QChar(u'○'));
    EXPECT_EQ(window->state.detected_tools.size(), total);
    EXPECT_TRUE(window->state.detected_tools[0].installed);
    // The chats page's source menu follows the scan: installed tools with a
    // local history, and Ollama has one.
    EXPECT_EQ(window->state.source_menu.current(), "Ollama  ·  Yüklü");
    EXPECT_EQ(window->state.source_menu.entries().size(), 3u);
    // A successful scan opens no dialog.
    EXPECT_TRUE(dialogs->shown.empty());
}

// Builds the options by hand because the fixture's window factories all turn the start-up scan
// off.
TEST_P(WindowTest, FirstScanStartsShortlyAfterStartUp) {
    ui::QuenvarroApp::Options options;
    options.dialogs = dialogs;
    options.kit = kit_pointer();
    options.scan_tools = [](const ScanProgress&) { return scan_result({"claude-code"}); };
    auto window = std::make_unique<ui::QuenvarroApp>(options);
    // Not during construction: the window shows first.
    EXPECT_FALSE(window->busy());
    EXPECT_FALSE(window->state.detected_tools[0].installed);
    // Only events processed after construction start and finish the scan.
    ASSERT_TRUE(wait_for([&] { return window->state.detected_tools[0].installed; }));
    EXPECT_EQ(window->state.detected_tools[0].id(), "claude-code");
    EXPECT_EQ(window->dashboard_page()->kpi_value("installed")->text(), QStringLiteral("1"));
}

TEST_P(WindowTest, RescanIsRefusedWhileAScanRuns) {
    // The gate holds the worker between the two progress calls, keeping the scan running while the
    // test tries a second one.
    auto gate = make_gate();
    auto scans = std::make_shared<std::atomic<int>>(0);
    // The gate and counter are captured as shared pointers by value, so the worker holds its own
    // references to them.
    auto window = make_window_with([gate, scans](const ScanProgress& progress) {
        ++*scans;
        progress(1, 2, "Aider");
        gate->wait();
        progress(2, 2, "Zed");
        return scan_result({"aider"});
    });
    ui::ToolsPage* page = window->tools_page();
    // Nothing installed yet: the installed-only table is empty and shows
    // what the scan is doing.
    page->only_installed_box()->setChecked(true);
    // With nothing installed yet, the installed-only filter leaves no rows, so the placeholder is
    // what shows the busy text.
    ASSERT_EQ(page->tools_tree()->row_count(), 0);

    page->scan_button()->click();
    EXPECT_TRUE(window->busy());
    EXPECT_FALSE(window->header_scan_button()->isEnabled());
    EXPECT_EQ(page->tools_placeholder()->text(), qstr(ui::TOOLS_BUSY_TEXT));
    // Waits for the first progress report, which the status line shows as "1/2: Aider".
    ASSERT_TRUE(wait_for([&] {
        return window->status_label()->text() == QStringLiteral("Araç taranıyor 1/2: Aider");
    }));

    const auto before = window->state.detected_tools;
    // Both the button and a direct `scan_tools_async` call are refused while busy. The state and
    // the busy text must stay as they were.
    page->scan_button()->click();
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Başka bir işlem devam ediyor."));
    window->scan_tools_async();
    EXPECT_EQ(window->state.detected_tools, before);
    EXPECT_EQ(page->tools_placeholder()->text(), qstr(ui::TOOLS_BUSY_TEXT));

    // Releasing the gate lets the worker report 2/2 and return its result.
    gate->open();
    ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
    EXPECT_EQ(scans->load(), 1);
    // The installed-only box is still checked, so only aider, the one installed tool, is shown.
    EXPECT_EQ(page->tools_tree()->row_keys(), keys({"aider"}));
    EXPECT_TRUE(window->status_label()->text().startsWith(QStringLiteral("Tarama tamamlandı: 1 ")));
}

TEST_P(WindowTest, FailedScanKeepsTheListAndStopsSayingItScans) {
    // The worker throws; the window must turn the exception into an error, not lose its state.
    auto window = make_window_with([](const ScanProgress&) -> std::vector<DetectedTool> {
        throw std::runtime_error("kayıt defteri okunamadı");
    });
    window->show_page(QStringLiteral("tools"));
    ui::ToolsPage* page = window->tools_page();
    page->only_installed_box()->setChecked(true);
    const auto before = window->state.detected_tools;

    window->scan_tools_async();
    ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
    // The tool list is left exactly as before the failed scan.
    EXPECT_EQ(window->state.detected_tools, before);
    // The status line shows "Hata: " followed by the exception message. One dialog is shown for
    // the failure.
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Hata: kayıt defteri okunamadı"));
    EXPECT_EQ(dialogs->shown.size(), 1u);
    // The placeholder goes back from the busy text to the empty text and stays visible over the
    // empty installed-only table.
    EXPECT_EQ(page->tools_placeholder()->text(), qstr(ui::TOOLS_EMPTY_TEXT));
    EXPECT_TRUE(page->tools_placeholder()->isVisibleTo(window.get()));
}

TEST_P(WindowTest, SearchIsCaseFoldedOverNameKindVendorAdapterAndStatus) {
    // Pages are built but no scan function is set. Results are fed straight in with
    // `on_tools_scanned`, so no worker runs.
    auto window = make_window(true);
    window->show_page(QStringLiteral("tools"));
    window->on_tools_scanned(search_tools());
    ui::ToolsPage* page = window->tools_page();
    ui::Tree* tree = page->tools_tree();

    struct Case {
        const char* query;
        QStringList expected;
    };
    const Case cases[] = {
        {"VS", keys({"copilot"})},                     // adapter "vscode-family"
        {"  CODEX  ", keys({"codex-cli"})},            // name and adapter, trimmed
        {"CLI", keys({"codex-cli"})},                  // kind
        {"github", keys({"copilot"})},                 // vendor
        {"ÇÖZÜM", keys({"strasse"})},                  // vendor, non-ASCII upper case
        {"STRASSE", keys({"strasse"})},                // full folding: ß is ss
        {"yüklü", keys({"codex-cli"})},                // status
        {"BULUT/MODEL", keys({"cloudy", "weights"})},  // status of cloud and model
        {"   ", keys({"codex-cli", "strasse", "copilot", "cloudy", "weights"})},
    };
    // Each query replaces the previous one, so every case filters the full five rows. An all-blank
    // query, once trimmed, matches every row.
    for (const Case& c : cases) {
        page->search_field()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(shown_keys(*tree), c.expected) << c.query;
        EXPECT_FALSE(page->tools_placeholder()->isVisibleTo(window.get())) << c.query;
    }
    // Filtering hides rows; it does not rebuild them.
    page->search_field()->setText(QStringLiteral("gibberish"));
    EXPECT_EQ(tree->row_count(), 0);
    EXPECT_EQ(tree->rows().rowCount(), 5);
    EXPECT_TRUE(page->tools_placeholder()->isVisibleTo(window.get()));
    EXPECT_EQ(page->tools_placeholder()->text(), qstr(ui::TOOLS_EMPTY_TEXT));

    // Both filters at once; a rescan keeps the search.
    page->search_field()->setText(QStringLiteral("c"));
    page->only_installed_box()->setChecked(true);
    EXPECT_EQ(shown_keys(*tree), keys({"codex-cli"}));
    window->on_tools_scanned(search_tools());
    EXPECT_EQ(shown_keys(*tree), keys({"codex-cli"}));
}

TEST_P(WindowTest, InstalledOnlyWithNothingInstalledShowsTheEmptyText) {
    auto window = make_window(true);
    window->show_page(QStringLiteral("tools"));
    ui::ToolsPage* page = window->tools_page();
    ui::Tree* tree = page->tools_tree();
    // No scan has run, so the table shows the whole catalog.
    const int all = tree->row_count();
    EXPECT_EQ(static_cast<std::size_t>(all), window->state.catalog.size());
    EXPECT_FALSE(page->tools_placeholder()->isVisibleTo(window.get()));

    // `click` toggles the box, so the second click below restores every row and hides the
    // placeholder.
    page->only_installed_box()->click();
    EXPECT_EQ(tree->row_count(), 0);
    EXPECT_TRUE(page->tools_placeholder()->isVisibleTo(window.get()));
    EXPECT_EQ(page->tools_placeholder()->text(),
              QStringLiteral("Eşleşen araç yok\n\nAramayı değiştirin veya “Yalnızca yüklüler” "
                             "filtresini kaldırın."));

    page->only_installed_box()->click();
    EXPECT_EQ(tree->row_count(), all);
    EXPECT_FALSE(page->tools_placeholder()->isVisibleTo(window.get()));
}

TEST_P(WindowTest, StripesFollowTheRowsLeftByTheFilter) {
    auto window = make_window(true);
    // The pages are not shown here; filtering and striping work on a hidden page too.
    window->on_tools_scanned(search_tools());
    ui::ToolsPage* page = window->tools_page();
    ui::Tree* tree = page->tools_tree();
    // "o" keeps codex-cli, strasse (Studio), copilot and cloudy; "generic"
    // then keeps strasse, cloudy and weights: model rows 1, 3 and 4.
    page->search_field()->setText(QStringLiteral("o"));
    // The second text replaces the first; the "o" search only shows that a previous filter leaves
    // no stale stripes.
    page->search_field()->setText(QStringLiteral("generic"));
    ASSERT_EQ(shown_keys(*tree), keys({"strasse", "cloudy", "weights"}));
    QStringList tags;
    // Tags are read through `shown_row`, in display order.
    for (int i = 0; i < tree->row_count(); ++i) tags << tree->shown_row(i).tags.join(u',');
    EXPECT_EQ(tags, keys({"row_even", "row_odd", "row_even"}));
    // What the view paints.
    const auto background = [&](int row) {
        return tree->model()
            ->data(tree->model()->index(row, 0), Qt::BackgroundRole)
            .value<QColor>();
    };
    EXPECT_EQ(background(0), QColor(QStringLiteral("#151D33")));
    EXPECT_EQ(background(1), QColor(QStringLiteral("#18213A")));
    EXPECT_EQ(background(2), QColor(QStringLiteral("#151D33")));
}

// Shows the window and processes pending events so the header has its real font and the columns
// their laid-out widths.
TEST_P(WindowTest, EveryToolsHeadingFitsItsColumnAtTheStartSize) {
    auto window = make_window(true);
    window->show_page(QStringLiteral("tools"));
    window->show();
    ASSERT_TRUE(wait_for([&] { return window->isVisible(); }));
    QCoreApplication::processEvents();
    ui::Tree* tree = window->tools_page()->tools_tree();
    const QFontMetrics metrics(tree->header()->font());
    int total = 0;
    // Each column must fit its heading's pixel advance plus 20.
    for (int i = 0; i < static_cast<int>(tree->columns().size()); ++i) {
        // Ten pixels of padding on each side of the heading.
        EXPECT_GE(tree->columnWidth(i), metrics.horizontalAdvance(tree->heading(i)) + 20)
            << tree->heading(i).toStdString();
        total += tree->columnWidth(i);
    }
    // No horizontal scrolling: the columns fill the table exactly.
    EXPECT_EQ(total, tree->viewport()->width());
}

// Installed tools show a filled circle and "Yüklü". Tools that are not installed show a hollow
// circle; both cloud and model tools show it with "Bulut/Model" instead of their longer status.
TEST(ToolCells, StatusAndSearchText) {
    const auto tools = search_tools();
    EXPECT_EQ(ui::tool_status_cell(tools[0]), "● Yüklü");
    EXPECT_EQ(ui::tool_status_cell(tools[1]), "○ Bulunamadı");
    EXPECT_EQ(ui::tool_status_cell(tools[3]), "○ Bulut/Model");
    EXPECT_EQ(ui::tool_status_cell(tools[4]), "○ Bulut/Model");
    // An installed cloud tool is simply installed.
    DetectedTool installed_cloud = tools[3];
    installed_cloud.installed = true;
    EXPECT_EQ(ui::tool_status_cell(installed_cloud), "● Yüklü");
    // The search text case-folds name, kind, vendor, adapter and status and joins them with
    // spaces. The "ß" of "Straße" becomes "ss", and "Çözüm" keeps its letters in lower case.
    EXPECT_EQ(ui::tool_search_text(tools[1]), "strasse studio ide çözüm ltd generic bulunamadı");
}

}  // namespace
}  // namespace qv::test
