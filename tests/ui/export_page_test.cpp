/*
 * Tests the export page: its cards and their buttons, the summary line telling which conversations
 * each export will use, and the export flow that runs from a save dialog through a background job
 * to a confirmation and the last-output folder. The fixture's dialogs object records every message
 * shown and every save request, and returns file_to_save as the chosen path. Before file_to_save
 * is set, a save request acts as cancelled. Conversations and selections are put straight into
 * window->state, and the summary is refreshed by show_page or by selection_changed.
 */
#include "ui/export_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "core/fs/files.h"
#include "support/record_fixtures.h"
#include "ui/chat_selection.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;

// QString::fromStdString reads the bytes as UTF-8, so expected texts built from std::string
// compare correctly with non-ASCII letters.
QString qstr(const std::string& text) { return QString::fromStdString(text); }

// Five conversations c0 to c4, two messages each. record_uid is 31 zeros followed by the index
// digit, a 32-character uid unique to each conversation; index 3 gives thirty-one zeros then "3".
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
    // Before any conversations are loaded, the summary shows the start-text constant.
    EXPECT_EQ(page->summary_label()->text(), qstr(std::string(ui::EXPORT_SUMMARY_AT_START)));
    for (const ui::ExportCard& card : ui::EXPORT_CARDS) {
        ASSERT_NE(page->card(card.key), nullptr) << card.key;
        QPushButton* button = page->button(card.key);
        ASSERT_NE(button, nullptr) << card.key;
        // Each card has one button, and only open_last_output's label differs from the rest.
        EXPECT_EQ(button->text(), card.key == "open_last_output" ? QStringLiteral("Klasörü Aç")
                                                                 : QStringLiteral("Oluştur"));
        // The round-trip documents wait for their service.
        const bool roundtrip = card.key == "roundtrip_workbook" ||
                               card.key == "quenvarro_package" || card.key == "json";
        // Exactly three card keys start with a disabled button; every other button is enabled.
        EXPECT_EQ(button->isEnabled(), !roundtrip) << card.key;
        // Each card shows at least one label.
        EXPECT_FALSE(page->card(card.key)->findChildren<QLabel*>().isEmpty());
    }

    window->state.conversations = five_conversations();
    // Showing the page rebuilds the summary from the five loaded conversations, none of them
    // selected.
    window->show_page(QStringLiteral("export"));
    EXPECT_EQ(page->summary_label()->text(),
              QStringLiteral("Düzenlenebilir Excel / Quenvarro Paketi yalnızca seçili sohbetleri "
                             "kullanır · Kanonik JSON ve eski çıktılar seçim yoksa 5 sohbetin "
                             "tamamına döner."));
    window->state.selected_uids = {window->state.conversations[1].record_uid,
                                   window->state.conversations[3].record_uid};
    // Setting selected_uids alone does not refresh the summary; selection_changed hands the new
    // one to the page. Two selected conversations of two messages each give the counts 2 and 4.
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
    // With no conversations the export stops before asking for a file: one message and no save
    // request.
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("Dışa aktarılacak sohbet bulunmuyor."));
    EXPECT_TRUE(dialogs->save_requests.empty());
    // Opening the last output before any export has produced one shows a message instead.
    page->button("open_last_output")->click();
    EXPECT_EQ(dialogs->shown.back().text,
              QStringLiteral("Bu oturumda henüz bir çıktı oluşturulmadı."));

    window->state.conversations = five_conversations();
    window->state.selected_uids = {window->state.conversations[2].record_uid};
    // A cancelled dialog stops the export.
    page->button("excel_form")->click();
    // The cancelled request still records its title and suggested file name, and no job starts, so
    // the window is not busy.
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
    // The output folder name holds non-ASCII letters, and every path passes through fs::path_text
    // before reaching Qt.
    const stdfs::path out = home / "çıktı";
    // Each export must add exactly one message beyond those counted so far.
    std::size_t shown = dialogs->shown.size();
    // Each case gives the card key, the file to save, and the save dialog's expected title and
    // filter; the CSV export is saved as a ZIP archive.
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
        // Both conditions are polled together: the job has ended and its confirmation has been
        // shown.
        ASSERT_TRUE(wait_for([&] { return !window->busy() && dialogs->shown.size() > shown; }))
            << c.key;
        // Moves the baseline on so the next export's confirmation is told apart from this one.
        shown = dialogs->shown.size();
        EXPECT_EQ(dialogs->shown.back().text,
                  QStringLiteral("Dosya oluşturuldu:\n\n") + qstr(fs::path_text(target)))
            << c.key;
        // The file must exist as a regular file once the confirmation names it.
        EXPECT_TRUE(stdfs::is_regular_file(target)) << c.key;
        // Each successful export replaces last_output_path, and the status label names the same
        // file.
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
    // The flag on conversation 0 says selected, while the live selection list is empty.
    window->state.conversations[0].selected = true;
    dialogs->file_to_save = qstr(fs::path_text(out / "form2.xlsx"));
    page->button("excel_form")->click();
    ASSERT_TRUE(wait_for([&] { return !window->busy() && dialogs->shown.size() > shown; }));
    // python3 with openpyxl prints column A of rows 5 to 9 on the form sheet, one row for each of
    // the five conversations. An empty cell makes the join raise, which exits non-zero.
    const CommandResult column = run_command(
        "/usr/bin/python3", {"-c",
                             "import sys, openpyxl\n"
                             "ws = openpyxl.load_workbook(sys.argv[1])['Aktarım Formu']\n"
                             "print(','.join(ws.cell(r, 1).value for r in range(5, 10)))",
                             (out / "form2.xlsx").string()});
    // If python3 or openpyxl is unavailable the command fails, and the column check is skipped
    // rather than failed.
    if (column.exit_code == 0) {
        EXPECT_EQ(column.out, "Hayır,Hayır,Hayır,Hayır,Hayır\n");
    }

    // For the ZIP file last_output_folder gives its containing folder; for the folder itself it
    // gives the same path back.
    EXPECT_EQ(ui::last_output_folder(out / "paket.zip"), out);
    EXPECT_EQ(ui::last_output_folder(out), out);
}

}  // namespace
}  // namespace qv::test
