/*
 * Drives the chats page's message search through a whole window. The fixture opens the window on
 * the chats page and fills the archive through archive_changed. It then types into the search
 * field and, with the content box on, waits until MessageSearch answers for exactly that query.
 * The tests check the switch between the plain filter and the message index, case folding and
 * matches inside identifiers, a preview opened at its first hit with each match marked, and an
 * index rebuilt each time the transfer page's masking option flips. Each test runs once per widget
 * kit.
 */
#include "ui/message_search.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "ui/chat_preview.h"
#include "ui/chats_page.h"
#include "ui/transfer_page.h"
#include "ui/tree.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

// Passes the byte length, so the view need not be null-terminated.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A conversation whose first message is about its title and whose further
// messages say what is given.
Conversation chat(const std::string& title, const std::string& updated,
                  const std::vector<std::string>& later = {}) {
    // The id and the workspace path come from the title, so titles must differ within one archive
    // for the ids to differ.
    Conversation c;
    c.id = "id-" + title;
    c.title = title;
    c.source_tool_id = "codex";
    c.source_tool_name = "Codex";
    c.updated_at = updated;
    c.workspace_path = "/proje/" + title;
    std::vector<std::string> texts = {title + " hakkında bir soru"};
    texts.insert(texts.end(), later.begin(), later.end());
    // Roles alternate from index 0, which is "user". The first message repeats the title, so a
    // title word is also a word of a message.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ChatMessage m;
        m.index = static_cast<std::int64_t>(i);
        m.role = i % 2 == 0 ? "user" : "assistant";
        m.content = texts[i];
        c.messages.push_back(std::move(m));
    }
    return c;
}

class MessageSearchTest : public WindowTest {
  protected:
    // Starts from an empty archive. The assert stops the test before any use of a null page.
    void open() {
        window = make_window_from({});
        page = window->chats_page();
        ASSERT_NE(page, nullptr);
        window->show_page(QStringLiteral("chats"));
    }
    // The archive is replaced as a whole, and archive_changed is what the tests rely on to refresh
    // the table and re-index.
    void fill(std::vector<Conversation> archive) {
        window->state.conversations = std::move(archive);
        window->archive_changed();
    }
    ui::MessageSearch& search() const { return *page->message_search(); }
    ui::Tree* tree() const { return page->chats_tree(); }
    // Both are checked because an index from an earlier archive can report ready while a rebuild
    // is still running.
    bool indexed() const { return search().ready() && !search().updating(); }
    // Types `text` and, with the box on, waits for its answer.
    void type(const QString& text) {
        // The spy exists before setText, so an answer emitted during the call is still caught. The
        // query check skips a results_changed for an earlier text. With the box off, the plain
        // filter answers and there is nothing to wait for.
        QSignalSpy answered(&search(), &ui::MessageSearch::results_changed);
        page->search_field()->setText(text);
        if (!page->content_search_box()->isChecked()) return;
        ASSERT_TRUE(wait_for([&] {
            return !answered.isEmpty() && search().result_query() == text.toStdString();
        })) << text.toStdString();
    }
    QStringList shown_titles() const {
        QStringList out;
        // Column 0 of each row the tree shows, in the order shown.
        for (int i = 0; i < tree()->row_count(); ++i) out << tree()->shown_row(i).values[0];
        return out;
    }

    std::unique_ptr<ui::QuenvarroApp> window;
    ui::ChatsPage* page = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kits, MessageSearchTest,
                         ::testing::Values(ui::KitKind::rich, ui::KitKind::plain), kit_test_name);

TEST_P(MessageSearchTest, AWordOnlyInAMessageIsFoundWithTheBoxOnAndNotOff) {
    open();
    EXPECT_EQ(page->content_search_box()->text(), QStringLiteral("Mesaj içeriğinde ara"));
    EXPECT_FALSE(page->content_search_box()->isChecked());
    fill({chat("alfa", "2025-05-05"),
          chat("beta", "2025-05-04", {"genel yanıt", "Sorunun cevabı zeytinyağı ile ilgili."}),
          chat("gama", "2025-05-03")});
    // The index must be built before typing, or the first content query could meet an empty index.
    ASSERT_TRUE(wait_for([&] { return indexed(); }));

    // Off: the title, source, project and preview only.
    type(QStringLiteral("zeytinyağı"));
    // The word is only in beta's third message, which the plain filter never reads.
    EXPECT_EQ(tree()->row_count(), 0);

    page->content_search_box()->setChecked(true);
    // Turning the box on takes effect asynchronously, so the test waits rather than checking at
    // once.
    ASSERT_TRUE(wait_for([&] { return page->content_filter_active(); }));
    EXPECT_EQ(shown_titles(), QStringList{QStringLiteral("beta")});
    // With content search on, the preview column turns into "<hits> eşleşme · <first matching
    // message>". Beta has one such message.
    EXPECT_EQ(tree()->shown_row(0).values[ui::CHATS_PREVIEW_COLUMN],
              QStringLiteral("1 eşleşme · Sorunun cevabı zeytinyağı ile ilgili."));
    EXPECT_EQ(page->chat_count_label()->text(),
              QStringLiteral("1 / 3 sohbet · 1 mesajda bulundu · gizli bilgiler maskelenerek "
                             "dizinlendi"));

    // A word of a title is no hit in the texts of the messages, unless a
    // message says it too.
    type(QStringLiteral("gama"));
    // Found only because gama's first message repeats its title.
    EXPECT_EQ(shown_titles(), QStringList{QStringLiteral("gama")});
    // The source name is in every conversation but in none of their messages.
    type(QStringLiteral("Codex"));
    EXPECT_EQ(tree()->row_count(), 0);

    // A conversation added later is indexed and found without typing again.
    type(QStringLiteral("zeytin"));
    EXPECT_EQ(shown_titles(), QStringList{QStringLiteral("beta")});
    std::vector<Conversation> more = window->state.conversations;
    more.push_back(chat("delta", "2025-05-01", {"zeytin dalı", "bir zeytin daha"}));
    fill(std::move(more));
    // The results refresh on archive_changed without a new query. Delta has two matching messages,
    // so its snippet shows "2 eşleşme" and the first of them.
    ASSERT_TRUE(wait_for([&] { return tree()->row_count() == 2; }));
    EXPECT_EQ(shown_titles(), (QStringList{QStringLiteral("beta"), QStringLiteral("delta")}));
    EXPECT_EQ(tree()->shown_row(1).values[ui::CHATS_PREVIEW_COLUMN],
              QStringLiteral("2 eşleşme · zeytin dalı"));

    // Off again: the normal filter, and the previews back in their column.
    page->content_search_box()->setChecked(false);
    EXPECT_FALSE(page->content_filter_active());
    // Back on the plain filter, "zeytin" is in no title or preview. Clearing the field then shows
    // all four rows with the conversations' own previews.
    EXPECT_EQ(tree()->row_count(), 0);
    page->search_field()->clear();
    ASSERT_EQ(tree()->row_count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tree()->shown_row(i).values[ui::CHATS_PREVIEW_COLUMN],
                  QString::fromStdString(
                      window->state.conversations[static_cast<std::size_t>(i)].preview()));
    }
}

TEST_P(MessageSearchTest, TurkishCaseAndPartsOfCodeIdentifiersAreFound) {
    open();
    fill({chat("bir", "2025-05-06", {"Toplantı İZMİR ofisinde"}),
          chat("iki", "2025-05-05", {"Su ılık kalsın"}),
          chat("uc", "2025-05-04", {"Önce parse_config_file çağrılır"}),
          chat("dort", "2025-05-03", {"Ayarlar settings.json dosyasında"}),
          chat("bes", "2025-05-02", {"ilik yok"})});
    page->content_search_box()->setChecked(true);
    // The box is on before the index is ready, so each query below goes straight to the index.
    ASSERT_TRUE(wait_for([&] { return indexed(); }));
    struct Case {
        const char* query;
        QStringList titles;
    };
    // "izmir", "İzmir" and "IZMIR" all find "İZMİR". "ILIK" finds only "ilik" and "ılık" finds
    // only "ılık", so dotted and dotless i stay apart. Fragments such as "config", "parse_config",
    // "SETTINGS.JS" and "çağr" match inside longer words.
    const Case cases[] = {
        {"izmir", {QStringLiteral("bir")}},        {"İzmir ofis", {QStringLiteral("bir")}},
        {"IZMIR", {QStringLiteral("bir")}},        {"ILIK", {QStringLiteral("bes")}},
        {"ılık", {QStringLiteral("iki")}},         {"config", {QStringLiteral("uc")}},
        {"parse_config", {QStringLiteral("uc")}},  {"settings json", {QStringLiteral("dort")}},
        {"SETTINGS.JS", {QStringLiteral("dort")}}, {"çağr", {QStringLiteral("uc")}},
    };
    for (const Case& c : cases) {
        type(QString::fromUtf8(c.query));
        EXPECT_EQ(shown_titles(), c.titles) << c.query;
    }
}

TEST_P(MessageSearchTest, PreviewOpensAtTheFirstHitWithItsWordsMarked) {
    open();
    window->resize(1200, 800);
    window->show();
    std::vector<std::string> later;
    // Messages 1 to 11 are filler, 12 is the long one, 13 holds the first hit and 14 the second;
    // the title message makes 15 in all.
    for (int i = 1; i < 12; ++i) later.push_back("dolgu mesajı " + std::to_string(i));
    // The message before the hit is long, so the hit is below the box's top.
    std::string long_message;
    for (int i = 0; i < 60; ++i) long_message += "uzun satır " + std::to_string(i) + "\n";
    later.push_back(long_message);
    later.push_back("Aranan Anahtar burada; anahtarı unutma.");
    later.push_back("anahtar yine geçiyor");
    fill({chat("uzun", "2025-05-05", later), chat("kısa", "2025-05-04")});
    page->content_search_box()->setChecked(true);
    ASSERT_TRUE(wait_for([&] { return indexed(); }));
    // Two messages match, so the snippet reads "2 eşleşme" and quotes message 13.
    type(QStringLiteral("anahtar"));
    ASSERT_EQ(shown_titles(), QStringList{QStringLiteral("uzun")});
    EXPECT_EQ(tree()->shown_row(0).values[ui::CHATS_PREVIEW_COLUMN],
              QStringLiteral("2 eşleşme · Aranan Anahtar burada; anahtarı unutma."));

    tree()->select_positions({0});
    ASSERT_TRUE(wait_for([&] { return !page->preview_pending(); }));
    QPlainTextEdit* box = page->chat_preview_box();
    const QString text = box->toPlainText();
    // The preview skips messages 0 to 11 and starts at message 12, the long user message just
    // before the hit.
    EXPECT_TRUE(text.startsWith(QStringLiteral("… 12 önceki mesaj gösterilmiyor\n\n▌ user")))
        << text.left(80).toStdString();
    // The word being typed is a prefix: "Anahtar" and "anahtarı" of the
    // first hit, and the word in the next message.
    const QList<QTextEdit::ExtraSelection> marks = box->extraSelections();
    ASSERT_EQ(marks.size(), 3);
    EXPECT_EQ(marks[0].cursor.selectedText(), QStringLiteral("Anahtar"));
    EXPECT_EQ(marks[1].cursor.selectedText(), QStringLiteral("anahtarı"));
    EXPECT_EQ(marks[2].cursor.selectedText(), QStringLiteral("anahtar"));
    // The cursor sits at the first mark, which is what scrolls the box down to it.
    EXPECT_EQ(box->textCursor().position(), marks[0].cursor.selectionStart());
    // Scrolled down to it, and it is in view.
    ASSERT_TRUE(wait_for([&] { return box->verticalScrollBar()->value() > 0; }));
    EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect()));

    // Without the box, the bounded preview from the start, unmarked.
    page->content_search_box()->setChecked(false);
    page->search_field()->clear();
    // Rendered explicitly so the box is compared after the box and field changes, against
    // conversation 0 ("uzun").
    page->render_chat_preview();
    EXPECT_EQ(box->toPlainText(),
              qstr(ui::build_chat_preview_text(window->state.conversations[0])));
    EXPECT_TRUE(box->extraSelections().isEmpty());
}

// The index follows the masking option as soon as it changes: once masking
// is on again, no snippet may show the secret an unmasked index held.
TEST_P(MessageSearchTest, TheIndexFollowsTheMaskingOption) {
    open();
    // The token is built by concatenation and is found only in the second message's text.
    const std::string token = "ghp_" + std::string("0123456789abcdefghijklmnopqrstuvwxyzAB");
    fill({chat("alfa", "2025-05-05", {"tamam", "Depo parolası " + token + " olarak ayarlandı."})});
    // The masking box belongs to the transfer page, so that page is shown once to reach it before
    // returning.
    window->show_page(QStringLiteral("transfer"));
    QCheckBox* masking = window->transfer_page()->redact_box();
    ASSERT_NE(masking, nullptr);
    window->show_page(QStringLiteral("chats"));
    ASSERT_TRUE(wait_for([&] { return indexed(); }));
    page->content_search_box()->setChecked(true);
    type(QStringLiteral("parolası"));
    const auto snippet = [&] { return tree()->shown_row(0).values[ui::CHATS_PREVIEW_COLUMN]; };
    ASSERT_EQ(tree()->row_count(), 1);
    // Masked by default: the hit's snippet must not carry the token.
    EXPECT_FALSE(snippet().contains(qstr(token)));

    masking->setChecked(false);
    // Waits for a rebuilt index, not just a ready one: masked() must be false and the snippet must
    // show the token.
    ASSERT_TRUE(wait_for([&] {
        return indexed() && !search().masked() && tree()->row_count() == 1 &&
               snippet().contains(qstr(token));
    })) << snippet().toStdString();
    EXPECT_TRUE(page->chat_count_label()->text().endsWith(
        QStringLiteral("gizli bilgiler maskelenmeden dizinlendi")));

    // Masking on again must drop the token from the snippet once the rebuild finishes.
    masking->setChecked(true);
    ASSERT_TRUE(wait_for([&] {
        return indexed() && search().masked() && tree()->row_count() == 1 &&
               !snippet().contains(qstr(token));
    })) << snippet().toStdString();
    EXPECT_TRUE(page->chat_count_label()->text().endsWith(
        QStringLiteral("gizli bilgiler maskelenerek dizinlendi")));
}

}  // namespace
}  // namespace qv::test
