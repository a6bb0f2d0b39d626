#include "ui/transfer_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "transfer/transfer_log.h"
#include "ui/chats_page.h"
#include "ui/dashboard_page.h"
#include "ui/job_runner.h"
#include "ui/target_list.h"
#include "ui/theme.h"
#include "ui/tree.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;

const QString APP_TITLE = QStringLiteral("Quenvarro Studio");

DetectedTool target(const std::string& id, const std::string& name, const std::string& kind,
                    bool installed) {
    DetectedTool tool;
    tool.definition.id = id;
    tool.definition.name = name;
    tool.definition.kind = kind;
    tool.definition.vendor = "Üretici " + name;
    tool.installed = installed;
    tool.status = installed ? "Yüklü" : "Bulunamadı";
    return tool;
}

// Two installed command-line tools, an installed editor and two tools that
// are not installed (one of them a cloud service).
std::vector<DetectedTool> five_targets() {
    return {target("alfa-cli", "Alfa CLI", "cli", true),
            target("beta-ide", "Beta IDE", "ide", true),
            target("gama-cli", "Gama CLI", "cli", true),
            target("delta-bulut", "Delta Bulut", "cloud", false),
            target("epsilon-ide", "Epsilon IDE", "ide", false)};
}

Conversation chat(const std::string& title, std::size_t messages = 2) {
    Conversation c;
    c.id = "id-" + title;
    c.title = title;
    c.source_tool_id = "codex";
    c.source_tool_name = "Codex";
    c.updated_at = "2026-12-15T10:00:00+00:00";
    for (std::size_t i = 0; i < messages; ++i) {
        ChatMessage m;
        m.index = static_cast<std::int64_t>(i);
        m.role = i % 2 == 0 ? "user" : "assistant";
        m.content =
            title + " mesajı " + std::to_string(i) + " sk-ant-api03-GIZLIANAHTAR1234567890abcdef";
        c.messages.push_back(std::move(m));
    }
    return c;
}

class TransferPageTest : public WindowTest {
  protected:
    // A window on the transfer page after a scan that found `tools`, with
    // `transfer` (the real service unless given) running the jobs.
    void open(std::vector<DetectedTool> tools = five_targets(), ui::TransferRun transfer = {}) {
        ui::QuenvarroApp::Options options;
        options.scan_tools = [tools](const ScanProgress&) { return tools; };
        options.transfer = std::move(transfer);
        window = make_window_from(std::move(options));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->scan_tools_async();
        ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
        window->show_page(QStringLiteral("transfer"));
        QCoreApplication::processEvents();
        page = window->transfer_page();
        ASSERT_NE(page, nullptr);
        page->workspace_field()->setText(QString::fromStdString(fs::path_text(project)));
        page->output_root_field()->setText(QString::fromStdString(fs::path_text(output)));
        stdfs::create_directories(project);
    }

    // Puts three conversations into the archive and selects the first and
    // the third.
    void archive_three_selecting_two() {
        window->state.conversations = {chat("birinci"), chat("ikinci", 3), chat("üçüncü", 4)};
        const auto& archive = window->state.conversations;
        window->archive_changed(ui::SelectionSet{archive[0].record_uid, archive[2].record_uid});
    }

    std::vector<std::string> shown_ids() const {
        std::vector<std::string> out;
        ui::TargetListView* list = page->target_list();
        for (int i = 0; i < list->shown_count(); ++i)
            out.push_back(
                window->state.detected_tools[static_cast<std::size_t>(list->model_row(i))].id());
        return out;
    }

    std::vector<std::string> selected_ids() const {
        std::vector<std::string> out;
        for (const DetectedTool& tool : page->selected_targets()) out.push_back(tool.id());
        return out;
    }

    // Clicks the shown target at `position` as a user would.
    void click_target(int position) {
        ui::TargetListView* list = page->target_list();
        list->scrollTo(list->model()->index(position, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->cell_rect(position).center() + QPoint(40, 0));
    }

    // Runs the transfer job to its end.
    void transfer() {
        page->transfer_button()->click();
        ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
    }

    TempDir dir;
    stdfs::path project = dir.path() / "proje";
    stdfs::path output = dir.path() / "çıktı";
    std::unique_ptr<ui::QuenvarroApp> window;
    ui::TransferPage* page = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kits, TransferPageTest,
                         ::testing::Values(ui::KitKind::rich, ui::KitKind::plain), kit_test_name);

TEST(TransferTexts, TargetsAndCompletion) {
    EXPECT_EQ(ui::target_text(target("a", "Alfa CLI", "cli", true)), "Alfa CLI · yüklü");
    EXPECT_EQ(ui::target_text(target("d", "Delta Bulut", "cloud", false)), "Delta Bulut · cloud");
    EXPECT_EQ(ui::target_search_text(target("d", "DELTA Bulut", "cloud", false)),
              "delta bulut cloud üretici delta bulut bulunamadı");

    TransferResult result;
    result.root_path = "/çıktı/20261215-101500";
    result.records.resize(2);
    EXPECT_EQ(ui::transfer_done_status(result),
              "Aktarım tamamlandı: 2 hedef paketi · /çıktı/20261215-101500");
    EXPECT_EQ(ui::transfer_done_message(result),
              "Paketler oluşturuldu:\n/çıktı/20261215-101500\n\nHandoff metni panoya kopyalandı.");
    result.launch_errors = {"A açılamadı: yok", "B: çalıştırılabilir dosya bulunamadı"};
    EXPECT_EQ(ui::transfer_done_message(result),
              "Paketler oluşturuldu:\n/çıktı/20261215-101500\n\nHandoff metni panoya "
              "kopyalandı.\n\nHedef açma notları:\n- A açılamadı: yok\n- B: çalıştırılabilir dosya "
              "bulunamadı");
}

TEST_P(TransferPageTest, PageStartsAsTheSettingsAndDefaultsSay) {
    home.write(".quenvarro-studio/settings.json",
               R"({"workspace_path": "/home/ayşe/proje", "output_root": ""})");
    auto fresh = make_window(true);
    ui::TransferPage* p = fresh->transfer_page();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->workspace_field()->text(), QStringLiteral("/home/ayşe/proje"));
    EXPECT_EQ(p->output_root_field()->text(), QString());
    EXPECT_EQ(p->output_root_field()->placeholderText(),
              QStringLiteral("Varsayılan: Belgeler/Quenvarro Studio/Transfers"));
    for (QCheckBox* box : {p->redact_box(), p->zip_box(), p->launch_box(), p->pointer_box()})
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
    EXPECT_TRUE(p->installed_only_box()->isChecked());
    EXPECT_TRUE(fresh->redact_sensitive_data());
    p->redact_box()->setChecked(false);
    EXPECT_FALSE(fresh->redact_sensitive_data());
    EXPECT_EQ(p->summary_label()->text(),
              QStringLiteral("Sohbetler sayfasından bir veya daha fazla sohbet seçin."));

    // Without a saved project folder the field starts in the working folder.
    home.write(".quenvarro-studio/settings.json", "{}");
    auto other = make_window(true);
    EXPECT_EQ(other->transfer_page()->workspace_field()->text(),
              QString::fromStdString(fs::path_text(stdfs::current_path())));
}

TEST_P(TransferPageTest, TicksSurviveBothFiltersAndScans) {
    open();
    // "Yüklüler" is on: only the three installed tools, in scan order.
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"alfa-cli", "beta-ide", "gama-cli"}));
    EXPECT_FALSE(page->targets_empty_label()->isVisible());
    click_target(1);
    EXPECT_EQ(selected_ids(), std::vector<std::string>{"beta-ide"});
    click_target(1);
    EXPECT_TRUE(selected_ids().empty());
    click_target(1);

    // Hidden by the search, still ticked.
    page->target_search_field()->setText(QStringLiteral("  ALFA "));
    EXPECT_EQ(shown_ids(), std::vector<std::string>{"alfa-cli"});
    page->target_search_field()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(shown_ids().empty());
    EXPECT_TRUE(page->targets_empty_label()->isVisible());
    EXPECT_EQ(page->targets_empty_label()->text(),
              QStringLiteral("Filtreye uyan hedef bulunamadı."));

    // Every tool without "Yüklüler"; the search looks at vendor and status.
    page->target_search_field()->clear();
    page->installed_only_box()->click();
    EXPECT_EQ(shown_ids().size(), 5u);
    page->target_search_field()->setText(QStringLiteral("bulunamadı"));
    EXPECT_EQ(shown_ids(), (std::vector<std::string>{"delta-bulut", "epsilon-ide"}));
    // The cloud tool reads " · cloud" in the muted colour.
    const QModelIndex cloud = page->target_list()->model()->index(0, 0);
    EXPECT_EQ(cloud.data().toString(), QStringLiteral("Delta Bulut · cloud"));
    const std::string_view muted = ui::color("muted");
    EXPECT_EQ(cloud.data(Qt::ForegroundRole).value<QColor>(),
              QColor(QString::fromLatin1(muted.data(), static_cast<qsizetype>(muted.size()))));
    click_target(0);
    EXPECT_EQ(page->target_list()->model()->index(1, 0).data().toString(),
              QStringLiteral("Epsilon IDE · ide"));

    // Both filters back: the cloud tool is hidden and still goes, in the
    // scan's order.
    page->target_search_field()->clear();
    page->installed_only_box()->click();
    EXPECT_EQ(shown_ids().size(), 3u);
    EXPECT_EQ(selected_ids(), (std::vector<std::string>{"beta-ide", "delta-bulut"}));

    // A new scan keeps the ticks; a tool it no longer lists is never
    // returned, and is ticked again when it comes back.
    std::vector<DetectedTool> fewer = five_targets();
    fewer.erase(fewer.begin() + 1);
    window->on_tools_scanned(fewer);
    EXPECT_EQ(selected_ids(), std::vector<std::string>{"delta-bulut"});
    window->on_tools_scanned(five_targets());
    EXPECT_EQ(selected_ids(), (std::vector<std::string>{"beta-ide", "delta-bulut"}));
}

TEST_P(TransferPageTest, ListStaysInTwoEqualColumnsOnThePanel) {
    open();
    page->installed_only_box()->click();
    ui::TargetListView* list = page->target_list();
    QCoreApplication::processEvents();
    const QRect first = list->cell_rect(0);
    const QRect second = list->cell_rect(1);
    const QRect third = list->cell_rect(2);
    EXPECT_EQ(first.top(), second.top());
    EXPECT_EQ(first.width(), second.width());
    EXPECT_GE(first.width() * 2, list->viewport()->width() - 1);
    EXPECT_EQ(third.left(), first.left());
    EXPECT_EQ(third.top(), first.bottom() + 1);
    // Below the last row the panel's colour shows through the list.
    const QPoint blank(list->viewport()->width() / 2, list->viewport()->height() - 6);
    ASSERT_GT(blank.y(), list->cell_rect(4).bottom());
    const std::string_view panel = ui::color("surface_2");
    EXPECT_EQ(shown_color(list->viewport(), blank).name(),
              QString::fromLatin1(panel.data(), static_cast<qsizetype>(panel.size())).toLower());
}

TEST_P(TransferPageTest, RefusesWithoutConversationsOrTargets) {
    open({target("bulut", "Bulut", "cloud", false)});
    // Nothing installed under "Yüklüler": the empty text.
    EXPECT_TRUE(page->targets_empty_label()->isVisible());
    page->transfer_button()->click();
    archive_three_selecting_two();
    page->transfer_button()->click();
    // Ticked, it counts though the filter hides it; now the selection is
    // what is missing.
    page->set_target_checked("bulut", true);
    EXPECT_EQ(selected_ids(), std::vector<std::string>{"bulut"});
    window->archive_changed(ui::SelectionSet{});
    page->transfer_button()->click();
    ASSERT_EQ(dialogs->shown.size(), 3u);
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("Sohbetler sayfasından en az bir sohbet seçin."));
    EXPECT_EQ(dialogs->shown[1].text, QStringLiteral("En az bir hedef araç seçin."));
    EXPECT_EQ(dialogs->shown[2].text,
              QStringLiteral("Sohbetler sayfasından en az bir sohbet seçin."));
    for (const auto& shown : dialogs->shown) {
        EXPECT_EQ(shown.kind, QStringLiteral("warning"));
        EXPECT_EQ(shown.title, APP_TITLE);
    }
    EXPECT_FALSE(window->busy());
    EXPECT_FALSE(stdfs::exists(output));
}

TEST_P(TransferPageTest, TransfersTheSelectionToTwoTargets) {
    open();
    archive_three_selecting_two();
    EXPECT_EQ(page->summary_label()->text().toStdString(),
              "2 sohbet seçildi · 6 mesaj. Bir veya daha fazla hedef seçerek güvenli handoff "
              "paketi oluşturun.");
    // A flag left over from elsewhere does not pick a conversation: the
    // selection set does.
    window->state.conversations[1].selected = true;
    page->set_target_checked("gama-cli", true);
    page->set_target_checked("alfa-cli", true);
    page->launch_box()->setChecked(false);
    const std::size_t before = window->state.transfer_records.size();

    QGuiApplication::clipboard()->setText(QStringLiteral("eski"));
    std::vector<QString> statuses;
    QObject::connect(window.get(), &ui::QuenvarroApp::status_changed,
                     [&](const QString& text) { statuses.push_back(text); });
    transfer();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), QStringLiteral("Aktarım paketleri hazırlanıyor…"));

    // The records, newest first, in target order, on the dashboard too.
    const auto& history = window->state.transfer_records;
    ASSERT_EQ(history.size(), before + 2);
    EXPECT_EQ(history[0].target_tool, "Alfa CLI");
    EXPECT_EQ(history[1].target_tool, "Gama CLI");
    EXPECT_EQ(history[0].conversation_count, 2);
    EXPECT_EQ(window->dashboard_page()->kpi_value("transfers")->text(), QStringLiteral("2"));
    ui::Tree* recent = window->dashboard_page()->recent_tree();
    ASSERT_EQ(recent->row_count(), 2);
    EXPECT_EQ(recent->shown_row(0).key, QString::fromStdString(history[0].record_uid));
    EXPECT_EQ(recent->shown_row(1).key, QString::fromStdString(history[1].record_uid));
    // And in the log, for the next start.
    EXPECT_EQ(load_transfer_log().size(), 2u);

    const std::string root = window->state.last_output_path;
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(stdfs::weakly_canonical(stdfs::path(root).parent_path()),
              stdfs::weakly_canonical(output));
    EXPECT_EQ(statuses.back().toStdString(), "Aktarım tamamlandı: 2 hedef paketi · " + root);
    ASSERT_FALSE(dialogs->shown.empty());
    EXPECT_EQ(dialogs->shown.back().kind, QStringLiteral("info"));
    EXPECT_EQ(dialogs->shown.back().text.toStdString(),
              "Paketler oluşturuldu:\n" + root + "\n\nHandoff metni panoya kopyalandı.");
    const QString clipboard = QGuiApplication::clipboard()->text();
    EXPECT_NE(clipboard, QStringLiteral("eski"));
    EXPECT_FALSE(clipboard.isEmpty());

    // Two packages with the two selected conversations, masked; their
    // archives read by Python.
    int packages = 0;
    for (const auto& entry : stdfs::directory_iterator(root)) {
        if (!entry.is_directory()) continue;
        ++packages;
        const auto manifest = json::parse(read_bytes(entry.path() / "manifest.json"));
        ASSERT_TRUE(manifest.ok());
        const auto& items = manifest.value().find("conversations")->as_array();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].find("title")->as_text(), "birinci");
        EXPECT_EQ(items[1].find("title")->as_text(), "üçüncü");
        EXPECT_TRUE(manifest.value().find("redacted")->as_bool());
        const std::string handoff = read_bytes(entry.path() / "HANDOFF.md");
        EXPECT_NE(handoff.find("birinci"), std::string::npos);
        for (const auto& file : stdfs::recursive_directory_iterator(entry.path())) {
            if (file.is_regular_file()) {
                EXPECT_EQ(read_bytes(file.path()).find("GIZLIANAHTAR"), std::string::npos)
                    << file.path();
            }
        }
        const stdfs::path archive = entry.path().string() + ".zip";
        ASSERT_TRUE(stdfs::exists(archive)) << archive;
        if (const auto python = read_zip_with_python(archive)) {
            EXPECT_EQ(python->error, "");
            EXPECT_GE(python->entries.size(), 4u);
        } else {
            std::cerr << "[  SKIPPED ] " << client_missing_message("python3") << "\n";
        }
    }
    EXPECT_EQ(packages, 2);
    // The project pointer, one per target.
    EXPECT_TRUE(stdfs::exists(project / ".quenvarro"));
}

TEST_P(TransferPageTest, ShowsLaunchErrorsAndKeepsThePackages) {
    // A target without a program: the package is made and logged, the
    // launch error is listed.
    open();
    archive_three_selecting_two();
    page->set_target_checked("beta-ide", true);
    page->zip_box()->setChecked(false);
    page->pointer_box()->setChecked(false);
    transfer();
    ASSERT_EQ(window->state.transfer_records.size(), 1u);
    ASSERT_FALSE(dialogs->shown.empty());
    const auto& done = dialogs->shown.back();
    EXPECT_EQ(done.kind, QStringLiteral("info"));
    EXPECT_NE(done.text.indexOf(QStringLiteral(
                  "\n\nHedef açma notları:\n- Beta IDE: çalıştırılabilir dosya bulunamadı; paket "
                  "yine de oluşturuldu.")),
              -1)
        << done.text.toStdString();
    const stdfs::path root = window->state.last_output_path;
    EXPECT_TRUE(stdfs::exists(root / "Beta IDE" / "HANDOFF.md"));
    EXPECT_EQ(load_transfer_log().size(), 1u);
    EXPECT_FALSE(stdfs::exists(project / ".quenvarro"));
}

TEST_P(TransferPageTest, AFailedTransferChangesNoHistory) {
    open();
    archive_three_selecting_two();
    page->set_target_checked("alfa-cli", true);
    // The output folder cannot be made: a file stands in its way.
    dir.write("engel", "x");
    page->output_root_field()->setText(
        QString::fromStdString(fs::path_text(dir.path() / "engel" / "alt")));
    transfer();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral("İşlem tamamlanamadı:\n\n")));
    EXPECT_TRUE(window->state.transfer_records.empty());
    EXPECT_EQ(window->dashboard_page()->kpi_value("transfers")->text(), QStringLiteral("0"));
    EXPECT_TRUE(window->state.last_output_path.empty());
}

TEST_P(TransferPageTest, WorkerGetsCopiesAndClosingLeavesWholePackages) {
    auto gate = make_gate();
    auto real = ui::make_transfer_service_run();
    std::atomic<bool> flags_ok{false};
    open(five_targets(),
         [gate, real, &flags_ok](const std::vector<Conversation>& chats,
                                 const std::vector<DetectedTool>& targets,
                                 const TransferOptions& options, const ProgressCallback& progress) {
             gate->wait();
             bool ok = chats.size() == 2;
             for (const Conversation& c : chats) ok = ok && c.selected;
             flags_ok = ok;
             return real(chats, targets, options, progress);
         });
    archive_three_selecting_two();
    page->set_target_checked("alfa-cli", true);
    page->launch_box()->setChecked(false);
    page->transfer_button()->click();
    ASSERT_TRUE(window->busy());
    // The archive changes under the running job without effect on it.
    window->state.conversations.clear();
    window->archive_changed();
    window->close();
    window.reset();
    gate->open();
    ASSERT_TRUE(wait_for([] { return ui::JobRunner::live_workers() == 0; }));
    EXPECT_TRUE(flags_ok);
    // One batch folder holding the whole package and its archive, nothing
    // half-written beside them.
    std::vector<stdfs::path> batches;
    for (const auto& entry : stdfs::directory_iterator(output)) batches.push_back(entry.path());
    ASSERT_EQ(batches.size(), 1u);
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(batches[0]))
        names.push_back(fs::path_text(entry.path().filename()));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
    EXPECT_TRUE(stdfs::exists(batches[0] / names[0] / "HANDOFF.md"));
    EXPECT_TRUE(stdfs::exists(batches[0] / names[0] / "manifest.json"));
}

TEST_P(TransferPageTest, FolderPickersFillTheFieldsAndTheSettings) {
    open();
    const QString chosen = QString::fromStdString(fs::path_text(dir.path() / "seçilen"));
    dialogs->folder_to_choose = chosen;
    page->workspace_button()->click();
    EXPECT_EQ(page->workspace_field()->text(), chosen);
    page->output_root_field()->clear();
    page->output_root_button()->click();
    ASSERT_EQ(dialogs->folder_requests.size(), 2u);
    EXPECT_EQ(dialogs->folder_requests[0].title, QStringLiteral("Proje / çalışma klasörü"));
    EXPECT_EQ(dialogs->folder_requests[0].start_folder,
              QString::fromStdString(fs::path_text(project)));
    EXPECT_EQ(dialogs->folder_requests[1].title, QStringLiteral("Aktarım çıktı klasörü"));
    EXPECT_TRUE(dialogs->folder_requests[1].start_folder.endsWith(QStringLiteral("Documents")));
    EXPECT_EQ(page->output_root_field()->text(), chosen);
    // A cancel changes nothing.
    dialogs->folder_to_choose.clear();
    page->workspace_button()->click();
    EXPECT_EQ(page->workspace_field()->text(), chosen);

    window->close();
    const ui::Settings saved = ui::load_settings(window->settings_file());
    EXPECT_EQ(saved.workspace_path.value_or("?"), chosen.toStdString());
    EXPECT_EQ(saved.output_root.value_or("?"), chosen.toStdString());
}

}  // namespace
}  // namespace qv::test
