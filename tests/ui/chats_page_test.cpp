/*
 * Drives the chats page of a full application window through its widgets, under both UI kits, and
 * checks what the user sees and what ends up in the window state. Helpers build tools, JSON-lines
 * history files and in-memory conversations, and fill puts an archive into window->state and calls
 * archive_changed so the page rebuilds. The selection is kept as record_uid strings in
 * state.selected_uids, mirrored in each conversation's selected flag and in the table, and it must
 * survive filtering, refreshes and rediscovery. Discovery, import and tool scans run as background
 * jobs, so tests wait for busy() to clear before checking results, and they read raised dialogs
 * and file requests back from dialogs.
 */
#include "ui/chats_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/service/conversation_discovery_service.h"
#include "ui/chat_preview.h"
#include "ui/conversation_window.h"
#include "ui/dashboard_page.h"
#include "ui/paste_dialog.h"
#include "ui/theme.h"
#include "ui/tree.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

namespace stdfs = std::filesystem;

// Builds the QString from the view's bytes and explicit length, so Turkish UTF-8 text compares
// correctly and the view need not end in a null byte.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Title that every warning dialog raised by the page is expected to carry in these tests.
const QString APP_TITLE = QStringLiteral("Quenvarro Studio");

// A tool whose history is the given folder, read by the general adapter.
DetectedTool history_tool(const stdfs::path& folder, std::string name = "Yerel Araç",
                          bool installed = true) {
    // Uses the generic adapter with the folder as its only data hint; the status text follows
    // installed, so the source menu shows the name plus Yüklü or Bulunamadı.
    DetectedTool tool;
    tool.definition.id = "yerel-arac";
    tool.definition.name = std::move(name);
    tool.definition.kind = "cli";
    tool.definition.adapter = "generic";
    tool.definition.supports_local_history = true;
    tool.definition.data_hints = {fs::path_text(folder)};
    tool.installed = installed;
    tool.status = installed ? "Yüklü" : "Bulunamadı";
    return tool;
}

// A tool found installed that keeps no history: the source menu then has
// nothing to offer.
DetectedTool tool_without_history() {
    // Adapter, data hints and the history flag stay at their defaults; the source-menu tests show
    // that such a tool is not offered.
    DetectedTool tool;
    tool.definition.id = "editor";
    tool.definition.name = "Editör";
    tool.installed = true;
    tool.status = "Yüklü";
    return tool;
}

// Writes one JSON line for the user message, then replies assistant lines numbered from 0, so
// chat_file("x", 3) gives four lines. first is inserted unescaped, so it must hold no quote or
// backslash. Adjacent literals join, so each line closes with a quote, a brace and a newline.
std::string chat_file(const std::string& first, int replies = 1) {
    std::string out = R"({"role":"user","content":")" + first +
                      R"("})"
                      "\n";
    for (int i = 0; i < replies; ++i)
        out += R"({"role":"assistant","content":"yanıt )" + std::to_string(i) +
               R"("})"
               "\n";
    return out;
}

// Roles alternate starting with user, and each content is the title plus mesajı and the index; the
// id is id- plus the title, and record_uid is not set here.
Conversation conversation(const std::string& title, const std::string& updated,
                          std::size_t messages = 1) {
    Conversation c;
    c.id = "id-" + title;
    c.title = title;
    c.source_tool_name = "Codex";
    c.updated_at = updated;
    c.workspace_path = "/proje/" + title;
    for (std::size_t i = 0; i < messages; ++i) {
        ChatMessage m;
        m.index = static_cast<std::int64_t>(i);
        m.role = i % 2 == 0 ? "user" : "assistant";
        m.content = title + " mesajı " + std::to_string(i);
        c.messages.push_back(std::move(m));
    }
    return c;
}

// Five conversations, newest first: alfa, beta, gama, delta, epsilon.
std::vector<Conversation> five_conversations() {
    // updated_at falls by one day per entry, so the given order is newest first and positions 0 to
    // 4 stay alfa to epsilon.
    return {conversation("alfa", "2025-05-05"), conversation("beta", "2025-05-04"),
            conversation("gama", "2025-05-03"), conversation("delta", "2025-05-02"),
            conversation("epsilon", "2025-05-01")};
}

// Reads record_uid values from the archive as it stands after fill, since the selection set keys
// on record_uid and not on position.
std::vector<std::string> uids(const std::vector<Conversation>& archive,
                              std::initializer_list<int> positions) {
    std::vector<std::string> out;
    for (int p : positions) out.push_back(archive[static_cast<std::size_t>(p)].record_uid);
    return out;
}

ui::SelectionSet set_of(const std::vector<std::string>& items) {
    return ui::SelectionSet(items.begin(), items.end());
}

// Each conversation's selected flag, in archive order, compared against the set to check that the
// two stay in step.
std::vector<bool> flags(const std::vector<Conversation>& archive) {
    std::vector<bool> out;
    for (const Conversation& c : archive) out.push_back(c.selected);
    return out;
}

class ChatsPageTest : public WindowTest {
  protected:
    // Must run before any other helper, since window and page start empty; statuses only collects
    // status_changed texts emitted after this connect.
    void open(ui::QuenvarroApp::Options options = {}) {
        window = make_window_from(std::move(options));
        page = window->chats_page();
        ASSERT_NE(page, nullptr);
        window->show_page(QStringLiteral("chats"));
        QObject::connect(window.get(), &ui::QuenvarroApp::status_changed,
                         [this](const QString& text) { statuses << text; });
    }
    // archive_changed is called after the swap so the page rebuilds from the new archive.
    void fill(std::vector<Conversation> archive) {
        window->state.conversations = std::move(archive);
        window->archive_changed();
    }
    const std::vector<Conversation>& archive() const { return window->state.conversations; }
    ui::Tree* tree() const { return page->chats_tree(); }
    // isVisibleTo asks about visibility relative to the window, so it gives an answer even while
    // the window itself has never been shown.
    bool placeholder_shown() const { return page->chats_placeholder()->isVisibleTo(window.get()); }
    // Texts of the recorded dialogs of one kind, such as warning or info, in the order they were
    // raised.
    QStringList dialog_texts(const char* kind) const {
        QStringList out;
        for (const auto& shown : dialogs->shown) {
            if (shown.kind == QLatin1String(kind)) out << shown.text;
        }
        return out;
    }
    // Background jobs set busy(); waiting for it to clear lets results, statuses and dialogs
    // settle before the checks.
    void run_to_idle() {
        ASSERT_TRUE(wait_for([&] { return !window->busy(); }));
    }

    std::unique_ptr<ui::QuenvarroApp> window;
    ui::ChatsPage* page = nullptr;
    QStringList statuses;
};

// Every TEST_P runs twice, once with the rich kit and once with the plain one, with each instance
// named by kit_test_name.
INSTANTIATE_TEST_SUITE_P(Kits, ChatsPageTest,
                         ::testing::Values(ui::KitKind::rich, ui::KitKind::plain), kit_test_name);

TEST_P(ChatsPageTest, BeforeAnythingIsFoundThePageGuidesTheUser) {
    // With no tool scan yet, the menu holds one guidance item and yields no source tool.
    open();
    EXPECT_EQ(page->source_menu()->count(), 1);
    EXPECT_EQ(page->source_menu()->currentText(),
              QStringLiteral("Önce araç taraması tamamlanacak"));
    EXPECT_FALSE(page->selected_source_tool().has_value());
    EXPECT_EQ(page->chat_count_label()->text(), QStringLiteral("Henüz sohbet bulunmadı"));
    EXPECT_TRUE(placeholder_shown());
    EXPECT_EQ(page->chats_placeholder()->text(),
              QStringLiteral("Henüz sohbet yok\n\nYukarıdan bir kaynak araç seçip “Sohbetleri "
                             "Bul” düğmesine basın,\nya da “Elle kaynak ekle” satırından bir "
                             "dosya alın."));
    EXPECT_EQ(page->chat_preview_label()->text(), QStringLiteral("Önizleme"));
    // The preview box is read-only and shows a prompt until a chat is selected.
    EXPECT_EQ(page->chat_preview_box()->toPlainText(),
              QStringLiteral("Önizleme için listeden bir sohbet seçin."));
    EXPECT_TRUE(page->chat_preview_box()->isReadOnly());
    EXPECT_EQ(page->search_field()->placeholderText(),
              QStringLiteral("Sohbet, kaynak, proje veya önizleme ara…"));
    // Round-trip and import stay enabled even with no source tool.
    EXPECT_TRUE(page->roundtrip_button()->isEnabled());
    EXPECT_TRUE(page->import_button()->isEnabled());
    EXPECT_EQ(tree()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QStringList headings;
    for (int i = 0; i < 6; ++i) headings << tree()->heading(i);
    EXPECT_EQ(headings, (QStringList{QStringLiteral("BAŞLIK"), QStringLiteral("KAYNAK"),
                                     QStringLiteral("MESAJ"), QStringLiteral("GÜNCELLEME"),
                                     QStringLiteral("PROJE"), QStringLiteral("ÖNIZLEME")}));

    // Discovery needs a source tool: the placeholder names none.
    page->discover_button()->click();
    // The click raises a warning and starts no job, so busy() stays false and exactly one dialog
    // is recorded.
    EXPECT_FALSE(window->busy());
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs->shown[0].title, APP_TITLE);
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("Önce geçerli bir kaynak araç seçin."));

    // A search over an empty archive still says the archive is empty.
    page->search_field()->setText(QStringLiteral("x"));
    // The archive is empty, so its own text wins over the no-match text, while the count label
    // still marks the filter with 0 / 0.
    EXPECT_EQ(page->chats_placeholder()->text(), qstr(ui::CHATS_EMPTY_TEXT));
    EXPECT_EQ(page->chat_count_label()->text(), QStringLiteral("0 / 0 sohbet · filtre etkin"));
}

TEST_P(ChatsPageTest, SourceMenuShowsTheScanAndTakesTheUsersChoice) {
    test::TempDir folder;
    open();
    DetectedTool first = history_tool(folder.path(), "Alfa CLI");
    DetectedTool second = history_tool(folder.path(), "Beta CLI");
    second.definition.id = "beta";
    window->on_tools_scanned({first, second, tool_without_history()});
    // The tool without history is left out, so three tools give two menu items, each a name and a
    // status joined by a spaced dot, with the first one picked.
    ASSERT_EQ(page->source_menu()->count(), 2);
    EXPECT_EQ(page->source_menu()->itemText(0), QStringLiteral("Alfa CLI  ·  Yüklü"));
    EXPECT_EQ(page->source_menu()->currentText(), QStringLiteral("Alfa CLI  ·  Yüklü"));

    // A Down key press moves the combo to the next item as a user would; the selected source tool
    // and the manual tool both follow it.
    QTest::keyClick(page->source_menu(), Qt::Key_Down);
    EXPECT_EQ(page->source_menu()->currentText(), QStringLiteral("Beta CLI  ·  Yüklü"));
    ASSERT_TRUE(page->selected_source_tool().has_value());
    EXPECT_EQ(page->selected_source_tool()->id(), "beta");
    EXPECT_EQ(page->manual_tool().id(), "beta");
    // A rescan keeps the choice.
    window->on_tools_scanned({first, second});
    // After both tools are scanned again unchanged, Beta stays current instead of the menu
    // resetting to its first item.
    EXPECT_EQ(page->source_menu()->currentText(), QStringLiteral("Beta CLI  ·  Yüklü"));

    // Nothing keeps a history: no source, and manual sources fall back.
    window->on_tools_scanned({tool_without_history()});
    EXPECT_EQ(page->source_menu()->count(), 1);
    EXPECT_EQ(page->source_menu()->currentText(), QStringLiteral("Uygun kaynak bulunamadı"));
    EXPECT_FALSE(page->selected_source_tool().has_value());
    // With no history tool to offer, manual imports fall back to the Manuel İçe Aktarım tool.
    EXPECT_EQ(page->manual_tool().name(), "Manuel İçe Aktarım");
}

TEST_P(ChatsPageTest, SelectionSurvivesFilteringAndRefreshes) {
    open();
    fill(five_conversations());
    EXPECT_EQ(page->chat_count_label()->text(),
              QStringLiteral("5 sohbet · seçim için Ctrl/Shift kullanın, çift tıklayarak "
                             "önizleyin"));
    EXPECT_FALSE(placeholder_shown());

    // Three selected in the table: alfa, beta, gama.
    tree()->select_positions({0, 1, 2});
    // Selecting rows in the table writes their record_uid values to state.selected_uids and sets
    // the flags of those three conversations.
    EXPECT_EQ(window->state.selected_uids, set_of(uids(archive(), {0, 1, 2})));
    EXPECT_EQ(flags(archive()), (std::vector<bool>{true, true, true, false, false}));

    // Only beta is shown, still selected; then nothing is picked.
    page->search_field()->setText(QStringLiteral("  BETA "));
    EXPECT_EQ(tree()->row_count(), 1);
    EXPECT_EQ(page->chat_count_label()->text(), QStringLiteral("1 / 5 sohbet · filtre etkin"));
    EXPECT_EQ(tree()->selected_keys(), QStringList{qstr(archive()[1].record_uid)});
    // Clearing the table while it is filtered drops only the shown beta; the hidden alfa and gama
    // keep their state, and archive_selection reports the same set.
    tree()->clearSelection();
    EXPECT_EQ(window->state.selected_uids, set_of(uids(archive(), {0, 2})));
    EXPECT_EQ(ui::archive_selection(*window), set_of(uids(archive(), {0, 2})));
    EXPECT_EQ(flags(archive()), (std::vector<bool>{true, false, true, false, false}));

    // The hidden two show up selected again.
    page->search_field()->clear();
    EXPECT_EQ(tree()->row_count(), 5);
    EXPECT_EQ(tree()->selected_keys(),
              (QStringList{qstr(archive()[0].record_uid), qstr(archive()[2].record_uid)}));

    // A rebuild keeps the selection; a conversation that left the archive
    // leaves the selection too.
    window->state.conversations.erase(window->state.conversations.begin());
    window->archive_changed();
    EXPECT_EQ(window->state.selected_uids, set_of(uids(archive(), {1})));
    EXPECT_EQ(tree()->selected_keys(), QStringList{qstr(archive()[1].record_uid)});
    EXPECT_EQ(flags(archive()), (std::vector<bool>{false, true, false, false}));

    // The selection is by record_uid: a twin with the same id stays apart.
    Conversation twin = archive()[1];
    // The copy of gama keeps its id but gets a new record_uid, so the rebuild leaves it unselected
    // and the set unchanged.
    twin.record_uid = new_record_uid();
    twin.selected = false;
    window->state.conversations.push_back(twin);
    window->archive_changed();
    EXPECT_EQ(window->state.selected_uids, set_of(uids(archive(), {1})));
    EXPECT_FALSE(archive().back().selected);

    // A given set replaces the selection.
    window->archive_changed(set_of(uids(archive(), {3, 4})));
    EXPECT_EQ(tree()->selected_keys(),
              (QStringList{qstr(archive()[3].record_uid), qstr(archive()[4].record_uid)}));
    EXPECT_EQ(flags(archive()), (std::vector<bool>{false, false, false, true, true}));
}

TEST_P(ChatsPageTest, SelectAllTakesTheShownRowsAndClearTakesEverything) {
    open();
    fill(five_conversations());
    // The search covers title, source Codex, project /proje/<title> and preview, and among these
    // only alfa, delta and epsilon contain an l.
    tree()->select_positions({2});  // gama
    // "l": alfa, delta and epsilon; gama is hidden.
    page->search_field()->setText(QStringLiteral("l"));
    ASSERT_EQ(tree()->row_count(), 3);
    EXPECT_TRUE(tree()->selected_keys().isEmpty());

    // Select all adds the three shown rows to the set without dropping the hidden gama, which
    // gives positions 0, 2, 3 and 4.
    page->select_all_button()->click();
    EXPECT_EQ(window->state.selected_uids, set_of(uids(archive(), {0, 2, 3, 4})));
    EXPECT_EQ(tree()->selected_keys().size(), 3);
    EXPECT_EQ(flags(archive()), (std::vector<bool>{true, false, true, true, true}));

    // Clear empties the whole set, hidden rows included, so nothing is selected once the filter is
    // removed.
    page->clear_selection_button()->click();
    EXPECT_TRUE(window->state.selected_uids.empty());
    EXPECT_EQ(flags(archive()), std::vector<bool>(5, false));
    page->search_field()->clear();
    EXPECT_TRUE(tree()->selected_keys().isEmpty());

    // Select all without a filter, then filter to nothing and clear.
    page->select_all_button()->click();
    EXPECT_EQ(flags(archive()), std::vector<bool>(5, true));
    // A non-empty archive with no match shows the filter text, not the empty-archive text; the set
    // keeps all five even though none is shown.
    page->search_field()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(placeholder_shown());
    EXPECT_EQ(page->chats_placeholder()->text(),
              QStringLiteral("Filtreyle eşleşen sohbet bulunamadı.\n\nArama kutusunu "
                             "temizleyerek tüm sohbetleri görebilirsiniz."));
    EXPECT_EQ(window->state.selected_uids.size(), 5u);
    page->clear_chat_selection();
    EXPECT_TRUE(window->state.selected_uids.empty());
    page->search_field()->clear();
    EXPECT_FALSE(placeholder_shown());
    EXPECT_EQ(page->selected_conversations().size(), 0u);
    // With the set empty, passing true makes selected_conversations fall back to all five
    // conversations.
    EXPECT_EQ(page->selected_conversations(true).size(), 5u);
}

TEST_P(ChatsPageTest, SearchLooksInTitleSourceProjectAndPreviewCaseFolded) {
    open();
    std::vector<Conversation> chats = five_conversations();
    // Each change is the only match for one query: ß folds to ss, İ folds to i with a combining
    // dot, and delta's message matches a single-spaced query despite its blank runs and newline.
    chats[1].source_tool_name = "Straße Studio";
    chats[2].workspace_path = "C:/İŞ/proje";
    chats[3].messages[0].content = "  Bir   ÖZEL\n konu ";
    fill(std::move(chats));
    struct Case {
        const char* query;
        int shown;
    };
    // mesajı finds four because delta's first message was replaced; a blank query shows all five.
    const Case cases[] = {{"STRASSE", 1}, {"i̇ş/proje", 1}, {"bir özel konu", 1},
                          {"EPSILON", 1}, {"mesajı", 4},   {"  ", 5}};
    for (const Case& c : cases) {
        page->search_field()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(tree()->row_count(), c.shown) << c.query;
    }
    // Filtering hides rows; the table keeps them all.
    page->search_field()->setText(QStringLiteral("STRASSE"));
    // Filtering hides rows instead of removing them, so the model keeps five rows while shown_row
    // counts only visible ones, here beta with its message count and first message.
    EXPECT_EQ(tree()->rows().rowCount(), 5);
    EXPECT_EQ(tree()->shown_row(0).values,
              (QStringList{QStringLiteral("beta"), QStringLiteral("Straße Studio"),
                           QStringLiteral("1"), QStringLiteral("2025-05-04"),
                           QStringLiteral("/proje/beta"), QStringLiteral("beta mesajı 0")}));
}

TEST_P(ChatsPageTest, PreviewWaitsForAPauseAndShowsTheFirstSelected) {
    open();
    std::vector<Conversation> chats = five_conversations();
    chats[2] = conversation("gama", "2025-05-03", 31);
    fill(std::move(chats));
    // The refresh after filling schedules a render of "nothing selected".
    ASSERT_TRUE(wait_for([&] { return !page->preview_pending(); }));

    // After two quick selection changes the render is only scheduled, so the box still shows the
    // empty text until the pause ends.
    tree()->select_positions({3});
    tree()->select_positions({2, 3});
    EXPECT_TRUE(page->preview_pending());
    EXPECT_EQ(page->chat_preview_box()->toPlainText(), qstr(ui::PREVIEW_EMPTY_TEXT));
    ASSERT_TRUE(wait_for([&] { return !page->preview_pending(); }));
    // Of delta and gama, the preview takes gama, the first selected in archive order, and its 31
    // messages end the text with the truncation note.
    EXPECT_EQ(page->chat_preview_label()->text(), QStringLiteral("gama · 31 mesaj"));
    const QString text = page->chat_preview_box()->toPlainText();
    EXPECT_EQ(text, qstr(ui::build_chat_preview_text(archive()[2])));
    EXPECT_TRUE(text.endsWith(qstr(ui::PREVIEW_TRUNCATED_NOTE)));
    // Under both kits the preview box uses a 10-point Consolas font.
    EXPECT_EQ(page->chat_preview_box()->font().family(), QStringLiteral("Consolas"));
    EXPECT_EQ(page->chat_preview_box()->font().pointSize(), 10);

    // Clearing schedules another render, which brings back the default heading and the empty text.
    page->clear_chat_selection();
    ASSERT_TRUE(wait_for([&] { return !page->preview_pending(); }));
    EXPECT_EQ(page->chat_preview_label()->text(), QStringLiteral("Önizleme"));
    EXPECT_EQ(page->chat_preview_box()->toPlainText(), qstr(ui::PREVIEW_EMPTY_TEXT));
}

TEST_P(ChatsPageTest, DoubleClickOpensTheWholeConversation) {
    open();
    std::vector<Conversation> chats = five_conversations();
    chats[1] = conversation("beta", "2025-05-04", 40);
    chats[1].source_path = "/geçmiş/beta.jsonl";
    chats[1].messages[0].content = "anahtar sk-abcdefghijklmnopqrstuvwxyz123456";
    fill(std::move(chats));
    // With nothing selected there is no chat to preview.
    EXPECT_EQ(page->preview_selected_chat(), nullptr);

    // The window must be shown and exposed so that visualRect gives real geometry and the double
    // click reaches the viewport.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect row = tree()->visualRect(tree()->model()->index(1, 0));
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(wait_for([&] { return page->conversation_window() != nullptr; }));
    ui::ConversationWindow* shown = page->conversation_window();
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("beta"));
    // The opened window is sized 900 by 650, and its caption joins source tool, message count and
    // source path.
    EXPECT_EQ(shown->size(), QSize(900, 650));
    EXPECT_EQ(shown->title_label()->text(), QStringLiteral("beta"));
    EXPECT_EQ(shown->caption_label()->text(),
              QStringLiteral("Codex · 40 mesaj · /geçmiş/beta.jsonl"));
    // Every message, not masked.
    EXPECT_EQ(shown->text_box()->toPlainText(), qstr(archive()[1].to_markdown()));
    EXPECT_TRUE(shown->text_box()->toPlainText().contains(QStringLiteral("sk-abcdefghij")));
    EXPECT_TRUE(shown->text_box()->isReadOnly());
    EXPECT_EQ(shown->text_box()->font().family(), QStringLiteral("Consolas"));
    shown->close();
}

TEST_P(ChatsPageTest, DiscoveryMergesByIdAndKeepsTheSelection) {
    test::TempDir history;
    // Two files sit at the top and one in a subfolder; all three are found, so discovery searches
    // below the history folder.
    history.write("a.jsonl", chat_file("Birinci sohbet"));
    history.write("b.jsonl", chat_file("İkinci sohbet"));
    history.write("alt/c.jsonl", chat_file("Üçüncü sohbet"));
    // The real service, with the cache in the test's home folder.
    open();
    window->on_tools_scanned({history_tool(history.path())});
    EXPECT_EQ(page->source_menu()->currentText(), QStringLiteral("Yerel Araç  ·  Yüklü"));

    page->discover_button()->click();
    // The click starts a background job: busy() turns true at once, and the placeholder and status
    // report the scan before it ends.
    EXPECT_TRUE(window->busy());
    EXPECT_EQ(page->chats_placeholder()->text(),
              QStringLiteral("Yerel Araç sohbetleri taranıyor…"));
    EXPECT_EQ(statuses.last(), QStringLiteral("Yerel Araç sohbetleri bulunuyor…"));
    run_to_idle();

    ASSERT_EQ(archive().size(), 3u);
    // archive_epoch counts archive changes: discovery bumps it to 1, the paste to 2 and the second
    // discovery to 3.
    EXPECT_EQ(window->state.archive_epoch, 1);
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [&](const QString& s) {
        return s.startsWith(QStringLiteral("Sohbet verisi okunuyor: ")) &&
               s.endsWith(QStringLiteral(".jsonl"));
    }));
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Yerel Araç: 3 sohbet bulundu; toplam arşiv 3 sohbet."));
    EXPECT_EQ(window->dashboard_page()->kpi_value("chats")->text(), QStringLiteral("3"));
    EXPECT_EQ(archive()[0].source_tool_name, "Yerel Araç");
    EXPECT_EQ(tree()->row_count(), 3);
    EXPECT_TRUE(dialogs->shown.empty());
    // Waits for the cache save to finish before checking that the cache file exists at its default
    // path.
    window->discovery()->cache()->wait_for_save();
    EXPECT_TRUE(stdfs::exists(discovery::DiscoveryCache::default_path()));

    // The user selects one; a paste adds one of their own.
    const int picked = 1;
    const std::string picked_uid = archive()[picked].record_uid;
    const std::string picked_id = archive()[picked].id;
    tree()->select_positions({picked});
    // The paste adds a fourth conversation and leaves the selected one in place.
    page->add_pasted_conversation("kendi notum", "Not");
    ASSERT_EQ(archive().size(), 4u);
    EXPECT_EQ(window->state.archive_epoch, 2);

    // Discovering again replaces the three by id; the cache keeps their
    // record_uid, so the selection holds.
    page->discover_button()->click();
    run_to_idle();
    ASSERT_EQ(archive().size(), 4u);
    EXPECT_EQ(window->state.archive_epoch, 3);
    // Only the picked record_uid is in the set, its conversation carries the same uid and flag,
    // and the table shows it selected; the status counts 3 found against 4 in the archive.
    EXPECT_EQ(window->state.selected_uids, ui::SelectionSet{picked_uid});
    const auto it = std::find_if(archive().begin(), archive().end(),
                                 [&](const Conversation& c) { return c.id == picked_id; });
    ASSERT_NE(it, archive().end());
    EXPECT_EQ(it->record_uid, picked_uid);
    EXPECT_TRUE(it->selected);
    EXPECT_EQ(tree()->selected_keys(), QStringList{qstr(picked_uid)});
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Yerel Araç: 3 sohbet bulundu; toplam arşiv 4 sohbet."));
    EXPECT_EQ(window->dashboard_page()->kpi_value("chats")->text(), QStringLiteral("4"));
}

TEST_P(ChatsPageTest, OversizedFilesAreListedAndNothingFoundIsSaid) {
    test::TempDir history;
    // Twelve empty files are grown to 97 × 1048576 = 101,711,872 bytes each, above the 96 MB limit
    // that the warning names.
    for (int i = 0; i < 12; ++i) {
        const stdfs::path file = history.write("buyuk-" + std::to_string(i) + ".jsonl", "");
        // Sparse: only its size is looked at.
        stdfs::resize_file(file, 97u * 1048576u);
    }
    open();
    window->on_tools_scanned({history_tool(history.path())});
    page->discover_button()->click();
    run_to_idle();

    // No file is read, so the archive stays empty, the status adds the skipped count, and one
    // warning and one info dialog are raised.
    EXPECT_TRUE(archive().empty());
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Yerel Araç: 0 sohbet bulundu; toplam arşiv 0 sohbet. 12 sohbet boyut "
                             "sınırını aştığı için okunamadı."));
    const QStringList warnings = dialog_texts("warning");
    ASSERT_EQ(warnings.size(), 1);
    const QStringList lines = warnings[0].split(u'\n');
    // The warning lists at most eight files: a heading, a blank line, eight file lines and one
    // tail line make 11 lines, and 12 - 8 = 4 files are left for the tail.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(
        lines[0],
        QStringLiteral("12 sohbet 96 MB sınırını aştığı için okunamadı ve listede yer almıyor:"));
    EXPECT_EQ(lines[1], QString());
    for (int i = 2; i < 10; ++i) {
        // Each file line gives its name and its size in MB, 97 here.
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("· buyuk-"))) << lines[i].toStdString();
        EXPECT_TRUE(lines[i].endsWith(QStringLiteral(".jsonl (97 MB)"))) << lines[i].toStdString();
    }
    EXPECT_EQ(lines[10], QStringLiteral("· … ve 4 dosya daha"));
    EXPECT_EQ(dialog_texts("info"), QStringList{qstr(ui::NOTHING_FOUND_TEXT)});
    // The table says what it says for an empty archive again.
    EXPECT_EQ(page->chats_placeholder()->text(), qstr(ui::CHATS_EMPTY_TEXT));
}

TEST_P(ChatsPageTest, ImportedFilesGoToTheMenusToolOrTheManualOne) {
    test::TempDir files;
    const stdfs::path a = files.write("a.jsonl", chat_file("Dosyadan gelen", 3));
    const stdfs::path b = files.write(
        "notlar.md", "# Notlar\n\nBu bir Markdown sohbet notudur ve yeterince uzundur.\n");
    open();
    window->on_tools_scanned({history_tool(files.path())});

    // Cancelled: nothing happens.
    page->import_button()->click();
    // With files_to_choose empty the file request acts as cancelled: one request is recorded with
    // its title and filters, and no job starts.
    ASSERT_EQ(dialogs->file_requests.size(), 1u);
    EXPECT_EQ(dialogs->file_requests[0].title, QStringLiteral("Sohbet dosyalarını seçin"));
    EXPECT_EQ(dialogs->file_requests[0].filters,
              (QStringList{QStringLiteral("Desteklenen sohbet verileri (*.json *.jsonl *.ndjson "
                                          "*.md *.txt *.db *.sqlite *.sqlite3 *.vscdb)"),
                           QStringLiteral("Tüm dosyalar (") + ui::all_files_pattern() +
                               QStringLiteral(")")}));
    EXPECT_FALSE(window->busy());

    // Choosing a JSON-lines file and a Markdown file gives two conversations, both tagged with the
    // menu tool's id and name.
    dialogs->files_to_choose = {qstr(fs::path_text(a)), qstr(fs::path_text(b))};
    page->import_button()->click();
    EXPECT_EQ(statuses.last(), QStringLiteral("Seçilen dosyalar okunuyor…"));
    run_to_idle();
    ASSERT_EQ(archive().size(), 2u);
    for (const Conversation& c : archive()) {
        EXPECT_EQ(c.source_tool_id, "yerel-arac");
        EXPECT_EQ(c.source_tool_name, "Yerel Araç");
    }
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Yerel Araç: 2 sohbet bulundu; toplam arşiv 2 sohbet."));
    EXPECT_EQ(window->state.archive_epoch, 1);

    // With no tool in the menu the files are the manual tool's.
    window->on_tools_scanned({tool_without_history()});
    const stdfs::path c = files.write("c.jsonl", chat_file("Elle alınan"));
    dialogs->files_to_choose = {qstr(fs::path_text(c))};
    // Calls import_chat_files directly; the new conversation is found by its title, since the test
    // does not rely on its position.
    page->import_chat_files();
    run_to_idle();
    ASSERT_EQ(archive().size(), 3u);
    const auto manual = std::find_if(archive().begin(), archive().end(), [](const Conversation& x) {
        return x.title == "Elle alınan";
    });
    ASSERT_NE(manual, archive().end());
    EXPECT_EQ(manual->source_tool_id, "manual-import");
    EXPECT_EQ(manual->source_tool_name, "Manuel İçe Aktarım");
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Manuel İçe Aktarım: 1 sohbet bulundu; toplam arşiv 3 sohbet."));
    // Neither import raised a dialog.
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_P(ChatsPageTest, PasteAddsATopConversationAndRefusesBlankText) {
    open();
    // gelecek is dated far ahead, so sorting by date would put it first; the pasted conversation
    // still lands at position 0.
    std::vector<Conversation> chats = {conversation("gelecek", "2999-01-01"),
                                       conversation("eski", "2001-01-01")};
    fill(std::move(chats));
    tree()->select_positions({1});
    // Kept to check that adding the paste leaves the selection as it was.
    const ui::SelectionSet selected = window->state.selected_uids;

    ui::PasteDialog* dialog = page->open_paste_dialog();
    ASSERT_TRUE(wait_for([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Metin / Sohbet Yapıştır"));
    EXPECT_EQ(dialog->size(), QSize(820, 620));
    EXPECT_EQ(dialog->title_field()->text(), QStringLiteral("Manuel sohbet aktarımı"));

    // Whitespace-only text is refused with a warning; the dialog stays open and neither the
    // archive nor the epoch changes.
    dialog->text_box()->setPlainText(QStringLiteral("  \n\t \n "));
    dialog->add_button()->click();
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("warning"));
    EXPECT_EQ(dialogs->shown[0].title, APP_TITLE);
    EXPECT_EQ(dialogs->shown[0].text, QStringLiteral("Metin alanı boş."));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(archive().size(), 2u);
    EXPECT_EQ(window->state.archive_epoch, 1);

    // A blank title falls back to Manuel sohbet, not to the field's default text, and the body
    // loses its outer whitespace while the second line's indent survives.
    dialog->title_field()->setText(QStringLiteral("   "));
    dialog->text_box()->setPlainText(QStringLiteral("\n  Merhaba dünya\n  ikinci satır \n"));
    dialog->add_button()->click();
    ASSERT_EQ(archive().size(), 3u);
    // At the top, before a newer one: no re-sorting.
    const Conversation& pasted = archive()[0];
    EXPECT_EQ(pasted.title, "Manuel sohbet");
    ASSERT_EQ(pasted.messages.size(), 1u);
    EXPECT_EQ(pasted.messages[0].content, "Merhaba dünya\n  ikinci satır");
    EXPECT_EQ(pasted.source_tool_id, "manual-import");
    EXPECT_EQ(pasted.source_tool_name, "Manuel İçe Aktarım");
    EXPECT_EQ(pasted.source_path, "");
    EXPECT_FALSE(pasted.selected);
    EXPECT_EQ(window->state.selected_uids, selected);
    EXPECT_EQ(window->state.archive_epoch, 2);
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Yapıştırılan sohbet arşive eklendi."));
    EXPECT_EQ(window->dashboard_page()->kpi_value("chats")->text(), QStringLiteral("3"));
    EXPECT_EQ(tree()->shown_row(0).values[0], QStringLiteral("Manuel sohbet"));
    // The dialog closes after a successful add, so paste_dialog() goes back to null.
    ASSERT_TRUE(wait_for([&] { return page->paste_dialog() == nullptr; }));

    // With a real tool in the menu, pasted text is that tool's.
    test::TempDir folder;
    // Once a history tool is in the menu, add_pasted_conversation tags the paste with that tool
    // and uses the given title.
    window->on_tools_scanned({history_tool(folder.path())});
    page->add_pasted_conversation("başka metin", "Başlıklı");
    EXPECT_EQ(archive()[0].source_tool_name, "Yerel Araç");
    EXPECT_EQ(archive()[0].title, "Başlıklı");
}

TEST_P(ChatsPageTest, SelectionChangesDoNotCountAsArchiveChanges) {
    open();
    fill(five_conversations());
    const auto epoch = window->state.archive_epoch;
    // Selecting, select all, filtering and clearing only touch the selection, so archive_epoch
    // must not move.
    tree()->select_positions({0, 2});
    page->select_all_chats();
    page->search_field()->setText(QStringLiteral("beta"));
    page->clear_chat_selection();
    EXPECT_EQ(window->state.archive_epoch, epoch);
}

TEST_P(ChatsPageTest, DiscoveryRefusedWhileAJobRunsLeavesThePlaceholderAlone) {
    // The gate holds the tool-scan job until it is opened, which keeps the window busy while
    // discovery is tried.
    auto gate = make_gate();
    test::TempDir folder;
    ui::QuenvarroApp::Options options;
    options.scan_tools = [gate, tool = history_tool(folder.path())](const ScanProgress&) {
        gate->wait();
        return std::vector<DetectedTool>{tool};
    };
    open(options);
    window->on_tools_scanned({history_tool(folder.path())});
    window->scan_tools_async();
    ASSERT_TRUE(window->busy());
    // The click is refused with a status message, and the placeholder does not switch to the
    // scanning text.
    page->discover_button()->click();
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Başka bir işlem devam ediyor."));
    EXPECT_EQ(page->chats_placeholder()->text(), qstr(ui::CHATS_EMPTY_TEXT));
    // Opening the gate lets the scan finish, so the window is idle before the test ends.
    gate->open();
    run_to_idle();
}

}  // namespace
}  // namespace qv::test
