/*
 * Builds and drives the chats page: a source card for tool choice, discovery and manual imports,
 * and a list card with a search toolbar and a table that shares a splitter with a text preview.
 * The archive and the selection set live in app().state. refresh_chats_tree rebuilds the table
 * rows and facts_ together, and the filter and the selection code map model rows through facts_.
 * User changes to the table selection are merged into the set, while changes the page makes itself
 * are wrapped in applying_selection_ so they are not read back. Every change schedules the preview
 * through a single-shot timer, and build() must run first because most methods check widget
 * pointers it sets.
 */
#include "ui/chats_page.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <utility>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/service/conversation_discovery_service.h"
#include "ui/chat_archive.h"
#include "ui/chat_preview.h"
#include "ui/conversation_window.h"
#include "ui/dialogs.h"
#include "ui/grid.h"
#include "ui/message_search.h"
#include "ui/paste_dialog.h"
#include "ui/placeholder.h"
#include "ui/quenvarro_app.h"
#include "ui/roundtrip_import.h"
#include "ui/theme.h"
#include "ui/tree.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

constexpr int CHATS_ROWS = 18;
// The preview's box at full height, and the fewest lines it keeps when the
// window is small or the user drags the handle down.
constexpr int PREVIEW_BOX_HEIGHT = 170;
constexpr int PREVIEW_BOX_MIN_HEIGHT = 64;
// Heading (one caption line), the gap under it and the margin below.
constexpr int PREVIEW_PANE_EXTRA = 18 + 6 + 18;
// The pane limits add 18 + 6 + 18 = 42 to the box limits: 64 + 42 = 106 and 170 + 42 = 212 pixels,
// which is the range PreviewSplitter clamps the preview to.
constexpr int PREVIEW_PANE_MIN = PREVIEW_BOX_MIN_HEIGHT + PREVIEW_PANE_EXTRA;
constexpr int PREVIEW_PANE_MAX = PREVIEW_BOX_HEIGHT + PREVIEW_PANE_EXTRA;
constexpr int SEARCH_MIN_WIDTH = 280;
constexpr int COUNT_WRAP_WIDTH = 460;
// At most three lines in the toolbar.
constexpr int COUNT_MIN_WIDTH = 170;
constexpr int SOURCE_MENU_WIDTH = 160;

const QString APP_TITLE = QStringLiteral("Quenvarro Studio");

// Each row in refresh_chats_tree supplies its six texts in this same column order: title, tool,
// count, update time, workspace, preview.
const std::vector<Tree::Column> CHAT_COLUMNS = {
    // Dates, tool names and counts are shown whole; the free texts give way.
    {"title", "Başlık", 300},        {"source", "Kaynak", 160, true},
    {"messages", "Mesaj", 75, true}, {"updated", "Güncelleme", 180, true},
    {"workspace", "Proje", 260},     {"preview", "Önizleme", 430},
};

// The byte length is passed explicitly, so a string_view that is not null-terminated is read only
// within its size.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The fields are joined by spaces and casefolded once, so the filter can use a plain substring
// search with a casefolded query. A query without spaces cannot match across two fields.
std::string folded_search_text(const Conversation& chat, const std::string& preview) {
    return text::casefold(chat.title + " " + chat.source_tool_name + " " + chat.workspace_path +
                          " " + preview);
}

// What a discovery job hands back to the UI thread.
struct DiscoveryOutcome {
    std::vector<Conversation> chats;
    // The job fills this through the pointer it puts in DiscoveryOptions; on_chats_discovered
    // counts it and warns when it is not empty.
    std::vector<std::filesystem::path> oversize;
};

// A double click with the first mouse button anywhere on the table.
class DoubleClickFilter final : public QObject {
  public:
    DoubleClickFilter(QObject* parent, std::function<void()> on_double_click)
        : QObject(parent), on_double_click_(std::move(on_double_click)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            // After the view has handled the click, so the row is selected.
            QTimer::singleShot(0, this, [this] { on_double_click_(); });
        }
        // The base result is returned, so the view still receives the double click; the filter
        // only watches for it.
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> on_double_click_;
};

// Shares its height between the table and the preview until the user drags
// the handle: the preview gets about a third, between its fewest lines and
// its full height, and the table the rest.
class PreviewSplitter final : public QSplitter {
  public:
    PreviewSplitter(QWidget* parent, int preview_min, int preview_max)
        : QSplitter(Qt::Vertical, parent), preview_min_(preview_min), preview_max_(preview_max) {
        setChildrenCollapsible(false);
        setHandleWidth(18);
        // Any drag of the handle turns off the automatic share for the rest of this splitter's
        // life.
        connect(this, &QSplitter::splitterMoved, this, [this] { user_sized_ = true; });
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QSplitter::resizeEvent(event);
        // The share applies only with exactly two panes; before both are added, or after a drag,
        // QSplitter's own sizing stands.
        if (user_sized_ || count() != 2) return;
        const int total = height() - handleWidth();
        if (total <= 0) return;
        // Example with the page's limits: a 700-pixel splitter minus the 18-pixel handle gives
        // 682, a third is 227, clamped to 212, leaving 470 for the table. At 300 pixels, 282 / 3 =
        // 94 is raised to 106.
        const int preview = std::clamp(total / 3, preview_min_, preview_max_);
        setSizes({total - preview, preview});
    }

  private:
    int preview_min_;
    int preview_max_;
    bool user_sized_ = false;
};

// The widths are those the Windows fonts need; where a substitute font is
// wider, a button grows to its text instead of cutting it.
void size_button(QPushButton* button, int width, int height) {
    button->setFixedHeight(height);
    // The given width is a floor, not a cap: the larger of it and the text's size hint wins.
    button->setMinimumWidth(std::max(width, button->sizeHint().width()));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QPushButton* manual_source_button(const WidgetKit& kit, QWidget* parent, const char* text,
                                  int width) {
    QPushButton* button =
        kit.button(parent, QString::fromUtf8(text), ButtonTone::plain, RADIUS.sm, "small");
    size_button(button, width, 32);
    return button;
}

QPushButton* toolbar_button(const WidgetKit& kit, QWidget* parent, const char* text, int width) {
    QPushButton* button = kit.button(parent, QString::fromUtf8(text), ButtonTone::plain, 10);
    size_button(button, width, 34);
    return button;
}

}  // namespace

// Example: (3, 10, true) gives "3 / 10 sohbet · filtre etkin"; unfiltered, only the total is
// shown, followed by the usage hint.
std::string chat_count_text(std::size_t shown, std::size_t total, bool filtered) {
    if (filtered) {
        return std::to_string(shown) + " / " + std::to_string(total) + " sohbet · filtre etkin";
    }
    return std::to_string(total) +
           " sohbet · seçim için Ctrl/Shift kullanın, çift tıklayarak önizleyin";
}

std::string chat_search_text(const Conversation& chat) {
    // This is the same text that refresh_chats_tree stores in facts_, so it is exactly what the
    // filter matches the query against.
    return folded_search_text(chat, chat.preview());
}

std::string reading_status_text(std::string_view path) {
    return "Sohbet verisi okunuyor: " + std::string(path);
}

// Returns a copy of the app's set, so changing the result leaves the state untouched.
SelectionSet archive_selection(const QuenvarroApp& app) { return app.state.selected_uids; }

void sync_selection_from_tree(QuenvarroApp& app) {
    // Does nothing when the app has no chats page.
    if (ChatsPage* page = app.chats_page()) page->sync_selection_from_tree();
}

// The round-trip importer is created with the page and owned by it, so roundtrip_import()
// dereferences it without a check.
ChatsPage::ChatsPage(QuenvarroApp& app)
    : Page(app), roundtrip_import_(std::make_unique<RoundTripImport>(app)) {}

RoundTripImport& ChatsPage::roundtrip_import() { return *roundtrip_import_; }

ChatsPage::~ChatsPage() = default;

PasteDialog* ChatsPage::paste_dialog() const { return paste_dialog_; }

ConversationWindow* ChatsPage::conversation_window() const { return conversation_window_; }

// Sets the widget, timer and menu pointers that the other methods rely on; until this runs they
// are null, and the guarded methods return early.
QFrame* ChatsPage::build() {
    QFrame* page = app().new_page();
    auto* layout = static_cast<QGridLayout*>(page->layout());
    layout->setRowStretch(0, 0);
    // Row 1, the list card, takes the spare height; the source card keeps its own.
    layout->setRowStretch(1, 1);
    grid(layout, build_source_card(page), {.row = 0, .pad = {0, 0, 0, 14}});
    layout->addWidget(build_list_card(page), 1, 0);

    // A single-shot timer that schedule_chat_preview restarts, so a burst of selection or filter
    // changes renders the preview once, PREVIEW_DEBOUNCE_MS after the last change.
    preview_timer_ = new QTimer(page);
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(PREVIEW_DEBOUNCE_MS);
    QObject::connect(preview_timer_, &QTimer::timeout, page, [this] { render_chat_preview(); });

    // These need the menu and table built above; refresh_source_menu returns early while
    // source_menu_ is still null.
    refresh_source_menu();
    update_placeholder(chats_placeholder_, chats_tree_, qstr(CHATS_EMPTY_TEXT));
    return page;
}

QWidget* ChatsPage::build_source_card(QWidget* parent) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, 18);
    auto* layout = new QGridLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(1, 1);

    grid(layout, kit.label(card, QStringLiteral("Kaynak araç"), "label", "muted"),
         {.row = 0, .column = 0, .pad = {18, 16, 10, 16}, .align = Qt::AlignVCenter});

    // The menu keeps the width of its column, whatever its entries say.
    source_menu_ = kit.option_menu(card, {}, SOURCE_MENU_WIDTH);
    source_menu_->setFixedHeight(40);
    kit.configure(source_menu_, {.radius = 12});
    grid(layout, source_menu_, {.row = 0, .column = 1, .pad = {0, 16, 12, 6}});
    // textActivated fires for the user's choice, not for setCurrentText, so refresh_source_menu
    // restoring the current entry does not reach on_source_chosen.
    QObject::connect(source_menu_, &QComboBox::textActivated, card,
                     [this](const QString& text) { on_source_chosen(text); });

    discover_button_ = kit.button(card, QStringLiteral("Sohbetleri Bul"), ButtonTone::primary,
                                  RADIUS.control, "body_strong");
    size_button(discover_button_, 150, 40);
    grid(layout, discover_button_, {.row = 0, .column = 2, .pad = {0, 16, 18, 6}});
    QObject::connect(discover_button_, &QPushButton::clicked, card,
                     [this] { discover_chats_async(); });

    auto* manual_row = new QWidget(card);
    auto* row = new QHBoxLayout(manual_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QLabel* manual_label =
        kit.label(manual_row, QStringLiteral("Elle kaynak ekle"), "caption", "muted");
    row->addWidget(manual_label);
    row->addSpacing(4);  // 12 after the label in all
    import_button_ = manual_source_button(kit, manual_row, "Dosya Al", 105);
    roundtrip_button_ = manual_source_button(kit, manual_row,
                                             "Paket / Düzenlenebilir Excel / Kanonik JSON Aç", 300);
    paste_button_ = manual_source_button(kit, manual_row, "Metin Yapıştır", 125);
    row->addWidget(import_button_);
    row->addWidget(roundtrip_button_);
    row->addWidget(paste_button_);
    row->addStretch(1);
    grid(layout, manual_row, {.row = 1, .column = 0, .column_span = 3, .pad = {18, 0, 18, 14}});
    QObject::connect(import_button_, &QPushButton::clicked, card, [this] { import_chat_files(); });
    // The round-trip file goes through the importer this page owns.
    QObject::connect(roundtrip_button_, &QPushButton::clicked, card,
                     [this] { roundtrip_import().import_roundtrip_file(); });
    QObject::connect(paste_button_, &QPushButton::clicked, card, [this] { open_paste_dialog(); });
    return card;
}

QWidget* ChatsPage::build_list_card(QWidget* parent) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, 20);
    auto* layout = new QGridLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);

    auto* toolbar = new QWidget(card);
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(18, 15, 18, 10);
    bar->setSpacing(10);
    // The search field with its "Mesaj içeriğinde ara" box under it: beside
    // it, the box would take the room the smallest window leaves the count.
    auto* search_column = new QWidget(toolbar);
    auto* search_rows = new QVBoxLayout(search_column);
    search_rows->setContentsMargins(0, 0, 0, 0);
    search_rows->setSpacing(6);
    search_field_ = kit.entry(search_column, {.placeholder = qstr(CHATS_SEARCH_PLACEHOLDER),
                                              .font_step = "small",
                                              .height = 34,
                                              .radius = 10});
    search_rows->addWidget(search_field_);
    // The search keeps room to type; the count line wraps beside it rather
    // than squeezing it.
    search_field_->setMinimumWidth(SEARCH_MIN_WIDTH);
    build_content_search(search_column);
    search_rows->addWidget(content_search_box_, 0, Qt::AlignLeft);
    bar->addWidget(search_column, 1);
    chat_count_label_ = kit.wrapped_label(toolbar, qstr(CHAT_COUNT_INITIAL_TEXT), "small", "muted",
                                          COUNT_WRAP_WIDTH);
    chat_count_label_->setMinimumWidth(COUNT_MIN_WIDTH);
    bar->addWidget(chat_count_label_);
    select_all_button_ = toolbar_button(kit, toolbar, "Tümünü Seç", 105);
    clear_selection_button_ = toolbar_button(kit, toolbar, "Seçimi Kaldır", 120);
    bar->addWidget(select_all_button_);
    bar->addWidget(clear_selection_button_);
    // In line with the search field, not with the box under it; a one-line
    // count stays centred on the field.
    chat_count_label_->setMinimumHeight(34);
    // Only the vertical part of the alignment is replaced; the label's horizontal alignment is
    // kept.
    chat_count_label_->setAlignment((chat_count_label_->alignment() & Qt::AlignHorizontal_Mask) |
                                    Qt::AlignVCenter);
    for (QWidget* item :
         {static_cast<QWidget*>(chat_count_label_), static_cast<QWidget*>(select_all_button_),
          static_cast<QWidget*>(clear_selection_button_)}) {
        // Top alignment keeps these level with the search field instead of centring them on the
        // taller two-row search column.
        bar->setAlignment(item, Qt::AlignTop);
    }
    layout->addWidget(toolbar, 0, 0);

    // The table and the preview share the height; the handle between them
    // is the gap between the two.
    splitter_ = new PreviewSplitter(card, PREVIEW_PANE_MIN, PREVIEW_PANE_MAX);
    splitter_->setObjectName(QStringLiteral("chats_splitter"));
    layout->addWidget(splitter_, 1, 0);

    auto* table_pane = new QWidget(splitter_);
    auto* table_layout = new QGridLayout(table_pane);
    table_layout->setContentsMargins(18, 0, 18, 0);
    table_layout->setSpacing(0);
    // Extended selection allows the Ctrl/Shift multi-select that chat_count_text tells the user
    // about.
    chats_tree_ = make_tree(table_pane, CHAT_COLUMNS, CHATS_ROWS, Tree::Selection::extended);
    chats_tree_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Its 18 rows are what it asks for, not what it insists on.
    chats_tree_->setMinimumHeight(TABLE_ROW_HEIGHT * 4);
    // The filter passes a model row that shows() uses to index facts_, so facts_ must match the
    // model's rows; refresh_chats_tree rebuilds both together.
    chats_tree_->set_filter([this](int model_row) { return shows(model_row); });
    grid(table_layout, chats_tree_, {});
    chats_placeholder_ = make_placeholder(kit, table_layout, qstr(CHATS_EMPTY_TEXT), {});
    splitter_->addWidget(table_pane);

    auto* preview = new QWidget(splitter_);
    auto* preview_layout = new QVBoxLayout(preview);
    preview_layout->setContentsMargins(18, 0, 18, 18);
    preview_layout->setSpacing(6);
    chat_preview_label_ = kit.elided_label(preview, qstr(PREVIEW_HEADING_TEXT), "caption", "muted");
    preview_layout->addWidget(chat_preview_label_);
    chat_preview_box_ = kit.text_box(
        preview,
        {.font_step = MONO_FONT.name, .fill = "surface_2", .radius = 12, .read_only = true});
    chat_preview_box_->setObjectName(QStringLiteral("chat_preview_box"));
    chat_preview_box_->setMinimumHeight(PREVIEW_BOX_MIN_HEIGHT);
    chat_preview_box_->setPlainText(qstr(PREVIEW_EMPTY_TEXT));
    preview_layout->addWidget(chat_preview_box_, 1);
    splitter_->addWidget(preview);
    // Extra height goes to the table, but PreviewSplitter's resizeEvent sets the share itself
    // until the handle is dragged.
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);

    QObject::connect(search_field_, &QLineEdit::textChanged, card, [this] { filter_chats_tree(); });
    QObject::connect(select_all_button_, &QPushButton::clicked, card,
                     [this] { select_all_chats(); });
    QObject::connect(clear_selection_button_, &QPushButton::clicked, card,
                     [this] { clear_chat_selection(); });
    // This also fires for selections the page makes itself, which on_tree_selection_changed skips
    // while applying_selection_ is set.
    QObject::connect(chats_tree_->selectionModel(), &QItemSelectionModel::selectionChanged, card,
                     [this] { on_tree_selection_changed(); });
    // The filter sits on the viewport, where mouse events arrive, and is parented to the tree.
    chats_tree_->viewport()->installEventFilter(
        new DoubleClickFilter(chats_tree_, [this] { preview_selected_chat(); }));
    return card;
}

// --- Source menu -----------------------------------------------------------

void ChatsPage::on_tools_scanned() { refresh_source_menu(); }

// The refill runs under a signal blocker, so clearing and re-adding entries emits nothing while
// the state's current entry is restored.
void ChatsPage::refresh_source_menu() {
    if (source_menu_ == nullptr) return;
    const SourceMenu& menu = app().state.source_menu;
    const QSignalBlocker blocker(source_menu_);
    source_menu_->clear();
    for (const std::string& entry : menu.entries()) source_menu_->addItem(qstr(entry));
    source_menu_->setCurrentText(qstr(menu.current()));
}

void ChatsPage::on_source_chosen(const QString& text) {
    // The state's menu records the choice, and selected_source_tool reads it back.
    app().state.source_menu.choose(text.toStdString());
}

std::optional<DetectedTool> ChatsPage::selected_source_tool() const {
    return app().state.source_menu.selected_tool();
}

DetectedTool ChatsPage::manual_tool() const {
    // With no tool chosen, make_manual_tool supplies one, so imports and pastes always get a tool;
    // discovery in contrast warns and stops.
    if (std::optional<DetectedTool> tool = selected_source_tool()) return std::move(*tool);
    return make_manual_tool();
}

// --- Discovery and import --------------------------------------------------

void ChatsPage::discover_chats_async() {
    QuenvarroApp& window = app();
    const std::optional<DetectedTool> tool = selected_source_tool();
    // Discovery needs a chosen tool; without one, a warning is shown and no job starts.
    if (!tool) {
        window.dialogs().show_warning(&window, APP_TITLE, qstr(NO_SOURCE_TOOL_TEXT));
        return;
    }
    const QString name = QString::fromStdString(tool->name());
    // Seen only while the table is empty.
    update_placeholder(chats_placeholder_, chats_tree_,
                       name + QStringLiteral(" sohbetleri taranıyor…"));
    // The work runs off the UI thread, so it captures the service, a copy of the tool and the
    // reporter, never `this`. Progress reaches the UI only through report.post_status, and only
    // the two callbacks after it touch the page.
    const bool started = window.start_job(
        name + QStringLiteral(" sohbetleri bulunuyor…"),
        [service = window.discovery(), tool = *tool, report = window.progress_reporter()] {
            DiscoveryOutcome outcome;
            discovery::DiscoveryOptions options;
            options.max_conversations = DISCOVERY_MAX_CONVERSATIONS;
            // Binds by reference to the work lambda's own copy of the reporter; the options and
            // this callback live only inside that call.
            options.progress = [&report](const std::string& path) {
                report.post_status(reading_status_text(path));
            };
            // The service writes paths here, straight into the outcome that is returned.
            options.oversize = &outcome.oversize;
            outcome.chats = service->discover(tool, options);
            return outcome;
        },
        [this, tool = *tool](DiscoveryOutcome outcome) {
            on_chats_discovered(tool, std::move(outcome.chats), outcome.oversize);
        },
        // The archive stays as it was; the table must not go on saying that
        // it is being filled.
        [this] { update_placeholder_text(); });
    // When no job starts, the scanning placeholder set above is replaced right away, just as the
    // failure callback would do.
    if (!started) update_placeholder_text();
}

void ChatsPage::on_chats_discovered(const DetectedTool& tool, std::vector<Conversation> chats,
                                    const std::vector<std::filesystem::path>& oversize) {
    QuenvarroApp& window = app();
    const std::size_t found = chats.size();
    // `found` is taken before the chats are moved into the merge; the total is read from the
    // archive after it.
    merge_conversations(window.state.conversations, std::move(chats));
    window.archive_changed();
    const std::size_t total = window.state.conversations.size();
    window.set_status(qstr(discovery_status_text(tool.name(), found, total, oversize.size())));
    if (!oversize.empty()) {
        window.dialogs().show_warning(
            &window, APP_TITLE,
            qstr(oversize_warning_text(oversize.size(), describe_oversize_files(oversize))));
    }
    // The info box follows any oversize warning; a merge of nothing still updates the status line.
    if (found == 0) window.dialogs().show_info(&window, APP_TITLE, qstr(NOTHING_FOUND_TEXT));
}

void ChatsPage::import_chat_files() {
    QuenvarroApp& window = app();
    const QStringList filters = {
        QStringLiteral("Desteklenen sohbet verileri (*.json *.jsonl *.ndjson *.md *.txt *.db "
                       "*.sqlite *.sqlite3 *.vscdb)"),
        QStringLiteral("Tüm dosyalar (") + all_files_pattern() + QStringLiteral(")"),
    };
    // The callback turns each chosen path's text into a filesystem path through fs::path_from_text
    // before importing.
    window.dialogs().choose_files_to_open(
        &window, qstr(IMPORT_DIALOG_TITLE), filters, [this](const QStringList& chosen) {
            std::vector<std::filesystem::path> paths;
            for (const QString& path : chosen)
                paths.push_back(fs::path_from_text(path.toStdString()));
            import_files(paths);
        });
}

// Returns whether a job started; an empty list returns false and starts nothing.
bool ChatsPage::import_files(const std::vector<std::filesystem::path>& paths) {
    if (paths.empty()) return false;
    QuenvarroApp& window = app();
    DetectedTool tool = manual_tool();
    return window.start_job(
        qstr(IMPORT_JOB_STATUS),
        [service = window.discovery(), paths, tool] { return service->import_files(paths, tool); },
        [this, tool](std::vector<Conversation> chats) {
            on_chats_discovered(tool, std::move(chats));
        });
}

PasteDialog* ChatsPage::open_paste_dialog() {
    QuenvarroApp& window = app();
    auto* dialog = new PasteDialog(&window, window.kit(), window.dialogs(),
                                   [this](const std::string& text, const std::string& title) {
                                       add_pasted_conversation(text, title);
                                   });
    // The dialog frees itself when closed. open() shows it window-modal without blocking, and the
    // pasted text comes back through the callback.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    paste_dialog_ = dialog;
    dialog->open();
    return dialog;
}

void ChatsPage::add_pasted_conversation(const std::string& text, const std::string& title) {
    QuenvarroApp& window = app();
    const DetectedTool tool = manual_tool();
    Conversation chat = conversation_from_text(text, title, tool.id(), tool.name());
    auto& archive = window.state.conversations;
    // Inserted at the front, so the pasted conversation becomes the first row of the table and
    // comes first in archive order.
    archive.insert(archive.begin(), std::move(chat));
    window.archive_changed();
    window.set_status(qstr(PASTE_DONE_STATUS));
}

// --- Table -----------------------------------------------------------------

void ChatsPage::read_query() {
    // Trimmed and casefolded the same way as the search texts, so "  Foo " is matched as the
    // casefolded "foo".
    query_ = text::casefold(text::trim(search_field_->text().toStdString()));
}

bool ChatsPage::shows(int model_row) const {
    // In content mode the message search's hits decide which rows show, not the query.
    if (content_mode()) return shows_hit(model_row);
    // An empty query shows every row.
    if (query_.empty()) return true;
    return facts_[static_cast<std::size_t>(model_row)].search_text.find(query_) !=
           std::string::npos;
}

void ChatsPage::refresh_chats_tree(std::optional<SelectionSet> selected_ids) {
    if (chats_tree_ == nullptr) return;
    auto& state = app().state;
    // A given set replaces the state's selection; otherwise the current one is kept. Either way it
    // is cut to the archive below.
    SelectionSet working = selected_ids ? std::move(*selected_ids) : state.selected_uids;

    std::vector<TreeRow> rows;
    rows.reserve(state.conversations.size());
    facts_.clear();
    facts_.reserve(state.conversations.size());
    for (const Conversation& chat : state.conversations) {
        // The preview is computed once and used for both the column and the search text.
        const std::string preview = chat.preview();
        rows.push_back(
            {QString::fromStdString(chat.record_uid),
             {QString::fromStdString(chat.title), QString::fromStdString(chat.source_tool_name),
              QString::number(chat.message_count()), QString::fromStdString(chat.updated_at),
              QString::fromStdString(chat.workspace_path), QString::fromStdString(preview)},
             {}});
        // Indexed by model row, so facts_ stays parallel to the rows and to the archive order.
        facts_.push_back({chat.record_uid, folded_search_text(chat, preview)});
    }
    // Read before the rows are set, so the filter applied to the new rows uses the field's current
    // text.
    read_query();
    // The model's reset drops the table's selection; the set is what counts
    // and is shown again below.
    applying_selection_ = true;
    chats_tree_->rows().set_rows(std::move(rows));
    applying_selection_ = false;
    // Snippets belong to the old rows and are dropped before hits are shown on the new ones.
    snippet_rows_.clear();
    show_hits_in_rows();
    // Cut to uids still in the archive before the flags are synced, so a removed conversation's
    // uid does not stay selected.
    state.selected_uids = selection_in_archive(working, state.conversations);
    synchronize_selected_flags(state.conversations, state.selected_uids);
    show_rows_changed();
    index_archive();
}

void ChatsPage::filter_chats_tree() {
    if (chats_tree_ == nullptr) return;
    read_query();
    if (content_mode()) {
        // The rows change when the answer comes (on_content_results).
        message_search_->search(search_field_->text().toStdString());
        update_count_line();
        return;
    }
    // The selection set keeps what the table drops here; the shown rows get
    // their selection back from it.
    applying_selection_ = true;
    chats_tree_->refilter_dropping_selection();
    applying_selection_ = false;
    show_rows_changed();
}

// The placeholder, the table selection, the count and the summary follow the new rows; the preview
// is only scheduled, not rendered here.
void ChatsPage::show_rows_changed() {
    stripe_rows(chats_tree_);
    update_placeholder_text();
    show_selection_in_tree();
    update_count_line();
    update_selection_summary();
    // The conversation shown may have changed or gone with the rows.
    schedule_chat_preview();
}

void ChatsPage::update_placeholder_text() {
    // In content mode, `searched` comes from content_filter_; otherwise it is a non-empty query.
    // An empty archive shows the plain empty text even while searching.
    const bool searched = content_mode() ? content_filter_ : !query_.empty();
    const bool filtered = searched && !app().state.conversations.empty();
    update_placeholder(chats_placeholder_, chats_tree_,
                       qstr(filtered ? CHATS_FILTER_EMPTY_TEXT : CHATS_EMPTY_TEXT));
}

// The set is the truth; the table shows it for the rows it shows.
void ChatsPage::show_selection_in_tree() {
    const SelectionSet& selection = app().state.selected_uids;
    std::vector<int> positions;
    if (!selection.empty()) {
        // Walks view positions, mapping each one to its model row to find the uid;
        // select_positions takes view positions.
        const int shown = chats_tree_->row_count();
        for (int i = 0; i < shown; ++i) {
            const auto row = static_cast<std::size_t>(chats_tree_->model_row(i));
            if (selection.contains(facts_[row].record_uid)) positions.push_back(i);
        }
    }
    // Guarded so that the view's selectionChanged from this call is not merged back into the set.
    applying_selection_ = true;
    chats_tree_->select_positions(positions);
    applying_selection_ = false;
}

// --- Selection -------------------------------------------------------------

void ChatsPage::on_tree_selection_changed() {
    // Skips changes made by set_rows, refiltering, select_positions, selectAll or clearSelection,
    // which would otherwise be merged back as user picks.
    if (applying_selection_) return;
    sync_selection_from_tree();
    update_selection_summary();
    schedule_chat_preview();
}

void ChatsPage::sync_selection_from_tree() {
    if (chats_tree_ == nullptr) return;
    // The walk below moves one iterator along with i, so it relies on ascending positions.
    // Example: picks {1, 4} over five rows mark rows 1 and 4, and the iterator moves past 1 at i =
    // 2.
    const std::vector<int> picked_positions = chats_tree_->selected_positions();
    const int shown = chats_tree_->row_count();
    std::vector<ShownRow> rows;
    std::vector<int> model_rows;
    rows.reserve(static_cast<std::size_t>(shown));
    model_rows.reserve(static_cast<std::size_t>(shown));
    auto picked = picked_positions.begin();
    for (int i = 0; i < shown; ++i) {
        const int model_row = chats_tree_->model_row(i);
        while (picked != picked_positions.end() && *picked < i) ++picked;
        const bool is_picked = picked != picked_positions.end() && *picked == i;
        // The uid comes from facts_ by model row, not by view position.
        rows.push_back({facts_[static_cast<std::size_t>(model_row)].record_uid, is_picked});
        model_rows.push_back(model_row);
    }
    apply_to_selection(rows, model_rows);
}

void ChatsPage::apply_to_selection(const std::vector<ShownRow>& rows,
                                   const std::vector<int>& model_rows) {
    auto& state = app().state;
    const std::vector<std::size_t> changed = merge_table_selection(state.selected_uids, rows);
    // Only the changed rows' flags: an arrow key in a large table changes two.
    for (const std::size_t i : changed) {
        // `changed` holds positions into `rows`; model_rows turns each one into an archive index.
        const auto row = static_cast<std::size_t>(model_rows[i]);
        // Rows are the archive in its order as long as nobody changed the
        // archive behind the table's back; if somebody did, all flags.
        if (row >= state.conversations.size() ||
            state.conversations[row].record_uid != facts_[row].record_uid) {
            // One full resync also covers every remaining changed row, so the loop ends here.
            synchronize_selected_flags(state.conversations, state.selected_uids);
            return;
        }
        state.conversations[row].selected = rows[i].picked;
    }
}

void ChatsPage::select_all_chats() {
    if (chats_tree_ == nullptr) return;
    applying_selection_ = true;
    // Selects every shown row. The guard stops its signal from merging a second time, and the
    // picks are applied directly below as all true.
    chats_tree_->selectAll();
    applying_selection_ = false;
    const int shown = chats_tree_->row_count();
    std::vector<ShownRow> rows;
    std::vector<int> model_rows;
    rows.reserve(static_cast<std::size_t>(shown));
    model_rows.reserve(static_cast<std::size_t>(shown));
    for (int i = 0; i < shown; ++i) {
        const int model_row = chats_tree_->model_row(i);
        rows.push_back({facts_[static_cast<std::size_t>(model_row)].record_uid, true});
        model_rows.push_back(model_row);
    }
    // Only shown rows are passed, so conversations the filter hides keep their state.
    apply_to_selection(rows, model_rows);
    update_selection_summary();
    schedule_chat_preview();
}

void ChatsPage::clear_chat_selection() {
    auto& state = app().state;
    if (chats_tree_ != nullptr) {
        applying_selection_ = true;
        chats_tree_->clearSelection();
        applying_selection_ = false;
    }
    // Hidden conversations too.
    state.selected_uids.clear();
    // Setting the flags directly has the same effect as synchronize_selected_flags with an empty
    // set.
    for (Conversation& chat : state.conversations) chat.selected = false;
    update_selection_summary();
    schedule_chat_preview();
}

std::vector<const Conversation*> ChatsPage::selected_conversations(bool fallback_all) const {
    return ui::selected_conversations(app().state.conversations, app().state.selected_uids,
                                      fallback_all);
}

// The app gets counts of only the selected uids that are still in the archive.
void ChatsPage::update_selection_summary() {
    app().selection_changed(
        summarize_selection(app().state.conversations, app().state.selected_uids));
}

// --- Preview ---------------------------------------------------------------

void ChatsPage::schedule_chat_preview() {
    // start() on a running timer restarts it, which is what makes this a debounce.
    if (preview_timer_ != nullptr) preview_timer_->start();
}

bool ChatsPage::preview_pending() const {
    return preview_timer_ != nullptr && preview_timer_->isActive();
}

void ChatsPage::render_chat_preview() {
    if (chat_preview_box_ == nullptr) return;
    // Stopping the timer lets a direct call cancel a pending render, so the preview is not drawn
    // twice.
    if (preview_timer_ != nullptr) preview_timer_->stop();
    const auto& state = app().state;
    // Shows the first selected conversation in archive order, not the one clicked last.
    const Conversation* chat = first_selected(state.conversations, state.selected_uids);
    if (chat == nullptr) {
        // Marks are cleared on every path that sets plain text here, so highlights from a hit
        // preview do not land on other text.
        chat_preview_box_->setExtraSelections({});
        chat_preview_label_->setText(qstr(PREVIEW_HEADING_TEXT));
        chat_preview_box_->setPlainText(qstr(PREVIEW_EMPTY_TEXT));
        return;
    }
    // When render_hit_preview reports that it rendered, nothing more is done here.
    if (render_hit_preview(*chat)) return;
    chat_preview_box_->setExtraSelections({});
    chat_preview_label_->setText(qstr(chat_preview_heading(*chat)));
    // The default message and character limits keep this work bounded, however long the
    // conversation is.
    chat_preview_box_->setPlainText(qstr(build_chat_preview_text(*chat)));
}

ConversationWindow* ChatsPage::preview_selected_chat() {
    QuenvarroApp& window = app();
    const Conversation* chat =
        first_selected(window.state.conversations, window.state.selected_uids);
    // With nothing selected, for example after a double click with no row picked, no window opens
    // and null is returned.
    if (chat == nullptr) return nullptr;
    // Like the paste dialog, the window frees itself on close and opens window-modal without
    // blocking.
    auto* dialog = new ConversationWindow(&window, window.kit(), *chat);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    conversation_window_ = dialog;
    dialog->open();
    return dialog;
}

}  // namespace qv::ui
