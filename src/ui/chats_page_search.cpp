// The chats page's search in message texts: the check box under the search
// field, the table narrowed to what the message index found, and the
// preview marked at the first hit. The index and its threads are
// MessageSearch's.

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "search/message_index.h"
#include "search/word_tokens.h"
#include "ui/chat_preview.h"
#include "ui/chats_page.h"
#include "ui/message_search.h"
#include "ui/quenvarro_app.h"
#include "ui/theme.h"
#include "ui/tree.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor theme_color(std::string_view token) { return QColor(qstr(color(token))); }

}  // namespace

void ChatsPage::build_content_search(QWidget* toolbar) {
    QuenvarroApp& window = app();
    content_search_box_ = window.kit().check_box(toolbar, qstr(CONTENT_SEARCH_BOX_TEXT), "small");
    content_search_box_->setObjectName(QStringLiteral("content_search_box"));
    message_search_ = new MessageSearch(search::MessageIndex::default_path(), toolbar);
    QObject::connect(content_search_box_, &QCheckBox::toggled, toolbar,
                     [this](bool on) { on_content_search_toggled(on); });
    QObject::connect(message_search_, &MessageSearch::results_changed, toolbar,
                     [this] { on_content_results(); });
    QObject::connect(message_search_, &MessageSearch::index_updated, toolbar,
                     [this] { update_count_line(); });
    QObject::connect(message_search_, &MessageSearch::failed, toolbar,
                     [this](const QString& message) { app().set_status(message); });
}

bool ChatsPage::content_mode() const {
    return content_search_box_ != nullptr && content_search_box_->isChecked();
}

void ChatsPage::on_content_search_toggled(bool on) {
    if (on) {
        // The masking may have been switched since the last update (an
        // index with the other setting is indexed again), or the last
        // update failed.
        const bool stale = message_search_->masked() != app().redact_sensitive_data();
        if (stale || (!message_search_->ready() && !message_search_->updating())) {
            index_archive();
        }
    }
    // Off: the normal filter again. On: every row until the answer comes.
    content_filter_ = false;
    content_hits_.clear();
    show_hits_in_rows();
    read_query();
    applying_selection_ = true;
    chats_tree_->refilter_dropping_selection();
    applying_selection_ = false;
    show_rows_changed();
    if (on) message_search_->search(search_field_->text().toStdString());
}

void ChatsPage::on_content_results() {
    if (!content_mode()) return;
    const search::SearchResult& result = message_search_->result();
    content_filter_ = !search::folded_words(message_search_->result_query()).empty();
    content_hits_.clear();
    for (std::size_t i = 0; i < result.conversations.size(); ++i) {
        content_hits_.emplace(result.conversations[i].record_uid, i);
    }
    show_hits_in_rows();
    applying_selection_ = true;
    chats_tree_->refilter_dropping_selection();
    applying_selection_ = false;
    show_rows_changed();
}

void ChatsPage::on_masking_changed() {
    // The index (and the snippets it gives) follows the option at once: an
    // index made unmasked must not keep showing secrets once masking is on.
    // A queued update may still carry the old setting, so it is replaced.
    if (message_search_ == nullptr) return;
    if (message_search_->updating() || message_search_->masked() != app().redact_sensitive_data())
        index_archive();
}

void ChatsPage::index_archive() {
    if (message_search_ == nullptr) return;
    message_search_->update_index(app().state.conversations, app().redact_sensitive_data());
}

void ChatsPage::show_hits_in_rows() {
    if (chats_tree_ == nullptr) return;
    TreeModel& model = chats_tree_->rows();
    const auto& archive = app().state.conversations;
    for (const int row : snippet_rows_) {
        const auto at = static_cast<std::size_t>(row);
        if (at < archive.size() && row < model.rowCount()) {
            model.set_value(row, CHATS_PREVIEW_COLUMN,
                            QString::fromStdString(archive[at].preview()));
        }
    }
    snippet_rows_.clear();
    if (!content_filter_) return;
    for (std::size_t row = 0; row < facts_.size(); ++row) {
        const search::ConversationHit* hit = hit_for(facts_[row].record_uid);
        if (hit == nullptr) continue;
        model.set_value(static_cast<int>(row), CHATS_PREVIEW_COLUMN, qstr(hit_cell_text(*hit)));
        snippet_rows_.push_back(static_cast<int>(row));
    }
}

bool ChatsPage::shows_hit(int model_row) const {
    // Until the first answer (or with no words typed) every row shows.
    if (!content_filter_) return true;
    return content_hits_.contains(facts_[static_cast<std::size_t>(model_row)].record_uid);
}

const search::ConversationHit* ChatsPage::hit_for(const std::string& record_uid) const {
    const auto it = content_hits_.find(record_uid);
    if (it == content_hits_.end()) return nullptr;
    return &message_search_->result().conversations[it->second];
}

void ChatsPage::update_count_line() {
    const std::size_t total = app().state.conversations.size();
    const auto shown = static_cast<std::size_t>(chats_tree_->row_count());
    std::string text;
    if (!content_mode() || search::folded_words(search_field_->text().toStdString()).empty()) {
        text = chat_count_text(shown, total, !content_mode() && !query_.empty());
    } else if (!message_search_->ready()) {
        text = CONTENT_INDEXING_TEXT;
    } else if (content_filter_) {
        const search::SearchResult& result = message_search_->result();
        std::size_t hits = 0;
        for (const search::ConversationHit& hit : result.conversations) hits += hit.hits;
        text = content_count_text(shown, total, hits, result.more, message_search_->masked());
    } else {
        text = chat_count_text(shown, total, false);
    }
    chat_count_label_->setText(qstr(text));
}

bool ChatsPage::render_hit_preview(const Conversation& chat) {
    if (!content_filter_) return false;
    const search::ConversationHit* hit = hit_for(chat.record_uid);
    if (hit == nullptr) return false;
    const HitPreview preview =
        build_hit_preview(chat, hit->first_message, message_search_->result_query());
    chat_preview_label_->setText(qstr(chat_preview_heading(chat)));
    chat_preview_box_->setPlainText(qstr(preview.text));

    // Marks are bytes of the UTF-8 text; the document counts UTF-16 units.
    QTextCharFormat marked;
    marked.setBackground(theme_color("warning"));
    marked.setForeground(theme_color("bg"));
    QList<QTextEdit::ExtraSelection> selections;
    std::size_t byte = 0;
    int position = 0;
    const auto advance_to = [&](std::size_t to) {
        position +=
            static_cast<int>(qstr(std::string_view(preview.text).substr(byte, to - byte)).size());
        byte = to;
    };
    for (const auto& [begin, end] : preview.marks) {
        advance_to(begin);
        QTextCursor cursor(chat_preview_box_->document());
        cursor.setPosition(position);
        advance_to(end);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        selections.push_back({cursor, marked});
    }
    chat_preview_box_->setExtraSelections(selections);
    if (!selections.isEmpty()) {
        QTextCursor first(chat_preview_box_->document());
        first.setPosition(selections.front().cursor.selectionStart());
        chat_preview_box_->setTextCursor(first);
        chat_preview_box_->centerCursor();
    }
    return true;
}

}  // namespace qv::ui
