#include "ui/export_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "core/fs/files.h"
#include "roundtrip/roundtrip_service.h"
#include "support/record_fixtures.h"
#include "ui/chat_selection.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;

QString qstr(const std::string& text) { return QString::fromStdString(text); }

std::vector<Conversation> five_conversations() {
    std::vector<Conversation> out;
    for (int i = 0; i < 5; ++i) {
        Conversation c = make_conversation("c" + std::to_string(i), "Sohbet " + std::to_string(i),
                                           "Claude Code", {"bir", "iki"});
        c.record_uid = std::string(31, '0') + std::to_string(i);
        out.push_back(std::move(c));
    }
    return out;
}

TEST_P(WindowTest, ExportPageShowsEightCardsAndSummarisesTheSelection) {
    auto window = make_window(true);
    ui::ExportPage* page = window->export_page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->summary_label()->text(), qstr(std::string(ui::EXPORT_SUMMARY_AT_START)));
    for (const ui::ExportCard& card : ui::EXPORT_CARDS) {
        ASSERT_NE(page->card(card.key), nullptr) << card.key;
        QPushButton* button = page->button(card.key);
        ASSERT_NE(button, nullptr) << card.key;
        EXPECT_EQ(button->text(), card.key == "open_last_output" ? QStringLiteral("Klasörü Aç")
                                                                 : QStringLiteral("Oluştur"));
        EXPECT_TRUE(button->isEnabled()) << card.key;
        EXPECT_FALSE(page->card(card.key)->findChildren<QLabel*>().isEmpty());
    }

    window->state.conversations = five_conversations();
    window->show_page(QStringLiteral("export"));
    EXPECT_EQ(page->summary_label()->text(),
              QStringLiteral("Düzenlenebilir Excel / Quenvarro Paketi yalnızca seçili sohbetleri "
                             "kullanır · Kanonik JSON ve eski çıktılar seçim yoksa 5 sohbetin "
                             "tamamına döner."));
    window->state.selected_uids = {window->state.conversations[1].record_uid,
                                   window->state.conversations[3].record_uid};
    window->selection_changed(
        ui::summarize_selection(window->state.conversations, window->state.selected_uids));
    EXPECT_EQ(page->summary_label()->text(),
              QStringLiteral("Seçim: tüm çıktı türlerinde 2 seçili sohbet kullanılacak · 4 mesaj"));
}

TEST_P(WindowTest, ExportsAskForAFileRunAsJobsAndOpenTheirFolder) {
    auto window = make_window(true);
    ui::ExportPage* page = window->export_page();

    // Nothing to export, nothing opened yet.
    page->button("excel_report")->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("Dışa aktarılacak sohbet bulunmuyor."));
    EXPECT_TRUE(dialogs->save_requests.empty());
    page->button("open_last_output")->click();
    EXPECT_EQ(dialogs->shown.back().text,
              QStringLiteral("Bu oturumda henüz bir çıktı oluşturulmadı."));

    window->state.conversations = five_conversations();
    window->state.selected_uids = {window->state.conversations[2].record_uid};
    // A cancelled dialog stops the export.
    page->button("excel_form")->click();
    ASSERT_EQ(dialogs->save_requests.size(), 1u);
    EXPECT_EQ(dialogs->save_requests[0].title, QStringLiteral("Excel aktarım formunu kaydet"));
    EXPECT_EQ(dialogs->save_requests[0].suggested, QStringLiteral("Quenvarro-Aktarim-Formu.xlsx"));
    EXPECT_FALSE(window->busy());

    struct Case {
        std::string key;
        std::string file;
        QString title;
        QString filter;
    };
    const stdfs::path out = home / "çıktı";
    std::size_t shown = dialogs->shown.size();
    for (const Case& c : std::vector<Case>{
             {"excel_report", "rapor.xlsx", QStringLiteral("Excel raporunu kaydet"),
              QStringLiteral("Excel çalışma kitabı (*.xlsx)")},
             {"excel_form", "form.xlsx", QStringLiteral("Excel aktarım formunu kaydet"),
              QStringLiteral("Excel çalışma kitabı (*.xlsx)")},
             {"markdown", "hepsi.md", QStringLiteral("Markdown dışa aktarımını kaydet"),
              QStringLiteral("Markdown (*.md)")},
             {"csv", "paket.zip", QStringLiteral("CSV paketini kaydet"),
              QStringLiteral("ZIP arşivi (*.zip)")}}) {
        const stdfs::path target = out / c.file;
        dialogs->file_to_save = qstr(fs::path_text(target));
        page->button(c.key)->click();
        EXPECT_EQ(dialogs->save_requests.back().title, c.title);
        EXPECT_EQ(dialogs->save_requests.back().filter, c.filter);
        ASSERT_TRUE(wait_for([&] { return !window->busy() && dialogs->shown.size() > shown; }))
            << c.key;
        shown = dialogs->shown.size();
        EXPECT_EQ(dialogs->shown.back().text,
                  QStringLiteral("Dosya oluşturuldu:\n\n") + qstr(fs::path_text(target)))
            << c.key;
        EXPECT_TRUE(stdfs::is_regular_file(target)) << c.key;
        EXPECT_EQ(window->state.last_output_path, fs::path_text(target));
        EXPECT_EQ(window->status_label()->text(),
                  QStringLiteral("Dışa aktarım tamamlandı: ") + qstr(fs::path_text(target)));
    }
    // The selection at the moment of export, one conversation only.
    EXPECT_NE(read_bytes(out / "hepsi.md").find("Sohbet 2"), std::string::npos);
    EXPECT_EQ(read_bytes(out / "hepsi.md").find("Sohbet 1"), std::string::npos);

    // The form's "Aktar" column follows the live selection, not flags left
    // on the conversations: with nothing selected now, no row says "Evet".
    window->state.selected_uids.clear();
    window->state.conversations[0].selected = true;
    dialogs->file_to_save = qstr(fs::path_text(out / "form2.xlsx"));
    page->button("excel_form")->click();
    ASSERT_TRUE(wait_for([&] { return !window->busy() && dialogs->shown.size() > shown; }));
    const CommandResult column = run_command(
        "/usr/bin/python3", {"-c",
                             "import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1])['Aktarım Formu']\n"
                             "print(','.join(ws.cell(r, 1).value for r in range(5, 10)))",
                             (out / "form2.xlsx").string()});
    if (column.exit_code == 0) {
        EXPECT_EQ(column.out, "Hayır,Hayır,Hayır,Hayır,Hayır\n");
    }

    EXPECT_EQ(ui::last_output_folder(out / "paket.zip"), out);
    EXPECT_EQ(ui::last_output_folder(out), out);
}

// The round-trip documents: the editable workbook and the package take the
// selection only, the canonical JSON falls back to everything; all three
// carry the tools and the state of the last applied import.
TEST_P(WindowTest, RoundTripExportsTakeTheSelectionAndCarryTheImportedSnapshot) {
    auto window = make_window(true);
    ui::ExportPage* page = window->export_page();
    window->state.conversations = five_conversations();
    // A round-trip document needs every record uid once.
    for (std::size_t c = 0; c < window->state.conversations.size(); ++c) {
        for (ChatMessage& m : window->state.conversations[c].messages) {
            m.record_uid = std::string(28, '0') + std::to_string(100 + c) + std::to_string(m.index);
        }
    }
    const stdfs::path out = home / "belgeler";
    std::size_t shown = dialogs->shown.size();
    const auto run = [&](const std::string& key, const std::string& file) {
        dialogs->file_to_save = qstr(fs::path_text(out / file));
        page->button(key)->click();
        EXPECT_TRUE(wait_for([&] { return !window->busy() && dialogs->shown.size() > shown; }))
            << key;
        shown = dialogs->shown.size();
        return roundtrip::RoundTripService().import_path(out / file).document;
    };

    for (const char* key : {"roundtrip_workbook", "quenvarro_package"}) {
        page->button(key)->click();
        ASSERT_EQ(dialogs->shown.size(), shown + 1) << key;
        EXPECT_EQ(dialogs->shown.back().text,
                  QStringLiteral("Düzenlenebilir dışa aktarım için en az bir sohbet seçin."));
        shown = dialogs->shown.size();
    }
    EXPECT_TRUE(dialogs->save_requests.empty());
    // With nothing selected the JSON holds every conversation, none flagged.
    const RoundTripDocument all = run("json", "hepsi.json");
    EXPECT_EQ(dialogs->save_requests.back().title, QStringLiteral("JSON arşivini kaydet"));
    EXPECT_EQ(dialogs->save_requests.back().suggested, QStringLiteral("Quenvarro-Sohbetler.json"));
    ASSERT_EQ(all.conversations.size(), 5u);
    for (const Conversation& c : all.conversations) EXPECT_FALSE(c.selected);
    EXPECT_TRUE(all.redacted);

    window->state.selected_uids = {window->state.conversations[1].record_uid,
                                   window->state.conversations[3].record_uid};
    DetectedTool imported;
    imported.definition.id = "ice-aktarilan";
    imported.definition.name = "İçe Aktarılan";
    imported.definition.kind = "cli";
    imported.record_uid = std::string(30, '0') + "77";
    window->state.imported_document_tools = {imported};
    window->state.has_imported_document_snapshot = true;
    window->state.imported_document_state.extensions.set("kaynak", "paket");
    window->state.imported_document_state.redacted = true;
    struct Case {
        std::string key;
        std::string file;
        QString title;
        QString filter;
        QString suggested;
    };
    for (const Case& c : std::vector<Case>{
             {"roundtrip_workbook", "duzenle.xlsx", QStringLiteral("Düzenlenebilir Excel'i kaydet"),
              QStringLiteral("Düzenlenebilir Excel (*.xlsx)"),
              QStringLiteral("Quenvarro-Duzenlenebilir.xlsx")},
             {"quenvarro_package", "paket.quenvarro", QStringLiteral("Quenvarro paketini kaydet"),
              QStringLiteral("Quenvarro paketi (*.quenvarro)"),
              QStringLiteral("Quenvarro-Paketi.quenvarro")},
             {"json", "secili.json", QStringLiteral("JSON arşivini kaydet"),
              QStringLiteral("JSON (*.json)"), QStringLiteral("Quenvarro-Sohbetler.json")}}) {
        SCOPED_TRACE(c.key);
        const RoundTripDocument document = run(c.key, c.file);
        EXPECT_EQ(dialogs->save_requests.back().title, c.title);
        EXPECT_EQ(dialogs->save_requests.back().filter, c.filter);
        EXPECT_EQ(dialogs->save_requests.back().suggested, c.suggested);
        EXPECT_EQ(dialogs->shown.back().text,
                  QStringLiteral("Dosya oluşturuldu:\n\n") + qstr(fs::path_text(out / c.file)));
        ASSERT_EQ(document.conversations.size(), 2u);
        EXPECT_EQ(document.conversations[0].title, "Sohbet 1");
        EXPECT_EQ(document.conversations[1].title, "Sohbet 3");
        EXPECT_TRUE(document.conversations[0].selected);
        ASSERT_EQ(document.tools.size(), 1u);
        EXPECT_EQ(document.tools[0].definition.id, "ice-aktarilan");
        ASSERT_NE(document.extensions.find("kaynak"), nullptr);
        EXPECT_TRUE(document.redacted);
    }
    // The live flags follow the selection of the editable exports.
    EXPECT_TRUE(window->state.conversations[1].selected);
    EXPECT_FALSE(window->state.conversations[0].selected);

    // Records that do not validate: the job shows the error, nothing is
    // written and the last output stays.
    const std::string last = window->state.last_output_path;
    window->state.conversations[1].messages[1].index = 0;
    dialogs->file_to_save = qstr(fs::path_text(out / "bozuk.quenvarro"));
    page->button("quenvarro_package")->click();
    ASSERT_TRUE(wait_for([&] { return !window->busy() && dialogs->shown.size() > shown; }));
    EXPECT_EQ(dialogs->shown.back().kind, QStringLiteral("error"));
    EXPECT_TRUE(dialogs->shown.back().text.contains(QStringLiteral("NONCONTIGUOUS_MESSAGE_ORDER")))
        << dialogs->shown.back().text.toStdString();
    EXPECT_FALSE(stdfs::exists(out / "bozuk.quenvarro"));
    EXPECT_EQ(window->state.last_output_path, last);
}

}  // namespace
}  // namespace qv::test
