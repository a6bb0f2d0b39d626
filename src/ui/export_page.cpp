/*
 * Builds the export page and runs its exports. build() places a selection summary above a
 * two-column grid of cards taken from EXPORT_CARDS. Each card's button is connected by key to an
 * export method; the round-trip keys get disabled buttons instead. An export follows one path:
 * export_conversations clones the conversations, run_export asks for a file, app().start_job runs
 * ExportService with progress reports, and on_export_complete records the written path in
 * app().state.last_output_path and reports it. open_last_output reads that same path to open its
 * folder.
 */
#include "ui/export_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "core/fs/files.h"
#include "core/platform/process.h"
#include "export/export_service.h"
#include "ui/chat_selection.h"
#include "ui/dialogs.h"
#include "ui/grid.h"
#include "ui/quenvarro_app.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace stdfs = std::filesystem;

namespace {

constexpr int CARD_RADIUS = 20;
constexpr int DESCRIPTION_WRAP = 470;
// The title of every message box this page opens.
const QString TITLE = QStringLiteral("Quenvarro Studio");

// Converts using the view's explicit length, so the text need not be null-terminated.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The round-trip documents need the round-trip service, which this build
// does not have yet: their cards are shown, but cannot be used.
bool needs_roundtrip(std::string_view key) {
    return key == "roundtrip_workbook" || key == "quenvarro_package" || key == "json";
}

// What one export asks for its file.
struct SaveRequest {
    QString title;
    QString suffix;  // without the dot
    QString filter;
    QString suggested;
    // The text passed to start_job as the running job's label.
    QString status;
};

}  // namespace

// Returns one of two texts. With a selection, it gives the selected count and their messages; for
// example, (2, 37, 10) reports 2 conversations and 37 messages. With nothing selected, only the
// total is shown (10 here), and `messages` is ignored.
QString export_summary_text(std::size_t selected, std::size_t messages, std::size_t total) {
    if (selected > 0) {
        return QStringLiteral(
                   "Seçim: tüm çıktı türlerinde %1 seçili sohbet kullanılacak · %2 mesaj")
            .arg(selected)
            .arg(messages);
    }
    return QStringLiteral(
               "Düzenlenebilir Excel / Quenvarro Paketi yalnızca seçili sohbetleri kullanır · "
               "Kanonik JSON ve eski çıktılar seçim yoksa %1 sohbetin tamamına döner.")
        .arg(total);
}

// The error_code overload does not throw; an error counts as "not a directory". For example,
// "/tmp/a/report.xlsx" gives "/tmp/a", and a bare "report.xlsx" gives ".".
stdfs::path last_output_folder(const stdfs::path& path) {
    std::error_code ec;
    if (stdfs::is_directory(path, ec)) return path;
    return path.has_parent_path() ? path.parent_path() : stdfs::path(".");
}

QFrame* ExportPage::build() {
    QFrame* page = app().new_page();
    auto* page_layout = static_cast<QGridLayout*>(page->layout());
    const WidgetKit& kit = app().kit();
    const ScrollFrame scroll = kit.scrollable_frame(page, "bg");
    scroll.area->setObjectName(QStringLiteral("export_scroll"));
    auto* layout = new QGridLayout(scroll.content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);

    summary_label_ = kit.label(scroll.content, qstr(EXPORT_SUMMARY_AT_START), "small", "muted");
    summary_label_->setObjectName(QStringLiteral("export_selection_label"));
    summary_label_->setWordWrap(true);
    grid(layout, summary_label_,
         {.row = 0, .column = 0, .column_span = 2, .pad = {0, 0, 0, 14}, .align = Qt::AlignLeft});

    for (std::size_t i = 0; i < EXPORT_CARDS.size(); ++i) {
        // Row 0 holds the summary, so card i goes to row i/2+1, column i%2. For example, i=3 lands
        // in row 2, column 1. Each card gets 7 pixels on the side facing its neighbour and 14
        // below.
        const int column = static_cast<int>(i % 2);
        const Padding pad = column == 0 ? Padding{0, 0, 7, 14} : Padding{7, 0, 0, 14};
        grid(layout, build_card(scroll.content, EXPORT_CARDS[i]),
             {.row = static_cast<int>(i / 2) + 1, .column = column, .pad = pad});
    }
    // Stretches row EXPORT_CARDS.size()/2+1. With six cards in rows 1 to 3, that is the empty row
    // 4, which takes the spare height.
    layout->setRowStretch(static_cast<int>(EXPORT_CARDS.size() / 2) + 1, 1);
    page_layout->addWidget(scroll.area, 0, 0);
    return page;
}

QWidget* ExportPage::build_card(QWidget* parent, const ExportCard& entry) {
    const WidgetKit& kit = app().kit();
    QFrame* card = kit.card(parent, CARD_RADIUS);
    // Object names are built from the card's key, e.g. "export_card_csv".
    card->setObjectName(QStringLiteral("export_card_") + qstr(entry.key));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(0);

    QLabel* badge = kit.label(card, qstr(entry.badge), "table_heading", "on_accent");
    kit.configure(badge, {.fill = entry.badge_color, .radius = 9});
    badge->setAutoFillBackground(true);
    badge->setFixedSize(52, 28);
    badge->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    badge->setContentsMargins(8, 0, 0, 0);
    layout->addWidget(badge, 0, Qt::AlignLeft);
    layout->addSpacing(12);
    layout->addWidget(kit.label(card, qstr(entry.title), "card_title", "text"), 0, Qt::AlignLeft);
    layout->addSpacing(7);
    layout->addWidget(
        kit.wrapped_label(card, qstr(entry.description), "small", "muted", DESCRIPTION_WRAP));
    layout->addSpacing(16);
    // Only the open_last_output card gets the folder label; all the others get the create label.
    const bool open = entry.key == "open_last_output";
    QPushButton* button =
        kit.button(card, open ? QStringLiteral("Klasörü Aç") : QStringLiteral("Oluştur"),
                   ButtonTone::plain, 11);
    button->setFixedHeight(38);
    button->setObjectName(QStringLiteral("export_button_") + qstr(entry.key));
    layout->addWidget(button);
    layout->addStretch(1);

    // The index comes from the pointer's position in EXPORT_CARDS, so `entry` must be an element
    // of that array, as build() passes it. buttons_ and cards_ are indexed in parallel with it.
    const std::size_t index = static_cast<std::size_t>(&entry - EXPORT_CARDS.data());
    buttons_[index] = button;
    cards_[index] = card;
    // Round-trip cards return here without a connection, so their disabled buttons have no
    // handler.
    if (needs_roundtrip(entry.key)) {
        button->setEnabled(false);
        button->setToolTip(QStringLiteral("Bu çıktı round-trip hizmetiyle birlikte gelecek."));
        return card;
    }
    const std::string key(entry.key);
    // The lambda dispatches on its own copy of the key at each click. A key with no branch here
    // makes the button do nothing.
    QObject::connect(button, &QPushButton::clicked, card, [this, key] {
        if (key == "excel_report") {
            export_excel_report();
        } else if (key == "excel_form") {
            export_excel_form();
        } else if (key == "markdown") {
            export_markdown();
        } else if (key == "csv") {
            export_csv();
        } else if (key == "open_last_output") {
            open_last_output();
        }
    });
    return card;
}

// A linear search over EXPORT_CARDS; returns null for a key that names no card.
QPushButton* ExportPage::button(std::string_view key) const {
    for (std::size_t i = 0; i < EXPORT_CARDS.size(); ++i) {
        if (EXPORT_CARDS[i].key == key) return buttons_[i];
    }
    return nullptr;
}

QFrame* ExportPage::card(std::string_view key) const {
    for (std::size_t i = 0; i < EXPORT_CARDS.size(); ++i) {
        if (EXPORT_CARDS[i].key == key) return cards_[i];
    }
    return nullptr;
}

void ExportPage::update_summary() {
    // Before build() there is no label to update.
    if (summary_label_ == nullptr) return;
    const AppState& state = app().state;
    const SelectionSummary summary = summarize_selection(state.conversations, state.selected_uids);
    summary_label_->setText(
        export_summary_text(summary.conversations, summary.messages, state.conversations.size()));
}

std::vector<Conversation> ExportPage::export_conversations() {
    const AppState& state = app().state;
    // An empty list is the signal for every export method to stop, so the warning is shown only
    // here.
    if (state.conversations.empty()) {
        app().dialogs().show_warning(&app(), TITLE,
                                     QStringLiteral("Dışa aktarılacak sohbet bulunmuyor."));
        return {};
    }
    // Clones for the worker, their "selected" flags from the live
    // selection: the form's "Aktar" column shows what is selected now.
    std::vector<Conversation> out;
    for (const Conversation* c :
         selected_conversations(state.conversations, state.selected_uids, true)) {
        out.push_back(c->clone());
        // The flag is set from membership in selected_uids, one uid at a time.
        out.back().selected = state.selected_uids.contains(c->record_uid);
    }
    return out;
}

bool ExportPage::redact() const {
    // The transfer page's "mask keys and tokens" box rules every export;
    // without that page the safe choice holds.
    return app().redact_sensitive_data();
}

namespace {

template <class Run>
void run_export(QuenvarroApp& app, ExportPage& page, const SaveRequest& request, Run run) {
    app.dialogs().choose_file_to_save(
        &app, request.title, request.filter, request.suggested, request.suffix,
        [&app, &page, request, run = std::move(run)](const QString& chosen) mutable {
            const stdfs::path path = fs::path_from_text(chosen.toStdString());
            // The reporter is fetched here and copied into the job, so the job needs nothing from
            // the app to report progress.
            const ProgressReporter reporter = app.progress_reporter();
            app.start_job(
                request.status,
                [run = std::move(run), path, reporter]() {
                    const ProgressCallback progress = [reporter](double f, std::string_view l) {
                        report_progress(reporter, f, l);
                    };
                    // The returned path becomes the string that start_job hands to the completion
                    // lambda below.
                    return fs::path_text(run(path, progress));
                },
                [&page](std::string written) { page.on_export_complete(written); });
        });
}

}  // namespace

void ExportPage::export_excel_report() {
    std::vector<Conversation> conversations = export_conversations();
    if (conversations.empty()) return;
    run_export(
        app(), *this,
        {QStringLiteral("Excel raporunu kaydet"), QStringLiteral("xlsx"),
         QStringLiteral("Excel çalışma kitabı (*.xlsx)"), QStringLiteral("Quenvarro-Raporu.xlsx"),
         QStringLiteral("Excel raporu oluşturuluyor…")},
        [conversations = std::move(conversations), tools = app().state.detected_tools,
         transfers = app().state.transfer_records,
         redact = redact()](const stdfs::path& path, const ProgressCallback& progress) {
            return ExportService().export_excel_report(path, conversations, tools, transfers,
                                                       redact, progress);
        });
}

void ExportPage::export_excel_form() {
    std::vector<Conversation> conversations = export_conversations();
    if (conversations.empty()) return;
    run_export(app(), *this,
               {QStringLiteral("Excel aktarım formunu kaydet"), QStringLiteral("xlsx"),
                QStringLiteral("Excel çalışma kitabı (*.xlsx)"),
                QStringLiteral("Quenvarro-Aktarim-Formu.xlsx"),
                QStringLiteral("Excel aktarım formu oluşturuluyor…")},
               [conversations = std::move(conversations), tools = app().state.detected_tools,
                redact = redact()](const stdfs::path& path, const ProgressCallback& progress) {
                   return ExportService().export_excel_transfer_form(path, conversations, tools,
                                                                     redact, progress);
               });
}

void ExportPage::export_markdown() {
    std::vector<Conversation> conversations = export_conversations();
    if (conversations.empty()) return;
    run_export(app(), *this,
               {QStringLiteral("Markdown dışa aktarımını kaydet"), QStringLiteral("md"),
                QStringLiteral("Markdown (*.md)"), QStringLiteral("Quenvarro-Sohbetler.md"),
                QStringLiteral("Markdown dosyası oluşturuluyor…")},
               [conversations = std::move(conversations), redact = redact()](
                   const stdfs::path& path, const ProgressCallback& progress) {
                   return ExportService().export_markdown(path, conversations, redact, progress);
               });
}

void ExportPage::export_csv() {
    std::vector<Conversation> conversations = export_conversations();
    if (conversations.empty()) return;
    run_export(app(), *this,
               {QStringLiteral("CSV paketini kaydet"), QStringLiteral("zip"),
                QStringLiteral("ZIP arşivi (*.zip)"), QStringLiteral("Quenvarro-CSV-Paketi.zip"),
                QStringLiteral("CSV paketi oluşturuluyor…")},
               [conversations = std::move(conversations), tools = app().state.detected_tools,
                transfers = app().state.transfer_records,
                redact = redact()](const stdfs::path& path, const ProgressCallback& progress) {
                   return ExportService().export_csv_bundle(path, conversations, tools, transfers,
                                                            redact, progress);
               });
}

void ExportPage::on_export_complete(const std::string& path) {
    // The path is stored first, so open_last_output can find it even while the info box is still
    // open.
    app().state.last_output_path = path;
    const QString shown = qstr(path);
    app().set_status(QStringLiteral("Dışa aktarım tamamlandı: ") + shown);
    app().dialogs().show_info(&app(), TITLE, QStringLiteral("Dosya oluşturuldu:\n\n") + shown);
}

void ExportPage::open_last_output() {
    const std::string& last = app().state.last_output_path;
    // No export has finished in this session yet.
    if (last.empty()) {
        app().dialogs().show_info(&app(), TITLE,
                                  QStringLiteral("Bu oturumda henüz bir çıktı oluşturulmadı."));
        return;
    }
    // open_folder returns error text; an empty string means the folder opened.
    const std::string error = platform::open_folder(last_output_folder(fs::path_from_text(last)));
    if (!error.empty()) {
        app().dialogs().show_error(&app(), TITLE,
                                   QStringLiteral("Klasör açılamadı:\n") + qstr(error));
    }
}

}  // namespace qv::ui
