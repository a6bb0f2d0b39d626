/*
 * Tests the chats page's round-trip import flow from end to end. A fixture fills a window with
 * conversations whose record uids are set and exports them with RoundTripService as a workbook,
 * JSON or package file. It opens that file through RoundTripImport and waits for the background
 * job to end. Closing the review window leads through mode questions, answered from the queue in
 * dialogs->answers, to a final confirmation. Tests assert on the recorded dialogs, the status
 * label and the archive state. Cases cover the text builders, refused files, blocking validation
 * errors, cancels, a stale archive, a failed apply with rollback, and imported tools.
 */
#include "ui/roundtrip_import.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <cstdio>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "roundtrip/roundtrip_service.h"
#include "support/record_fixtures.h"
#include "ui/chats_page.h"
#include "ui/dashboard_page.h"
#include "ui/import_review_window.h"
#include "ui/tree.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;
using ui::Answer;


std::string uid(int kind, int n) {
    // "%08x%024x" writes the kind as 8 hex digits and n as 24, so every uid is 32 characters.
    // uid(1, 1) is "00000001" followed by 23 zeros and "1". The file uses kind 1 for
    // conversations, 2 for messages and 3 for tools.
    char text[33];
    std::snprintf(text, sizeof text, "%08x%024x", kind, n);
    return text;
}

// Conversations with unique record uids for them and their messages.
std::vector<Conversation> archive(int count) {
    // Each conversation has two messages, so archive(2) holds 4. Message uids use i * 10 + m,
    // which stay distinct while a conversation has fewer than ten messages.
    std::vector<Conversation> out;
    for (int i = 0; i < count; ++i) {
        Conversation c = make_conversation("c" + std::to_string(i), "Sohbet " + std::to_string(i),
                                           "Claude Code", {"soru " + std::to_string(i), "yanıt"});
        c.record_uid = uid(1, i);
        for (std::size_t m = 0; m < c.messages.size(); ++m)
            c.messages[m].record_uid = uid(2, i * 10 + static_cast<int>(m));
        out.push_back(std::move(c));
    }
    return out;
}

std::size_t messages_in(const std::vector<Conversation>& conversations) {
    std::size_t n = 0;
    // Totals message_count over all conversations, for the status line after an apply.
    for (const Conversation& c : conversations) n += c.message_count();
    return n;
}

class RoundTripImportTest : public WindowTest {
  protected:
    std::unique_ptr<ui::QuenvarroApp> open_window(int conversations = 3) {
        // The archive is set after the window is made, and show_archive puts it on screen.
        auto window = make_window(true);
        window->state.conversations = archive(conversations);
        window->show_archive();
        return window;
    }

    ui::RoundTripImport& flow(ui::QuenvarroApp& window) {
        return window.chats_page()->roundtrip_import();
    }

    // A file of the archive as it stands, in the format the name asks for.
    stdfs::path export_archive(const ui::QuenvarroApp& window, const std::string& name,
                               std::vector<DetectedTool> tools = {}) {
        const roundtrip::RoundTripService service;
        const RoundTripDocument document =
            service.build_document(window.state.conversations, tools, {}, false);
        const stdfs::path path = home.path() / name;
        // The format comes from the file name. A name that maps to none of the three writes no
        // file, yet the path is still returned.
        const std::string format = roundtrip::roundtrip_format_of(path);
        if (format == "workbook") service.export_workbook(path, document);
        if (format == "json") service.export_json(path, document);
        if (format == "package") service.export_package(path, document);
        return path;
    }

    // Opens the file and waits for the review window (or the job's end).
    ui::ImportReviewWindow* review(ui::QuenvarroApp& window, const stdfs::path& path) {
        // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
        // returning void. The result is null when the flow ended without a review window, for
        // example after an error dialog.
        EXPECT_TRUE(flow(window).inspect_file(path));
        EXPECT_TRUE(wait_for([&] { return !window.busy(); }));
        return flow(window).review_window();
    }

    // Continues from the review window through the queued answers and
    // waits for the preview job.
    void continue_review(ui::QuenvarroApp& window) {
        // Answers must be queued in dialogs->answers before this call, because closing the review
        // starts the questions.
        ui::ImportReviewWindow* shown = flow(window).review_window();
        ASSERT_NE(shown, nullptr);
        shown->close_button()->click();
        ASSERT_TRUE(wait_for([&] { return !window.busy(); }));
    }

    QStringList kinds() const {
        QStringList out;
        for (const auto& shown : dialogs->shown) out << shown.kind;
        return out;
    }
    QString status(const ui::QuenvarroApp& window) const {
        return window.status_label()->text();
    }
};

INSTANTIATE_TEST_SUITE_P(Kits, RoundTripImportTest,
                         ::testing::Values(ui::KitKind::rich, ui::KitKind::plain), kit_test_name);

TEST(RoundTripImportTexts, ReviewAndConfirmationReadLineByLine) {
    roundtrip::RoundTripImportResult result;
    result.source_kind = "workbook";
    result.redacted = true;
    // One issue each of error, warning and info gives "1 engelleyici hata, 2 uyarı", so an info
    // issue is counted with the warnings.
    result.issues.resize(3);
    result.issues[0].severity = "error";
    result.issues[1].severity = "warning";
    result.issues[2].severity = "info";
    // Each diff field lands in its own row and column. For example, changed_messages = 2 is the
    // second figure of the "Mesaj" row.
    result.diff.added_conversations = 1;
    result.diff.changed_messages = 2;
    result.diff.deleted_tools = 3;
    result.diff.reordered_transfers = 4;
    result.diff.merged_conversations = 5;
    EXPECT_EQ(ui::import_review_text(result),
              "Yapı / bütünlük: Düzenlenebilir Excel ön denetimi tamamlandı; taşınabilir kaynak "
              "imzasızdır.\n"
              "Maskeleme / kayıp: redacted=True, lossy=False\n"
              "Doğrulama: 1 engelleyici hata, 2 uyarı\n"
              "\n"
              "Eklenen / değişen / silinen / sırası değişen:\n"
              "Sohbet: 1 / 0 / 0 / 0\n"
              "Mesaj: 0 / 2 / 0 / 0\n"
              "Araç anlık görüntüsü: 0 / 0 / 3 / 0\n"
              "Aktarım kaydı: 0 / 0 / 0 / 4\n"
              "\n"
              "Birleşen sohbet: 5\n"
              "Bölünen sohbet: 0\n"
              "Sabit mesaj record_uid değerlerinin sohbet record_uid sahipliği değişimine göre "
              "hesaplanır.\n"
              "Kategoriler çakışabilir; bu değerler benzersiz etkilenmiş kayıt toplamı "
              "değildir.");

    RoundTripDocument preview;
    preview.conversations = archive(2);
    preview.tools = {make_target("aider", "Aider")};
    // The count line follows from the preview: archive(2) gives 2 conversations with 2 messages
    // each, plus 1 tool and no transfers.
    EXPECT_EQ(ui::import_confirmation_text("Birleştir", preview, result.diff),
              "Mod: Birleştir\n"
              "Belgedeki kesin kayıt sayısı: 2 sohbet, 4 mesaj, 1 araç, 0 aktarım kaydı\n"
              "Sohbet — eklenen / değişen / silinen / sırası değişen: 1 / 0 / 0 / 0\n"
              "Mesaj — eklenen / değişen / silinen / sırası değişen: 0 / 2 / 0 / 0\n"
              "Araç — eklenen / değişen / silinen / sırası değişen: 0 / 0 / 3 / 0\n"
              "Aktarım — eklenen / değişen / silinen / sırası değişen: 0 / 0 / 0 / 4\n"
              "Birleşen sohbet: 5\n"
              "Bölünen sohbet: 0\n"
              "Sabit mesaj record_uid değerlerinin sohbet record_uid sahipliği değişimine göre "
              "hesaplanır.\n"
              "Kategoriler çakışabilir; bu değerler benzersiz etkilenmiş kayıt toplamı değildir.\n"
              "\n"
              "Bu işlem yalnızca Quenvarro Studio içindeki bağımsız bağlam kopyasını günceller; "
              "satıcı veritabanlarına yazılmaz ve hedef IDE'ler başlatılmaz. Devam edilsin mi?");

    // The empty kind and "zip" are unknown, so both fall back to the generic label.
    for (const auto& [kind, label] : std::vector<std::pair<std::string, std::string>>{
             {"package", "Quenvarro paketi"},
             {"workbook", "Düzenlenebilir Excel"},
             {"json", "Kanonik JSON"},
             {"staged", "Hazırlanmış belge"},
             {"", "Quenvarro belgesi"},
             {"zip", "Quenvarro belgesi"}})
        EXPECT_EQ(ui::roundtrip_source_label(kind), label) << kind;
}

TEST_P(RoundTripImportTest, TheButtonAsksForARoundTripFile) {
    auto window = open_window();
    window->chats_page()->roundtrip_button()->click();
    // The file request is recorded; since no file comes back, no job starts and no review window
    // opens.
    ASSERT_EQ(dialogs->file_requests.size(), 1u);
    EXPECT_EQ(dialogs->file_requests[0].title,
              QStringLiteral("Paket / Düzenlenebilir Excel / Kanonik JSON aç"));
    EXPECT_EQ(dialogs->file_requests[0].filters,
              (QStringList{QStringLiteral("Quenvarro round-trip dosyaları (*.quenvarro *.xlsx "
                                          "*.json)"),
                           QStringLiteral("Quenvarro paketi (*.quenvarro)"),
                           QStringLiteral("Düzenlenebilir Excel (*.xlsx)"),
                           QStringLiteral("Kanonik JSON (*.json)")}));
    // Cancelled: nothing runs.
    EXPECT_FALSE(window->busy());
    EXPECT_EQ(flow(*window).review_window(), nullptr);
}

// A workbook a person edited in a real spreadsheet program, applied in
// each mode.
TEST_P(RoundTripImportTest, AnEditedWorkbookIsReviewedAndAppliedInEachMode) {
    struct Case {
        std::vector<Answer> answers;
        QString label;
        std::size_t conversations_after;
    };
    // Each "no" passes a mode question, and the first "yes" picks that mode. The last "yes"
    // answers the final confirmation. Adding as copies turns 3 conversations into 6, while replace
    // and merge keep 3.
    const std::vector<Case> cases = {
        {{Answer::yes, Answer::yes}, QStringLiteral("Değiştir"), 3},
        {{Answer::no, Answer::yes, Answer::yes}, QStringLiteral("Birleştir"), 3},
        {{Answer::no, Answer::no, Answer::yes, Answer::yes}, QStringLiteral("Kopya olarak ekle"),
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        dialogs->shown.clear();
        auto window = open_window();
        const stdfs::path original = export_archive(*window, "duzenle.xlsx");
        const stdfs::path edited = home.path() / "duzenlendi.xlsx";
        // Rewrites the title of the Conversations row whose record_uid is uid(1, 1), that is
        // "Sohbet 1", and saves the result under a new name.
        const CommandResult edit = run_command(
            "/usr/bin/python3",
            {"-c",
             "import sys, openpyxl\n"
             "wb = openpyxl.load_workbook(sys.argv[1])\n"
             "ws = wb['Conversations']\n"
             "head = {c.value: c.column for c in ws[1]}\n"
             "for r in range(2, ws.max_row + 1):\n"
             "    if ws.cell(r, head['record_uid']).value == sys.argv[3]:\n"
             "        ws.cell(r, head['title'], 'Tabloda düzenlendi')\n"
             "wb.save(sys.argv[2])\n",
             original.string(), edited.string(), uid(1, 1)});
        // Without python3 and openpyxl the edited file cannot be made, so the test is skipped
        // rather than failed.
        if (edit.exit_code != 0) GTEST_SKIP() << "python3-openpyxl is not usable: " << edit.err;

        // The review must leave archive_epoch as it was; an apply raises it by exactly one.
        const std::int64_t epoch = window->state.archive_epoch;
        ui::ImportReviewWindow* shown = review(*window, edited);
        ASSERT_NE(shown, nullptr) << (dialogs->shown.empty()
                                          ? std::string()
                                          : dialogs->shown.back().text.toStdString());
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("İçe Aktarım İncelemesi"));
        const QStringList lines = shown->text_box()->toPlainText().split(QLatin1Char('\n'));
        EXPECT_EQ(lines[0], QStringLiteral("Yapı / bütünlük: Düzenlenebilir Excel ön denetimi "
                                           "tamamlandı; taşınabilir kaynak imzasızdır."));
        EXPECT_EQ(lines[2], QStringLiteral("Doğrulama: 0 engelleyici hata, 0 uyarı"));
        EXPECT_EQ(lines[5], QStringLiteral("Sohbet: 0 / 1 / 0 / 0"));
        EXPECT_GE(shown->field_changes_list()->model()->rowCount(), 1);
        EXPECT_EQ(shown->field_changes_list()->model()->index(0, 0).data().toString(),
                  QStringLiteral("conversation.title"));
        // Nothing changed yet.
        EXPECT_EQ(window->state.conversations[1].title, "Sohbet 1");
        EXPECT_EQ(window->state.archive_epoch, epoch);

        dialogs->answers.assign(c.answers.begin(), c.answers.end());
        continue_review(*window);
        ASSERT_FALSE(dialogs->shown.empty());
        const auto& confirmation = dialogs->shown.back();
        EXPECT_EQ(confirmation.title, QStringLiteral("Son Onay"));
        EXPECT_TRUE(confirmation.text.startsWith(QStringLiteral("Mod: ") + c.label + QLatin1Char('\n')))
            << confirmation.text.toStdString();

        const auto& state = window->state;
        EXPECT_EQ(state.conversations.size(), c.conversations_after);
        EXPECT_EQ(state.archive_epoch, epoch + 1);
        EXPECT_TRUE(state.has_imported_document_snapshot);
        // Even in copy mode, where six conversations result, exactly one carries the edited title.
        const auto titled = std::count_if(
            state.conversations.begin(), state.conversations.end(),
            [](const Conversation& chat) { return chat.title == "Tabloda düzenlendi"; });
        EXPECT_EQ(titled, 1);
        EXPECT_EQ(window->chats_page()->chats_tree()->row_count(),
                  static_cast<int>(c.conversations_after));
        EXPECT_EQ(status(*window),
                  QStringLiteral("İçe aktarım uygulandı: %1 sohbet, %2 mesaj.")
                      .arg(state.conversations.size())
                      .arg(messages_in(state.conversations)));
        EXPECT_EQ(window->dashboard_page()->kpi_value("chats")->text(),
                  QString::number(state.conversations.size()));
    }
}

TEST_P(RoundTripImportTest, ARefusedPackageShowsItsErrorAndChangesNothing) {
    auto window = open_window();
    const stdfs::path path = home.path() / "bozuk.quenvarro";
    // A package-named file whose content is no valid package; the flow must refuse it at
    // inspection.
    fs::write_file_atomic(path, std::string("PK\x03\x04 kesinlikle bir paket değil"));
    const auto before = window->state.conversations;
    const std::int64_t epoch = window->state.archive_epoch;
    EXPECT_EQ(review(*window, path), nullptr);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_TRUE(dialogs->shown[0].text.startsWith(QStringLiteral("İşlem tamamlanamadı:\n\n")));
    // The error dialog carries a reason after its fixed prefix.
    EXPECT_GT(dialogs->shown[0].text.size(), QStringLiteral("İşlem tamamlanamadı:\n\n").size());
    EXPECT_EQ(window->state.conversations, before);
    EXPECT_EQ(window->state.archive_epoch, epoch);
    EXPECT_FALSE(window->state.has_imported_document_snapshot);
}

TEST_P(RoundTripImportTest, ABlockingErrorIsShownWithItsIssuesAndNothingIsAsked) {
    auto window = open_window();
    const stdfs::path good = export_archive(*window, "iyi.json");
    // The second conversation takes the first one's record uid.
    std::string text = fs::read_file(good, 1 << 20).value();
    for (std::size_t at = text.find(uid(1, 1)); at != std::string::npos;
         at = text.find(uid(1, 1), at))
        text.replace(at, 32, uid(1, 0));
    const stdfs::path bad = home.path() / "cift.json";
    fs::write_file_atomic(bad, text);

    ui::ImportReviewWindow* shown = review(*window, bad);
    ASSERT_NE(shown, nullptr) << (dialogs->shown.empty() ? std::string()
                                                         : dialogs->shown.back().text.toStdString());
    // A blocking review uses the application title instead of the review title.
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Quenvarro Studio"));
    EXPECT_TRUE(shown->review().blocking);
    const QString body = shown->text_box()->toPlainText();
    EXPECT_TRUE(body.split(QLatin1Char('\n'))[2].startsWith(QStringLiteral("Doğrulama: ")));
    EXPECT_TRUE(body.endsWith(QStringLiteral("\n\nEngelleyici hata bulundu; içe aktarım iptal "
                                             "edildi ve uygulama durumu değiştirilmedi.")));
    ASSERT_GE(shown->issues_table()->row_count(), 1);
    EXPECT_EQ(shown->issues_table()->shown_row(0).values[0], QStringLiteral("Hata"));
    EXPECT_FALSE(shown->issues_table()->shown_row(0).values[1].isEmpty());
    EXPECT_EQ(status(*window), QStringLiteral("İçe aktarım engelleyici doğrulama hataları "
                                              "nedeniyle iptal edildi."));
    shown->close_button()->click();
    EXPECT_TRUE(wait_for([&] { return flow(*window).review_window() == nullptr; }));
    // After closing a blocking review no mode question is asked and no snapshot is taken.
    EXPECT_FALSE(kinds().contains(QStringLiteral("question")));
    EXPECT_FALSE(window->state.has_imported_document_snapshot);
}

TEST_P(RoundTripImportTest, EveryCancelInTheModeQuestionsEndsTheFlow) {
    // Cancel at the first question, no then cancel, and three noes: each ends the flow after
    // exactly as many questions as answers.
    for (const std::vector<Answer>& answers :
         {std::vector<Answer>{Answer::cancel}, std::vector<Answer>{Answer::no, Answer::cancel},
          std::vector<Answer>{Answer::no, Answer::no, Answer::no}}) {
        dialogs->shown.clear();
        auto window = open_window();
        const stdfs::path path = export_archive(*window, "belge.quenvarro");
        ASSERT_NE(review(*window, path), nullptr);
        const auto before = window->state.conversations;
        dialogs->answers.assign(answers.begin(), answers.end());
        continue_review(*window);
        EXPECT_EQ(kinds().count(QStringLiteral("question")), static_cast<int>(answers.size()));
        EXPECT_EQ(status(*window), QStringLiteral("İçe aktarım kullanıcı tarafından iptal edildi."));
        EXPECT_EQ(window->state.conversations, before);
        EXPECT_FALSE(window->state.has_imported_document_snapshot);
    }
}

TEST_P(RoundTripImportTest, ANewReviewReplacesAnOpenOneWithoutAskingForItsMode) {
    auto window = open_window();
    const stdfs::path path = export_archive(*window, "belge.json");
    // A QPointer, because the first window is deleted later and a plain pointer would dangle.
    QPointer<ui::ImportReviewWindow> first = review(*window, path);
    ASSERT_NE(first, nullptr);
    ui::ImportReviewWindow* second = review(*window, path);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    // The deletion is not immediate, so the test waits for the pointer to become null.
    EXPECT_TRUE(wait_for([&] { return first.isNull(); }));
    EXPECT_FALSE(kinds().contains(QStringLiteral("question")));
    EXPECT_EQ(flow(*window).review_window(), second);
}

TEST_P(RoundTripImportTest, ANoAtTheFinalConfirmationAppliesNothing) {
    auto window = open_window();
    const stdfs::path path = export_archive(*window, "belge.json");
    ASSERT_NE(review(*window, path), nullptr);
    // Yes picks the first mode, and the no refuses the final confirmation.
    dialogs->answers = {Answer::yes, Answer::no};
    continue_review(*window);
    EXPECT_EQ(dialogs->shown.back().title, QStringLiteral("Son Onay"));
    EXPECT_EQ(status(*window), QStringLiteral("İçe aktarım son onayda iptal edildi."));
    EXPECT_FALSE(window->state.has_imported_document_snapshot);
}

TEST_P(RoundTripImportTest, AnArchiveThatMovedOnIsNeverApplied) {
    const QString warning = QStringLiteral(
        "İnceleme sırasında canlı arşiv durumu değişti. Eski seçim uygulanmadı; güncel farkları "
        "görmek için içe aktarımı yeniden başlatın.");
    {
        // A conversation pasted while the file is inspected.
        auto window = open_window();
        const stdfs::path path = export_archive(*window, "belge.json");
        ASSERT_TRUE(flow(*window).inspect_file(path));
        // Changes the archive while the inspection job runs, so the finished inspection is
        // discarded. The pasted conversation stays, which makes four.
        window->chats_page()->add_pasted_conversation("Yapıştırılan metin", "Yapıştırılan");
        ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
        EXPECT_EQ(flow(*window).review_window(), nullptr);
        ASSERT_FALSE(dialogs->shown.empty());
        EXPECT_EQ(dialogs->shown.back().kind, QStringLiteral("warning"));
        EXPECT_EQ(dialogs->shown.back().text, warning);
        EXPECT_EQ(status(*window), QStringLiteral("İçe aktarım incelemesi sırasında arşiv durumu "
                                                  "değişti; yeniden inceleme gerekiyor."));
        EXPECT_EQ(window->state.conversations.size(), 4u);
    }
    {
        // One more conversation selected while the preview is made: the
        // content is the same, the selection is not.
        dialogs->shown.clear();
        auto window = open_window();
        const stdfs::path path = export_archive(*window, "belge.json");
        ASSERT_NE(review(*window, path), nullptr);
        dialogs->answers = {Answer::yes, Answer::yes};
        // Clicks close directly instead of continue_review, because the selection must change
        // while the preview job is still busy.
        flow(*window).review_window()->close_button()->click();
        ASSERT_TRUE(window->busy());
        window->state.selected_uids.insert(uid(1, 2));
        ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
        EXPECT_EQ(dialogs->shown.back().text, warning);
        // A stale preview never reaches the final confirmation.
        for (const auto& shown : dialogs->shown)
            EXPECT_NE(shown.title, QStringLiteral("Son Onay"));
        EXPECT_FALSE(window->state.has_imported_document_snapshot);
    }
}

TEST_P(RoundTripImportTest, AnApplyThatFailsHalfWayLeavesTheArchiveAsItWas) {
    for (const bool restoring_works : {true, false}) {
        SCOPED_TRACE(restoring_works ? "restored" : "not restored");
        dialogs->shown.clear();
        auto window = open_window();
        window->state.selected_uids = {uid(1, 0)};
        window->show_archive();
        const stdfs::path path = export_archive(*window, "belge.json");
        // The live title changes after the export, so the state to restore differs from the file's
        // content.
        window->state.conversations[0].title = "Canlı başlık";
        window->archive_changed();
        const auto before = window->state.conversations;
        const auto selection_before = window->state.selected_uids;
        int calls = 0;
        // The first refresh call is the apply, which always throws. The second is the restore,
        // which throws only when restoring_works is false, so both cases make exactly two calls.
        flow(*window).set_refresh([&](const ui::SelectionSet& selection) {
            ++calls;
            if (calls == 1 || !restoring_works) throw std::runtime_error("çizilemedi");
            window->show_archive(selection);
        });
        ASSERT_NE(review(*window, path), nullptr);
        const std::int64_t epoch = window->state.archive_epoch;
        dialogs->answers = {Answer::yes, Answer::yes};
        continue_review(*window);

        EXPECT_EQ(calls, 2);
        EXPECT_EQ(window->state.conversations, before);
        EXPECT_EQ(window->state.selected_uids, selection_before);
        EXPECT_FALSE(window->state.has_imported_document_snapshot);
        EXPECT_TRUE(window->state.imported_document_tools.empty());
        // The epoch still rises by one even though the content was rolled back.
        EXPECT_EQ(window->state.archive_epoch, epoch + 1);
        const auto& error = dialogs->shown.back();
        EXPECT_EQ(error.kind, QStringLiteral("error"));
        if (restoring_works) {
            EXPECT_EQ(error.text, QStringLiteral("Uygulama başarısız oldu; önceki durum başarıyla "
                                                 "geri yüklendi.\n\nİçe aktarım başarısız oldu; "
                                                 "önceki durum geri yüklendi"));
        } else {
            EXPECT_EQ(error.text,
                      QStringLiteral("Uygulama başarısız oldu ve arayüz geri yüklenemedi. Bellek "
                                     "durumu geri alındı, ancak ekranla uyuşmayabilir.\n\nİçe "
                                     "aktarım başarısız oldu; arayüz geri yüklenemedi"));
        }
        EXPECT_TRUE(status(*window).startsWith(QStringLiteral("İçe aktarım uygulanamadı: İçe "
                                                              "aktarım başarısız oldu")));
    }
}

TEST_P(RoundTripImportTest, AFailedPreviewShowsItsOwnDialog) {
    auto window = open_window();
    // Builds a staged review by hand for the live epoch and selection, so only the preview's error
    // decides the outcome.
    auto staged = std::make_shared<ui::StagedImportReview>();
    staged->epoch = window->state.archive_epoch;
    staged->selection = window->state.selected_uids;
    ui::StagedModePreview failed;
    failed.mode = "merge";
    failed.mode_label = "Birleştir";
    failed.error = "belge doğrulanamadı";
    // Called directly with a failed preview; only the error dialog may follow, with no
    // confirmation.
    flow(*window).confirm_and_apply_import(staged, failed);
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("Seçilen mod için doğrulanmış önizleme oluşturulamadı; hiçbir "
                             "değişiklik uygulanmadı.\n\nbelge doğrulanamadı"));
    EXPECT_EQ(status(*window),
              QStringLiteral("İçe aktarım mod önizlemesi oluşturulamadı: belge doğrulanamadı"));
}

TEST_P(RoundTripImportTest, ImportedToolsAreHeldApartFromTheScan) {
    auto window = open_window();
    const stdfs::path path = export_archive(
        *window, "araclar.quenvarro", {make_target("aider", "Aider"), [] {
                                           DetectedTool t = make_target("codex", "Codex CLI");
                                           t.record_uid = uid(3, 1);
                                           return t;
                                       }()});
    const auto scanned = window->state.detected_tools;
    ui::ImportReviewWindow* shown = review(*window, path);
    ASSERT_NE(shown, nullptr);
    // Before any import the archive carries no tools.
    EXPECT_EQ(shown->text_box()->toPlainText().split(QLatin1Char('\n'))[7],
              QStringLiteral("Araç anlık görüntüsü: 2 / 0 / 0 / 0"));
    dialogs->answers = {Answer::yes, Answer::yes};
    continue_review(*window);
    // After the apply the two tools sit apart from the scanned ones, and detected_tools stays as
    // scanned.
    EXPECT_EQ(window->state.imported_document_tools.size(), 2u);
    EXPECT_EQ(window->state.detected_tools, scanned);
    EXPECT_TRUE(window->state.has_imported_document_snapshot);
}

}  // namespace
}  // namespace qv::test
