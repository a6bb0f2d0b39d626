#pragma once

#include <QPointer>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "ui/chat_selection.h"
#include "ui/page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QWidget;

// The chats page: where the conversation archive is filled (discovery of a
// source tool's histories, chat files, pasted text) and where the selection
// is made that transfers and exports work on. The archive is shown in one
// filterable table with multi-selection, a bounded preview of the first
// selected conversation, and the whole conversation on a double click.
namespace qv::search {
struct ConversationHit;
}

namespace qv::ui {

class ConversationWindow;
class MessageSearch;
class PasteDialog;
class QuenvarroApp;
class RoundTripImport;
class Tree;

inline constexpr std::string_view CHATS_EMPTY_TEXT =
    "Henüz sohbet yok\n\nYukarıdan bir kaynak araç seçip “Sohbetleri Bul” düğmesine basın,\nya "
    "da “Elle kaynak ekle” satırından bir dosya alın.";
inline constexpr std::string_view CHATS_FILTER_EMPTY_TEXT =
    "Filtreyle eşleşen sohbet bulunamadı.\n\nArama kutusunu temizleyerek tüm sohbetleri "
    "görebilirsiniz.";
inline constexpr std::string_view CHAT_COUNT_INITIAL_TEXT = "Henüz sohbet bulunmadı";
inline constexpr std::string_view CHATS_SEARCH_PLACEHOLDER =
    "Sohbet, kaynak, proje veya önizleme ara…";
inline constexpr std::string_view NO_SOURCE_TOOL_TEXT = "Önce geçerli bir kaynak araç seçin.";
inline constexpr std::string_view NOTHING_FOUND_TEXT =
    "Bu araç için okunabilir yerel sohbet bulunamadı. Dosya Al veya Metin Yapıştır "
    "seçenekleriyle manuel aktarım yapabilirsiniz.";
inline constexpr std::string_view IMPORT_DIALOG_TITLE = "Sohbet dosyalarını seçin";
inline constexpr std::string_view IMPORT_JOB_STATUS = "Seçilen dosyalar okunuyor…";
inline constexpr std::string_view PASTE_DONE_STATUS = "Yapıştırılan sohbet arşive eklendi.";

// The table's "Önizleme" column, which a search in message texts fills
// with the number of hits and a snippet.
inline constexpr int CHATS_PREVIEW_COLUMN = 5;

// The conversations the discovery asks for.
inline constexpr std::int64_t DISCOVERY_MAX_CONVERSATIONS = 250;
// Selection changes closer together than this render the preview once.
inline constexpr int PREVIEW_DEBOUNCE_MS = 150;

// The count line: "{shown} / {total} sohbet · filtre etkin" while a search
// is active, else "{total} sohbet · seçim için Ctrl/Shift kullanın, çift
// tıklayarak önizleyin".
std::string chat_count_text(std::size_t shown, std::size_t total, bool filtered);
// What the search looks in: title, source tool name, project folder and
// preview, joined with single blanks and case-folded.
std::string chat_search_text(const Conversation& chat);
// The status while discovery reads a file: "Sohbet verisi okunuyor: {path}".
std::string reading_status_text(std::string_view path);

// The selection as a detached set of record_uid values.
SelectionSet archive_selection(const QuenvarroApp& app);
// Merges the chats table's current selection into the selection set (see
// merge_table_selection). Nothing before the chats page is built.
void sync_selection_from_tree(QuenvarroApp& app);

class ChatsPage final : public Page {
  public:
    explicit ChatsPage(QuenvarroApp& app);
    ~ChatsPage() override;

    QFrame* build() override;
    // Shows the source menu's new entries.
    void on_tools_scanned() override;
    // Indexes the messages again when the index holds them masked otherwise.
    void on_masking_changed() override;

    // Source menu.
    void refresh_source_menu();
    // The tool behind the menu's current text; none for its placeholders.
    std::optional<DetectedTool> selected_source_tool() const;
    // The menu's tool, else the manual tool.
    DetectedTool manual_tool() const;

    // Discovery of the menu's tool as a job; warns without a tool.
    void discover_chats_async();
    // Completion of discovery and file import (UI thread): merges by `id`,
    // refreshes, reports.
    void on_chats_discovered(const DetectedTool& tool, std::vector<Conversation> chats,
                             const std::vector<std::filesystem::path>& oversize = {});
    // Asks for chat files, then imports them.
    void import_chat_files();
    // Reads the files as a job, attributed to manual_tool().
    bool import_files(const std::vector<std::filesystem::path>& paths);
    // Opens the paste dialog (non-blocking) and returns it.
    PasteDialog* open_paste_dialog();
    // What the paste dialog adds: a conversation from the text at the top of
    // the archive, not selected.
    void add_pasted_conversation(const std::string& text, const std::string& title);

    // Rebuilds the table from the archive; a given set replaces the
    // selection. Every change of the archive ends here (through
    // QuenvarroApp::archive_changed).
    void refresh_chats_tree(std::optional<SelectionSet> selected_ids = std::nullopt);
    // Applies the search text to the rows already built (every keystroke).
    void filter_chats_tree();
    void select_all_chats();
    void clear_chat_selection();
    // See the free function of that name.
    void sync_selection_from_tree();
    // Selected conversations in archive order (pointers into the archive);
    // with `fallback_all`, all of them when none is selected.
    std::vector<const Conversation*> selected_conversations(bool fallback_all = false) const;
    // Tells the pages that summarise the selection (transfer, export).
    void update_selection_summary();

    // Preview.
    void schedule_chat_preview();
    void render_chat_preview();
    // Opens the first selected conversation whole in a window of its own.
    ConversationWindow* preview_selected_chat();
    // Whether a preview is waiting for its timer.
    bool preview_pending() const;

    QComboBox* source_menu() const { return source_menu_; }
    QPushButton* discover_button() const { return discover_button_; }
    QPushButton* import_button() const { return import_button_; }
    QPushButton* roundtrip_button() const { return roundtrip_button_; }
    // The round-trip import started by that button.
    RoundTripImport& roundtrip_import();
    QPushButton* paste_button() const { return paste_button_; }
    QLineEdit* search_field() const { return search_field_; }
    // "Mesaj içeriğinde ara": the search field looks in message texts.
    QCheckBox* content_search_box() const { return content_search_box_; }
    MessageSearch* message_search() const { return message_search_; }
    // Whether the table shows what a search in message texts found.
    bool content_filter_active() const { return content_filter_; }
    QLabel* chat_count_label() const { return chat_count_label_; }
    QPushButton* select_all_button() const { return select_all_button_; }
    QPushButton* clear_selection_button() const { return clear_selection_button_; }
    Tree* chats_tree() const { return chats_tree_; }
    QLabel* chats_placeholder() const { return chats_placeholder_; }
    QLabel* chat_preview_label() const { return chat_preview_label_; }
    QPlainTextEdit* chat_preview_box() const { return chat_preview_box_; }
    // Between the table (above) and the preview (below).
    QSplitter* splitter() const { return splitter_; }
    // The open paste dialog and conversation window, null when closed.
    PasteDialog* paste_dialog() const;
    ConversationWindow* conversation_window() const;

  private:
    QWidget* build_source_card(QWidget* parent);
    QWidget* build_list_card(QWidget* parent);
    void on_source_chosen(const QString& text);
    void on_tree_selection_changed();
    void read_query();
    bool shows(int model_row) const;
    // After the rows or the filter changed: stripes, placeholder, the
    // selection shown again, the count line, the summary.
    void show_rows_changed();
    void show_selection_in_tree();
    void update_placeholder_text();
    // Merges the shown rows' state (`model_rows` are their model rows) into
    // the selection set and the `selected` flags.
    void apply_to_selection(const std::vector<ShownRow>& rows, const std::vector<int>& model_rows);
    void update_count_line();

    // Search in message texts (chats_page_search.cpp).
    void build_content_search(QWidget* toolbar);
    bool content_mode() const;
    void on_content_search_toggled(bool on);
    void on_content_results();
    // Hands the archive to the index (after every change of it).
    void index_archive();
    // Puts the hit counts and snippets into the found rows' preview cells
    // and the previews back into the others.
    void show_hits_in_rows();
    bool shows_hit(int model_row) const;
    const search::ConversationHit* hit_for(const std::string& record_uid) const;
    // The preview from the first hit on, its words marked; false when
    // `chat` is not among the hits.
    bool render_hit_preview(const Conversation& chat);

    QComboBox* source_menu_ = nullptr;
    QPushButton* discover_button_ = nullptr;
    QPushButton* import_button_ = nullptr;
    QPushButton* roundtrip_button_ = nullptr;
    QPushButton* paste_button_ = nullptr;
    QLineEdit* search_field_ = nullptr;
    QCheckBox* content_search_box_ = nullptr;
    MessageSearch* message_search_ = nullptr;
    // record_uid of each found conversation → its place in the result.
    std::unordered_map<std::string, std::size_t> content_hits_;
    // Model rows whose preview cell shows a hit.
    std::vector<int> snippet_rows_;
    bool content_filter_ = false;
    QLabel* chat_count_label_ = nullptr;
    QPushButton* select_all_button_ = nullptr;
    QPushButton* clear_selection_button_ = nullptr;
    Tree* chats_tree_ = nullptr;
    QLabel* chats_placeholder_ = nullptr;
    QLabel* chat_preview_label_ = nullptr;
    QPlainTextEdit* chat_preview_box_ = nullptr;
    QSplitter* splitter_ = nullptr;
    // The debounced preview (`_preview_after_id`).
    QTimer* preview_timer_ = nullptr;
    QPointer<PasteDialog> paste_dialog_;
    QPointer<ConversationWindow> conversation_window_;
    std::unique_ptr<RoundTripImport> roundtrip_import_;

    // Per model row (which is the archive's position), made once per
    // rebuild: the record_uid and the folded search text.
    struct RowFacts {
        std::string record_uid;
        std::string search_text;
    };
    std::vector<RowFacts> facts_;
    std::string query_;
    // Set while the page itself changes the table's selection: the change
    // is then already in the selection set.
    bool applying_selection_ = false;
};

}  // namespace qv::ui
