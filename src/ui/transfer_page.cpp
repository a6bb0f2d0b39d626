/*
 * Builds the transfer page: a left card where the user ticks target tools in a filtered list, and
 * a right card with folder fields, option boxes and the transfer button. The ticks live in app
 * state's target_vars, which the list model holds by reference, so they outlast filtering and row
 * rebuilds. refresh_target_checkboxes rebuilds the rows only when the detected tools changed and
 * otherwise just refilters. transfer_async gathers the selected conversations and the ticked
 * targets, runs the transfer as a window job, and on_transfer_complete stores the records, updates
 * the dashboard, copies the handoff text to the clipboard and reports the result.
 */
#include "ui/transfer_page.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "ui/chat_selection.h"
#include "ui/chats_page.h"
#include "ui/dashboard_page.h"
#include "ui/dialogs.h"
#include "ui/grid.h"
#include "ui/quenvarro_app.h"
#include "ui/target_list.h"
#include "ui/theme.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

const QString APP_TITLE = QStringLiteral("Quenvarro Studio");
constexpr int CARD_RADIUS = 20;
// Each card takes this gap on its inner side, so the two cards stand 7 + 7 = 14 px apart.
constexpr int CARD_GAP = 7;
// The width at which the summary and the note under the options wrap.
constexpr int WRAP_WIDTH = 500;

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor token_color(std::string_view token) {
    const std::string_view value = color(token);
    // The theme's colour values are plain ASCII, so reading them as Latin-1 is enough; color
    // throws std::out_of_range for an unknown token.
    return QColor(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
}

// A folder field and its "Seç" button, in one row.
struct FolderRow {
    QWidget* row = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
};

FolderRow folder_row(const WidgetKit& kit, QWidget* parent, const QString& text,
                     const QString& placeholder) {
    FolderRow out;
    out.row = new QWidget(parent);
    auto* layout = new QHBoxLayout(out.row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    out.field =
        kit.entry(out.row, {.text = text, .placeholder = placeholder, .height = 40, .radius = 11});
    layout->addWidget(out.field, 1);
    out.button = kit.button(out.row, QStringLiteral("Seç"), ButtonTone::plain, 11);
    // The button is at least 72 px wide, wider when its text needs it; the field takes the rest of
    // the row.
    out.button->setFixedSize(std::max(72, out.button->sizeHint().width()), 40);
    layout->addWidget(out.button);
    return out;
}

// Where a folder dialog opens: the field's folder, else `fallback`.
QString start_folder(const QLineEdit* field, const QString& fallback) {
    // Only a blank field falls back; any other text, even a folder that does not exist, is passed
    // on as typed.
    const QString text = field->text().trimmed();
    return text.isEmpty() ? fallback : text;
}

}  // namespace

std::string target_text(const DetectedTool& tool) {
    // An installed tool reads "name · yüklü"; any other reads its name followed by its kind.
    return tool.name() + (tool.installed ? " · yüklü" : " · " + tool.kind());
}

std::string target_search_text(const DetectedTool& tool) {
    // The same fields as the tools page's search text except the adapter.
    return text::casefold(tool.name() + " " + tool.kind() + " " + tool.definition.vendor + " " +
                          tool.status);
}

std::string transfer_done_status(const TransferResult& result) {
    // The count is the number of records in the result, one per target package.
    return "Aktarım tamamlandı: " + std::to_string(result.records.size()) + " hedef paketi · " +
           result.root_path;
}

std::string transfer_done_message(const TransferResult& result) {
    std::string text =
        "Paketler oluşturuldu:\n" + result.root_path + "\n\nHandoff metni panoya kopyalandı.";
    // The launch notes are appended only when at least one target failed to open, one line per
    // error.
    if (!result.launch_errors.empty()) {
        text += "\n\nHedef açma notları:";
        for (const std::string& error : result.launch_errors) text += "\n- " + error;
    }
    return text;
}

TransferPage::TransferPage(QuenvarroApp& app) : Page(app) {}

TransferPage::~TransferPage() = default;

QFrame* TransferPage::build() {
    QFrame* page = app().new_page();
    // new_page is relied on to give the page a QGridLayout, since static_cast does not check the
    // type.
    auto* page_layout = static_cast<QGridLayout*>(page->layout());
    const WidgetKit& kit = app().kit();
    // A window too low for the options scrolls the page instead of
    // squeezing them.
    const ScrollFrame scroll = kit.scrollable_frame(page, "bg");
    scroll_area_ = scroll.area;
    scroll_area_->setObjectName(QStringLiteral("transfer_scroll"));
    QWidget* content = scroll.content;
    content->setObjectName(QStringLiteral("transfer_content"));
    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(0, 1);
    // Equal stretch on both columns splits the width evenly between the two cards.
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    grid(layout, build_target_card(content), {.row = 0, .column = 0, .pad = {0, 0, CARD_GAP, 0}});
    grid(layout, build_options_card(content), {.row = 0, .column = 1, .pad = {CARD_GAP, 0, 0, 0}});
    page_layout->addWidget(scroll_area_, 0, 0);

    // The summary label is built with an empty summary, so it is filled here from the current
    // selection.
    on_selection_changed(summarize_selection(app().state.conversations, app().state.selected_uids));
    // Run after both cards exist, since the filter reads the search field and the installed-only
    // box.
    refresh_target_checkboxes();
    return page;
}

QWidget* TransferPage::build_target_card(QWidget* parent) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, CARD_RADIUS);
    auto* layout = new QGridLayout(card);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(0, 1);
    // Row 2, the panel holding the list, takes all spare height.
    layout->setRowStretch(2, 1);

    grid(layout, kit.label(card, QStringLiteral("1 · Hedef araçları seç"), "card_title", "text"),
         {.row = 0, .pad = {18, 18, 18, 10}, .align = Qt::AlignLeft});

    auto* filters = new QWidget(card);
    auto* bar = new QHBoxLayout(filters);
    bar->setContentsMargins(18, 0, 18, 10);
    bar->setSpacing(10);
    target_search_ = kit.entry(
        filters, {.placeholder = QStringLiteral("Hedef ara…"), .height = 38, .radius = 11});
    bar->addWidget(target_search_, 1);
    installed_only_ = kit.check_box(filters, QStringLiteral("Yüklüler"));
    // Starts ticked, so the list first shows installed tools only.
    installed_only_->setChecked(true);
    bar->addWidget(installed_only_);
    layout->addWidget(filters, 1, 0);

    QFrame* panel = kit.frame(card, {.fill = "surface_2", .radius = 14});
    panel->setObjectName(QStringLiteral("target_panel"));
    auto* panel_layout = new QGridLayout(panel);
    // The corners' radius stays clear of the list's cells.
    panel_layout->setContentsMargins(0, 4, 0, 4);
    panel_layout->setSpacing(0);
    // The model writes ticks straight into target_vars by reference; the panel, as its Qt parent,
    // owns it.
    target_model_ = new TargetListModel(app().state.target_vars, panel);
    target_list_ = new TargetListView(panel, token_color("accent"));
    // The view asks shows per model row, so facts_ must line up with the model's rows;
    // refresh_target_checkboxes keeps them together.
    target_list_->set_source(target_model_, [this](int model_row) { return shows(model_row); });
    panel_layout->addWidget(target_list_, 0, 0);
    targets_empty_ = kit.label(panel, qstr(TARGETS_EMPTY_TEXT), "small", "muted");
    // The empty-text label shares the panel's first cell with the list and lies over it;
    // show_empty_text decides when it is visible.
    grid(panel_layout, targets_empty_,
         {.pad = {15, 15, 15, 15}, .align = Qt::AlignLeft | Qt::AlignTop});
    grid(layout, panel, {.row = 2, .pad = {18, 0, 18, 18}});

    // Each keystroke goes through the full refresh, which compares the tools and in the usual case
    // only refilters.
    QObject::connect(target_search_, &QLineEdit::textChanged, card,
                     [this] { refresh_target_checkboxes(); });
    QObject::connect(installed_only_, &QCheckBox::toggled, card,
                     [this] { refresh_target_checkboxes(); });
    return card;
}

QWidget* TransferPage::build_options_card(QWidget* parent) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, CARD_RADIUS);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(0);

    layout->addWidget(
        kit.label(card, QStringLiteral("2 · Aktarım seçenekleri"), "card_title", "text"), 0,
        Qt::AlignLeft);
    layout->addSpacing(14);
    summary_label_ =
        kit.wrapped_label(card, qstr(transfer_summary_text({})), "small", "muted", WRAP_WIDTH);
    layout->addWidget(summary_label_);
    layout->addSpacing(16);

    const Settings& settings = app().settings();
    layout->addWidget(kit.label(card, QStringLiteral("Proje / çalışma klasörü"), "label", "muted"),
                      0, Qt::AlignLeft);
    layout->addSpacing(6);
    // A saved workspace path wins; without one the process's current directory is shown.
    const QString workspace =
        settings.workspace_path
            ? QString::fromStdString(*settings.workspace_path)
            : QString::fromStdString(fs::path_text(std::filesystem::current_path()));
    const FolderRow workspace_row = folder_row(kit, card, workspace, {});
    workspace_field_ = workspace_row.field;
    workspace_button_ = workspace_row.button;
    layout->addWidget(workspace_row.row);
    layout->addSpacing(14);

    layout->addWidget(kit.label(card, QStringLiteral("Çıktı klasörü"), "label", "muted"), 0,
                      Qt::AlignLeft);
    layout->addSpacing(6);
    const FolderRow output_row =
        folder_row(kit, card, QString::fromStdString(settings.output_root.value_or("")),
                   qstr(OUTPUT_ROOT_PLACEHOLDER));
    output_root_field_ = output_row.field;
    output_root_button_ = output_row.button;
    layout->addWidget(output_row.row);
    layout->addSpacing(16);

    QFrame* options = kit.frame(card, {.fill = "surface_2", .radius = 14});
    options->setObjectName(QStringLiteral("transfer_options"));
    auto* options_layout = new QVBoxLayout(options);
    options_layout->setContentsMargins(16, 13, 16, 13);
    options_layout->setSpacing(7);
    // Every option box starts ticked and is laid out left-aligned in the options panel.
    const auto option = [&](const char* text) {
        QCheckBox* box = kit.check_box(options, QString::fromUtf8(text), "small", "muted");
        box->setChecked(true);
        options_layout->addWidget(box, 0, Qt::AlignLeft);
        return box;
    };
    redact_box_ = option("API anahtarlarını ve tokenları maskele");
    // Masking is reported to the window at once; the other boxes are only read when a transfer
    // starts.
    QObject::connect(redact_box_, &QCheckBox::toggled, card, [this] { app().masking_changed(); });
    zip_box_ = option("Her hedef için ZIP paketi oluştur");
    launch_box_ = option("Paket hazır olunca hedef araçları aç");
    pointer_box_ = option("Projeye yalnızca .quenvarro işaretçisi ekle");
    layout->addWidget(options);
    layout->addSpacing(18);

    layout->addWidget(kit.wrapped_label(
        card,
        QStringLiteral("Doğrudan hedef sohbet veritabanına yazmak yerine standart paket üretilir. "
                       "Böylece biçim değişiklikleri ve veri bozulması riski azaltılır."),
        "caption", "muted", WRAP_WIDTH));
    layout->addSpacing(16);

    transfer_button_ = kit.button(card, QStringLiteral("⇄  Seçilen Sohbetleri Aktar"),
                                  ButtonTone::primary, 14, "body_strong");
    transfer_button_->setFixedHeight(50);
    layout->addWidget(transfer_button_);
    // What is left over stays below the button.
    layout->addStretch(1);

    // The settings are written from these fields when the window closes.
    app().workspace_field = workspace_field_;
    app().output_root_field = output_root_field_;

    QObject::connect(workspace_button_, &QPushButton::clicked, card,
                     [this] { choose_workspace(); });
    QObject::connect(output_root_button_, &QPushButton::clicked, card,
                     [this] { choose_output_root(); });
    QObject::connect(transfer_button_, &QPushButton::clicked, card, [this] { transfer_async(); });
    return card;
}

// Refreshed on each showing because the tools may have been rescanned while the page was hidden.
void TransferPage::on_shown() { refresh_target_checkboxes(); }

void TransferPage::on_tools_scanned() { refresh_target_checkboxes(); }

void TransferPage::on_selection_changed(const SelectionSummary& summary) {
    // The label does not exist until build_options_card has run; a call before then does nothing.
    if (summary_label_ != nullptr) summary_label_->setText(qstr(transfer_summary_text(summary)));
}

bool TransferPage::shows(int model_row) const {
    const RowFacts& facts = facts_[static_cast<std::size_t>(model_row)];
    // Same rule as the tools page: the installed-only switch is tested first, then the query must
    // be empty or a substring of the cached search text.
    if (installed_only_flag_ && !facts.installed) return false;
    return query_.empty() || facts.search_text.find(query_) != std::string::npos;
}

void TransferPage::refresh_target_checkboxes() {
    if (target_list_ == nullptr) return;
    // Trimmed and casefolded, so surrounding blanks and letter case in the search field do not
    // matter.
    query_ = text::casefold(text::trim(target_search_->text().toStdString()));
    installed_only_flag_ = installed_only_->isChecked();
    // The rows are made again only when the tools changed; a filter change
    // only asks each row again.
    const auto& tools = app().state.detected_tools;
    // The tools count as unchanged only when facts_, the model and the tools have the same length
    // and every row has the same id, installed flag and shown text. A rescan that finds one more
    // tool, or turns one tool installed, rebuilds; a keystroke with unchanged tools only
    // refilters.
    bool same = facts_.size() == tools.size() &&
                static_cast<std::size_t>(target_model_->rowCount()) == tools.size();
    for (std::size_t i = 0; same && i < tools.size(); ++i) {
        const TargetEntry& entry = target_model_->target(static_cast<int>(i));
        same = entry.id == tools[i].id() && entry.installed == tools[i].installed &&
               entry.text == QString::fromStdString(target_text(tools[i]));
    }
    if (same) {
        target_list_->refilter();
    } else {
        std::vector<TargetEntry> entries;
        entries.reserve(tools.size());
        facts_.clear();
        facts_.reserve(tools.size());
        // facts_ is rebuilt in the same order as the entries, so model row i and facts_[i]
        // describe the same tool.
        for (const DetectedTool& tool : tools) {
            entries.push_back(
                {tool.id(), QString::fromStdString(target_text(tool)), tool.installed});
            facts_.push_back({target_search_text(tool), tool.installed});
        }
        // Per the model's contract, a target seen for the first time starts unticked, while ticks
        // kept in target_vars for known ids stay.
        target_model_->set_targets(std::move(entries));
    }
    show_empty_text();
}

void TransferPage::show_empty_text() {
    // The label's holder lies over the list's first cells: hidden with the
    // label, or it would take their clicks.
    const bool empty = target_list_->shown_count() == 0;
    QWidget* holder = grid_item(targets_empty_);
    holder->setVisible(empty);
    if (empty) holder->raise();
}

std::vector<DetectedTool> TransferPage::selected_targets() const {
    std::vector<DetectedTool> out;
    // The result follows the order of the detected tools; an id with no entry in the map counts as
    // unticked, and a tick for an id no longer detected is ignored.
    const TargetChecks& checks = app().state.target_vars;
    for (const DetectedTool& tool : app().state.detected_tools) {
        const auto it = checks.find(tool.id());
        if (it != checks.end() && it->second) out.push_back(tool);
    }
    return out;
}

void TransferPage::set_target_checked(const std::string& id, bool checked) {
    // A target with a row is changed through the model's setData at its first matching row; an id
    // with no row is written to target_vars directly and applies once such a row appears.
    for (int row = 0; row < target_model_->rowCount(); ++row) {
        if (target_model_->target(row).id != id) continue;
        target_model_->setData(target_model_->index(row), checked ? Qt::Checked : Qt::Unchecked,
                               Qt::CheckStateRole);
        return;
    }
    app().state.target_vars[id] = checked;
}

void TransferPage::choose_workspace() {
    app().dialogs().choose_folder(
        &app(), QStringLiteral("Proje / çalışma klasörü"),
        start_folder(workspace_field_, QDir::homePath()),
        [field = QPointer<QLineEdit>(workspace_field_)](const QString& folder) {
            // Stores the chosen folder with the platform's native separators.
            if (field) field->setText(QDir::toNativeSeparators(folder));
        });
}

void TransferPage::choose_output_root() {
    app().dialogs().choose_folder(
        &app(), QStringLiteral("Aktarım çıktı klasörü"),
        start_folder(output_root_field_,
                     QDir(QDir::homePath()).filePath(QStringLiteral("Documents"))),
        [field = QPointer<QLineEdit>(output_root_field_)](const QString& folder) {
            if (field) field->setText(QDir::toNativeSeparators(folder));
        });
}

TransferOptions TransferPage::transfer_options() const {
    TransferOptions options;
    // Both folders are copied from the fields as typed, without trimming or checks here.
    options.workspace_path = workspace_field_->text().toStdString();
    options.output_root = output_root_field_->text().toStdString();
    options.redact_sensitive_data = redact_box_->isChecked();
    options.create_zip = zip_box_->isChecked();
    options.launch_targets = launch_box_->isChecked();
    options.write_project_pointer = pointer_box_->isChecked();
    return options;
}

bool TransferPage::redact_sensitive_data() const {
    // Before the options card exists masking counts as on, the same as the box's starting state.
    return redact_box_ == nullptr || redact_box_->isChecked();
}

void TransferPage::transfer_async() {
    QuenvarroApp& window = app();
    // What the table shows selected right now is what goes: the selection
    // set takes it in, and the flags of the copies come from the set.
    sync_selection_from_tree(window);
    synchronize_selected_flags(window.state.conversations, window.state.selected_uids);
    std::vector<Conversation> conversations;
    for (const Conversation* chat :
         selected_conversations(window.state.conversations, window.state.selected_uids))
        conversations.push_back(chat->clone());
    // Conversations are checked before targets; either check failing shows a warning and starts no
    // job.
    if (conversations.empty()) {
        window.dialogs().show_warning(&window, APP_TITLE, qstr(NO_CONVERSATION_TEXT));
        return;
    }
    std::vector<DetectedTool> targets = selected_targets();
    if (targets.empty()) {
        window.dialogs().show_warning(&window, APP_TITLE, qstr(NO_TARGET_TEXT));
        return;
    }
    // The options are read here, on the calling thread, so edits made while the job runs do not
    // change it; the other inputs are moved into the job.
    window.start_job(
        qstr(TRANSFER_JOB_STATUS),
        [run = window.transfer_run(), conversations = std::move(conversations),
         targets = std::move(targets), options = transfer_options(),
         report = window.progress_reporter()] {
            return run(conversations, targets, options,
                       [&report](double fraction, std::string_view label) {
                           // Each progress step, a fraction and a label, is forwarded through the
                           // window's reporter.
                           report_progress(report, fraction, label);
                       });
        },
        [this](TransferResult result) { on_transfer_complete(std::move(result)); });
}

void TransferPage::on_transfer_complete(TransferResult result) {
    QuenvarroApp& window = app();
    auto& history = window.state.transfer_records;
    // The new records go in front of the history, newest first, keeping their order within this
    // result.
    history.insert(history.begin(), result.records.begin(), result.records.end());
    window.mark_archive_changed();
    if (DashboardPage* dashboard = window.dashboard_page()) {
        // The dashboard counter is set to the whole history's size, not only to this result's
        // record count.
        dashboard->set_counter("transfers", history.size());
        dashboard->refresh_recent_transfers();
    }
    window.state.last_output_path = result.root_path;
    // A clipboard the system refuses costs the user only the paste.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(QString::fromStdString(result.clipboard_text));
    }
    window.set_status(qstr(transfer_done_status(result)));
    // The message names the output folder and lists any notes about targets that failed to open.
    window.dialogs().show_info(&window, APP_TITLE, qstr(transfer_done_message(result)));
}

}  // namespace qv::ui
