/*
 * The main window's implementation. The constructor takes each service from Options or builds a
 * default one, loads the catalog, transfer log and settings, then builds the sidebar and the
 * content column (header, stacked page host, status bar) and shows the dashboard. Background work
 * goes through a single JobRunner whose four handlers send completion, failure, progress and
 * status texts back to this window. A refused job's busy text is held for REFUSAL_HOLD_MS by
 * status_hold_, and any progress text that arrives meanwhile is parked in held_status_. Page
 * objects live in page_objects_ and are notified in NAV_ITEMS order; closing saves the settings
 * and abandons the running job.
 */
#include "ui/quenvarro_app.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/fs/files.h"
#include "core/resources.h"
#include "core/version.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/catalog/catalog.h"
#include "discovery/service/conversation_discovery_service.h"
#include "transfer/transfer_log.h"
#include "ui/chats_page.h"
#include "ui/dashboard_page.h"
#include "ui/dialogs.h"
#include "ui/export_page.h"
#include "ui/grid.h"
#include "ui/kit_choice.h"
#include "ui/navigation.h"
#include "ui/page.h"
#include "ui/status_progress_bar.h"
#include "ui/theme.h"
#include "ui/tools_page.h"
#include "ui/transfer_page.h"

namespace qv::ui {

namespace {

// Default and minimum window sizes in pixels; the sidebar, header and status bar sizes below are
// fixed parts of that frame.
constexpr int WINDOW_WIDTH = 1380;
constexpr int WINDOW_HEIGHT = 860;
constexpr int MIN_WINDOW_WIDTH = 1120;
constexpr int MIN_WINDOW_HEIGHT = 720;
constexpr int SIDEBAR_WIDTH = 244;
constexpr int HEADER_HEIGHT = 78;
constexpr int STATUS_BAR_HEIGHT = 30;
// Size of the status bar's progress bar, a thin strip beside the status text.
constexpr int PROGRESS_LENGTH = 180;
constexpr int PROGRESS_THICKNESS = 5;
// The first tool scan is queued on the event loop this long after construction, not run inside the
// constructor.
constexpr int INITIAL_SCAN_DELAY_MS = 250;

const QString APP_TITLE = QStringLiteral("Quenvarro Studio");
// The refusal text start_job_erased shows when a job is already running.
const QString BUSY_TEXT = QStringLiteral("Başka bir işlem devam ediyor.");

// Converts with an explicit length, so views that are not null-terminated convert correctly.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Used only by job_done, when a completion callback throws.
void report_callback_error(const char* what) {
    std::fprintf(stderr, "quenvarro-studio: error in a job's completion: %s\n", what);
}

}  // namespace

// Delegates with default Options: every service is built from defaults, the pages are built and
// the initial scan is on.
QuenvarroApp::QuenvarroApp() : QuenvarroApp(Options{}) {}

// The initializers read options_ after it is moved in. This works only because options_ is
// declared before dialogs_ and kit_; reordering those members would read an unmoved Options.
QuenvarroApp::QuenvarroApp(Options options)
    : options_(std::move(options)),
      dialogs_(options_.dialogs ? options_.dialogs : std::make_shared<MessageBoxDialogs>()),
      kit_(options_.kit ? options_.kit
                        : make_widget_kit(choose_widget_kit(read_kit_facts()).kind)) {
    setWindowTitle(APP_TITLE);
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    setMinimumSize(MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT);

    // The icon is optional: the error_code overload keeps a missing or unreadable path from
    // throwing, and a null icon leaves Qt's default.
    const auto icon_path = resource_path("assets/quenvarro.ico");
    std::error_code ec;
    if (std::filesystem::is_regular_file(icon_path, ec)) {
        const QIcon icon(qstr(fs::path_text(icon_path)));
        if (!icon.isNull()) setWindowIcon(icon);
    }

    // The catalog comes first because the default tool scan is built over it and detected_tools is
    // seeded from it; a load failure propagates out of the constructor.
    state.catalog = load_catalog();
    tool_scan_ = options_.scan_tools ? options_.scan_tools : make_detector_scan(state.catalog);
    // The cache file is read on first use, by the first discovery's worker.
    discovery_ = options_.discovery ? options_.discovery
                                    : std::make_shared<discovery::ConversationDiscoveryService>(
                                          std::make_shared<discovery::DiscoveryCache>(
                                              discovery::DiscoveryCache::default_path()));
    transfer_run_ = options_.transfer ? options_.transfer : make_transfer_service_run();
    // One DetectedTool per catalog definition, so pages can list every catalog tool before
    // on_tools_scanned replaces the whole vector.
    state.detected_tools.reserve(state.catalog.size());
    for (const ToolDefinition& definition : state.catalog) {
        DetectedTool tool;
        tool.definition = definition;
        state.detected_tools.push_back(std::move(tool));
    }
    state.transfer_records = load_transfer_log();
    settings_path_ = ui::settings_path();
    settings_ = load_settings(settings_path_);

    // Parented to the window, which owns it. It is single-shot and restarted on each refusal, so
    // every refusal gets its own full hold.
    status_hold_ = new QTimer(this);
    status_hold_->setSingleShot(true);
    // A coarse timer may fire early; the refusal is promised its full time.
    status_hold_->setTimerType(Qt::PreciseTimer);
    status_hold_->setInterval(REFUSAL_HOLD_MS);
    // On timeout, the latest held progress text, if any, is shown once; exchange clears it first
    // so it cannot be shown twice.
    connect(status_hold_, &QTimer::timeout, this, [this] {
        if (std::optional<QString> held = std::exchange(held_status_, std::nullopt))
            set_status(*held);
    });

    // The handlers are positional: completion, failure, progress, status text. jobs_ must exist
    // before build_shell, since pages may start jobs.
    jobs_ = new JobRunner(
        JobRunner::Handlers{
            [this](const JobRunner::Completion& completion) { job_done(completion); },
            [this](const JobError& error) { job_failed(error); },
            [this](double fraction, const QString& label) { apply_progress(fraction, label); },
            [this](const QString& text) { show_job_status(text); },
        },
        this);

    apply_kit();
    // show_page needs pages_ and nav_buttons_, which build_shell fills; called earlier it would
    // throw std::invalid_argument.
    build_shell();
    show_page(QStringLiteral("dashboard"));

    if (options_.initial_scan)
        QTimer::singleShot(INITIAL_SCAN_DELAY_MS, this, [this] { scan_tools_async(); });
}

QuenvarroApp::~QuenvarroApp() {
    // Nothing a worker posts may reach a window that is going away.
    jobs_->abandon();
}

// The kit's style, palette and (rich) style sheet; everything built after
// this takes its looks from the kit.
void QuenvarroApp::apply_kit() { kit_->apply(this); }

// Two-column grid: the sidebar has a fixed width and column 1, the content, takes all spare width
// and height.
void QuenvarroApp::build_shell() {
    auto* central = new QWidget(this);
    kit_->configure(central, {.fill = "bg"});
    auto* layout = new QGridLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(0, 1);
    setCentralWidget(central);

    sidebar_ = build_sidebar();
    layout->addWidget(sidebar_, 0, 0);
    content_shell_ = build_content();
    layout->addWidget(content_shell_, 0, 1);
}

// Grid rows: 0 is the brand block, 1 onward one navigation button per NAV_ITEMS entry, 9 absorbs
// spare height, so the safe-mode card in row 10 sits at the bottom.
QFrame* QuenvarroApp::build_sidebar() {
    QFrame* sidebar = kit_->frame(this, {.fill = "sidebar"});
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(SIDEBAR_WIDTH);
    auto* layout = new QGridLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setRowStretch(9, 1);
    layout->setColumnStretch(0, 1);

    auto* brand = new QWidget(sidebar);
    auto* brand_layout = new QGridLayout(brand);
    brand_layout->setContentsMargins(22, 24, 22, 30);
    brand_layout->setHorizontalSpacing(12);
    brand_layout->setVerticalSpacing(0);
    // The logo spans both brand rows; the name and the caption sit to its right, aligned toward
    // each other.
    QLabel* logo = kit_->label(brand, QStringLiteral("QV"), "heading", "on_accent");
    kit_->configure(logo, {.fill = "accent", .radius = 14});
    logo->setFixedSize(46, 46);
    logo->setAlignment(Qt::AlignCenter);
    brand_layout->addWidget(logo, 0, 0, 2, 1);
    brand_layout->addWidget(kit_->label(brand, QStringLiteral("Quenvarro"), "title", "text"), 0, 1,
                            Qt::AlignLeft | Qt::AlignBottom);
    brand_layout->addWidget(
        kit_->label(brand, QStringLiteral("STUDIO · WINDOWS"), "caption", "muted"), 1, 1,
        Qt::AlignLeft | Qt::AlignTop);
    brand_layout->setColumnStretch(1, 1);
    layout->addWidget(brand, 0, 0);

    int row = 1;
    // Each button captures its key by value and is stored under the same key as its page in
    // pages_, which is what lets show_page restyle the buttons.
    for (const NavItem& item : NAV_ITEMS) {
        const QString key = qstr(item.key);
        QPushButton* button =
            kit_->button(sidebar, qstr(item.icon) + QStringLiteral("    ") + qstr(item.label),
                         ButtonTone::nav, 12, "body_strong");
        button->setFixedHeight(46);
        connect(button, &QPushButton::clicked, this, [this, key] { show_page(key); });
        grid(layout, button, {.row = row++, .pad = {14, 4, 14, 4}});
        nav_buttons_[key] = button;
    }

    QFrame* safe_card = kit_->card(sidebar, 16, "surface", false);
    auto* card_layout = new QVBoxLayout(safe_card);
    card_layout->setContentsMargins(14, 12, 14, 14);
    card_layout->setSpacing(6);
    card_layout->addWidget(
        kit_->label(safe_card, QStringLiteral("●  GÜVENLİ MOD"), "label", "success"));
    QLabel* note = kit_->label(
        safe_card,
        QStringLiteral("Kaynak sohbet depoları salt okunur açılır. Hedef veritabanlarına "
                       "doğrudan yazılmaz."),
        "small", "muted");
    note->setWordWrap(true);
    note->setMaximumWidth(190);
    card_layout->addWidget(note, 0, Qt::AlignLeft);
    grid(layout, safe_card, {.row = 10, .pad = {15, 10, 15, 16}, .align = Qt::AlignBottom});
    return sidebar;
}

// Rows: 0 is the header, 1 the page host, which takes all spare height, and 2 the fixed-height
// status bar.
QFrame* QuenvarroApp::build_content() {
    QFrame* content = kit_->frame(this, {.fill = "bg"});
    content->setObjectName(QStringLiteral("content_shell"));
    auto* layout = new QGridLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setColumnStretch(0, 1);
    layout->setRowStretch(1, 1);

    auto* header = new QWidget(content);

    auto* header_layout = new QGridLayout(header);
    header_layout->setContentsMargins(30, 12, 30, 0);
    header_layout->setHorizontalSpacing(15);
    header_layout->setVerticalSpacing(0);
    // The header starts with the first heading's texts; show_page overwrites them with the
    // matching heading.
    page_title_ = kit_->label(header, qstr(PAGE_HEADINGS[0].title), "display", "text");
    page_subtitle_ = kit_->label(header, qstr(PAGE_HEADINGS[0].subtitle), "body", "muted");
    header_layout->addWidget(page_title_, 0, 0, Qt::AlignLeft);
    header_layout->addWidget(page_subtitle_, 1, 0, Qt::AlignLeft | Qt::AlignTop);
    // Disabled while any job runs (start_job_erased) and re-enabled in return_to_idle.
    header_scan_button_ =
        kit_->button(header, QStringLiteral("↻  Yeniden Tara"), ButtonTone::secondary, 12);
    header_scan_button_->setFixedSize(142, 40);
    connect(header_scan_button_, &QPushButton::clicked, this, [this] { scan_tools_async(); });
    header_layout->addWidget(header_scan_button_, 0, 1, 2, 1, Qt::AlignVCenter);
    header_layout->setColumnStretch(0, 1);
    // 78 px, or what the title and subtitle need where the fonts are larger:
    // 78 would cut the title's descenders.
    header->setFixedHeight(std::max(HEADER_HEIGHT, header->sizeHint().height()));
    layout->addWidget(header, 0, 0);

    // Created before the page loop because new_page, and so every page builder, parents its frame
    // to page_host_.
    page_host_ = new QStackedWidget(content);
    page_host_->setObjectName(QStringLiteral("page_host"));
    kit_->configure(page_host_, {.fill = "bg"});
    page_host_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grid(layout, page_host_, {.row = 1, .pad = {30, 0, 30, 16}});
    // Pages are built and stacked in NAV_ITEMS order; pages_ maps each key to its frame for
    // show_page.
    for (const NavItem& item : NAV_ITEMS) {
        const QString key = qstr(item.key);
        QFrame* frame = build_page(key);
        page_host_->addWidget(frame);
        pages_[key] = frame;
    }

    QFrame* status_bar = kit_->frame(content, {.fill = "sidebar"});
    status_bar->setObjectName(QStringLiteral("status_bar"));
    status_bar->setFixedHeight(STATUS_BAR_HEIGHT);
    auto* status_layout = new QHBoxLayout(status_bar);
    status_layout->setContentsMargins(14, 0, 14, 0);
    status_layout->setSpacing(14);
    // Long texts (paths, error messages) must not widen the window: they
    // end in "…" and show whole as a tool tip.
    status_label_ = kit_->elided_label(status_bar, QStringLiteral("Hazır"), "caption", "muted");
    status_layout->addWidget(status_label_, 1);
    progress_ = kit_->progress_bar(status_bar);
    // The same idle state return_to_idle restores: indeterminate, at 0.
    progress_->set_mode(StatusProgressBar::Mode::indeterminate);
    progress_->setFixedSize(PROGRESS_LENGTH, PROGRESS_THICKNESS);
    progress_->set(0.0);
    status_layout->addWidget(progress_, 0, Qt::AlignVCenter);
    layout->addWidget(status_bar, 2, 0);
    return content;
}

// The page builders run in page order; each page is an object of its own.
QFrame* QuenvarroApp::build_page(const QString& key) {
    // Without page builders no Page object exists, so the typed page pointers stay null and
    // each_page visits nothing.
    if (!options_.build_pages) return new_page();
    std::unique_ptr<Page> page;
    // Each typed pointer is a non-owning alias; ownership passes to page_objects_. A key without a
    // builder gets an EmptyPage.
    if (key == QLatin1String("dashboard")) {
        auto dashboard = std::make_unique<DashboardPage>(*this);
        dashboard_page_ = dashboard.get();
        page = std::move(dashboard);
    } else if (key == QLatin1String("tools")) {
        auto tools = std::make_unique<ToolsPage>(*this);
        tools_page_ = tools.get();
        page = std::move(tools);
    } else if (key == QLatin1String("chats")) {
        auto chats = std::make_unique<ChatsPage>(*this);
        chats_page_ = chats.get();
        page = std::move(chats);
    } else if (key == QLatin1String("export")) {
        auto exports = std::make_unique<ExportPage>(*this);
        export_page_ = exports.get();
        page = std::move(exports);
    } else if (key == QLatin1String("transfer")) {
        auto transfer = std::make_unique<TransferPage>(*this);
        transfer_page_ = transfer.get();
        page = std::move(transfer);
    } else {
        page = std::make_unique<EmptyPage>(*this);
    }
    // The frame is built before the unique_ptr moves into the map; the page object itself does not
    // move, so the typed pointer stays valid.
    QFrame* frame = page->build();
    page_objects_[key] = std::move(page);
    return frame;
}

QFrame* QuenvarroApp::new_page() {
    QFrame* frame = kit_->frame(page_host_, {.fill = "bg"});
    auto* layout = new QGridLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 1);
    return frame;
}

// Null for an unknown key; show_page turns that into its exception.
QFrame* QuenvarroApp::page(const QString& key) const {
    const auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : it->second;
}

QPushButton* QuenvarroApp::nav_button(const QString& key) const {
    const auto it = nav_buttons_.find(key);
    return it == nav_buttons_.end() ? nullptr : it->second;
}

// Throws before changing anything. A key without a PAGE_HEADINGS entry keeps the previous header
// text. on_shown runs last, once the page is current and the header is set.
void QuenvarroApp::show_page(const QString& key) {
    QFrame* frame = page(key);
    if (frame == nullptr) throw std::invalid_argument("unknown page: " + key.toStdString());
    page_host_->setCurrentWidget(frame);
    current_page_ = key;
    // Every button is restyled, not just the old and new ones, so exactly one carries the active
    // look.
    for (const auto& [button_key, button] : nav_buttons_)
        kit_->configure(button, button_key == key ? NAV_ACTIVE_LOOK : NAV_IDLE_LOOK);
    for (const PageHeading& heading : PAGE_HEADINGS) {
        if (qstr(heading.key) != key) continue;
        page_title_->setText(qstr(heading.title));
        page_subtitle_->setText(qstr(heading.subtitle));
    }
    if (const auto it = page_objects_.find(key); it != page_objects_.end()) it->second->on_shown();
}

// Emits status_changed for every call, even when the text is unchanged.
void QuenvarroApp::set_status(const QString& text) {
    // What is said now supersedes a job's progress text held back.
    held_status_.reset();
    status_label_->setText(text);
    emit status_changed(text);
}

// A refused job changes nothing but the status: failure_cleanup_ is replaced only once the job is
// accepted. Example: a scan is running and an export is requested; BUSY_TEXT shows, and for 2000
// ms the scan's progress texts go to held_status_, only the latest kept, shown when the timer
// fires.
bool QuenvarroApp::start_job_erased(const QString& status, JobRunner::Work work,
                                    std::function<void()> failed) {
    if (jobs_->busy()) {
        set_status(BUSY_TEXT);
        // The running job's next progress text would replace the refusal
        // within a blink; it waits instead.
        status_hold_->start();
        return false;
    }
    // Stored before launch, so a launch failure's job_failed call runs this job's cleanup.
    failure_cleanup_ = std::move(failed);
    set_status(status);
    progress_->start();
    header_scan_button_->setEnabled(false);
    try {
        jobs_->launch(std::move(work));
    } catch (const std::exception& e) {
        // No thread could be started: report it as the job's failure.
        job_failed(JobError{e.what(), std::string("thread start: ") + e.what()});
        return false;
    }
    return true;
}

// While a refusal is held, each new text replaces the previously held one.
void QuenvarroApp::show_job_status(const QString& text) {
    if (status_hold_->isActive()) {
        held_status_ = text;
        return;
    }
    set_status(text);
}

void QuenvarroApp::return_to_idle() {
    // A finished job's progress is news no more.
    held_status_.reset();
    progress_->stop();
    progress_->set_mode(StatusProgressBar::Mode::indeterminate);
    progress_->set(0.0);
    jobs_->reset_throttle();
    progress_bar_determinate_ = false;
    progress_bar_value_ = -1.0;
    header_scan_button_->setEnabled(true);
}

// The cleanup is dropped before the completion runs, so a later failure can never run a finished
// job's cleanup. return_to_idle sets no status, so a text the completion sets stays.
void QuenvarroApp::job_done(const JobRunner::Completion& completion) {
    return_to_idle();
    failure_cleanup_ = nullptr;
    // A failing completion is a bug of its page: it goes to stderr, not into
    // a dialog, and the window carries on.
    try {
        completion();
    } catch (const std::exception& e) {
        report_callback_error(e.what());
    } catch (...) {
        report_callback_error("unknown error");
    }
}

// Order: window idle, status text, trace to stderr, dialog, then the page's cleanup. exchange
// makes the cleanup run at most once.
void QuenvarroApp::job_failed(const JobError& error) {
    return_to_idle();
    const QString message = QString::fromStdString(error.message);
    set_status(QStringLiteral("Hata: ") + message);
    std::fprintf(stderr, "quenvarro-studio: a background job failed: %s\n", error.trace.c_str());
    std::fflush(stderr);
    dialogs_->show_error(this, APP_TITLE, QStringLiteral("İşlem tamamlanamadı:\n\n") + message);
    if (auto cleanup = std::exchange(failure_cleanup_, nullptr)) cleanup();
}

void QuenvarroApp::apply_progress(double fraction, const QString& label) {
    // NaN becomes 0 and anything outside 0..1 is clamped, so the bar and the percentage never
    // leave range.
    const double value = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    // Only the first report of a job switches the bar; return_to_idle switches it back.
    if (!progress_bar_determinate_) {
        progress_->stop();
        progress_->set_mode(StatusProgressBar::Mode::determinate);
        progress_bar_determinate_ = true;
    }
    // Redraw only for a visible step: each redraw costs the UI thread.
    if (value >= 1.0 || std::abs(value - progress_bar_value_) >= 0.01) {
        progress_->set(value);
        progress_bar_value_ = value;
    }
    // Truncated, not rounded: 0.999 reads "(%99)", and only a full 1.0 reads "(%100)".
    const int percent = static_cast<int>(value * 100.0);
    show_job_status(label + QStringLiteral(" (%") + QString::number(percent) + QStringLiteral(")"));
}

// Does nothing while the tools page is not built.
void QuenvarroApp::scan_tools_async() {
    if (tools_page_ != nullptr) tools_page_->scan_tools_async();
}

// Counted after the vector is replaced, so the summary describes the new scan. The summary is set
// after every page has refreshed, so it replaces any status a page set meanwhile.
void QuenvarroApp::on_tools_scanned(std::vector<DetectedTool> tools) {
    state.detected_tools = std::move(tools);
    state.source_menu.refresh(state.detected_tools);
    const auto installed = static_cast<std::size_t>(
        std::count_if(state.detected_tools.begin(), state.detected_tools.end(),
                      [](const DetectedTool& tool) { return tool.installed; }));
    // Page order is the order the lists refresh in: counters, the tools
    // table, the chats page's source menu, the transfer page's targets.
    each_page([](Page& page) { page.on_tools_scanned(); });
    set_status(qstr(scan_summary_text(installed, state.detected_tools.size())));
}

void QuenvarroApp::archive_changed(std::optional<SelectionSet> selection) {
    mark_archive_changed();
    show_archive(std::move(selection));
}

// With a chats page the table rebuild handles the selection; without it the same rules are applied
// to the state directly.
void QuenvarroApp::show_archive(std::optional<SelectionSet> selection) {
    if (chats_page_ != nullptr) {
        chats_page_->refresh_chats_tree(std::move(selection));
    } else {
        // Without the table the rules still hold: the selection names only
        // archived conversations and the flags follow it.
        state.selected_uids =
            selection_in_archive(selection ? *selection : state.selected_uids, state.conversations);
        synchronize_selected_flags(state.conversations, state.selected_uids);
    }
    if (dashboard_page_ != nullptr)
        dashboard_page_->set_counter("chats", state.conversations.size());
}

// Walks NAV_ITEMS rather than the map, because page_objects_ is ordered by key text, not page
// order; keys without a Page object are skipped.
void QuenvarroApp::each_page(const std::function<void(Page&)>& visit) {
    for (const NavItem& item : NAV_ITEMS) {
        const auto it = page_objects_.find(qstr(item.key));
        if (it != page_objects_.end()) visit(*it->second);
    }
}

void QuenvarroApp::selection_changed(const SelectionSummary& summary) {
    each_page([&summary](Page& page) { page.on_selection_changed(summary); });
}

void QuenvarroApp::masking_changed() {
    each_page([](Page& page) { page.on_masking_changed(); });
}

// True whenever the transfer page is absent, so exports mask by default.
bool QuenvarroApp::redact_sensitive_data() const {
    return transfer_page_ == nullptr || transfer_page_->redact_sensitive_data();
}

void QuenvarroApp::save_settings() {
    // Without the transfer page's fields the values read at start go back
    // as they were: closing must never blank what the user had saved.
    const std::string workspace = workspace_field ? workspace_field->text().toStdString()
                                                  : settings_.workspace_path.value_or("");
    const std::string output_root = output_root_field ? output_root_field->text().toStdString()
                                                      : settings_.output_root.value_or("");
    // Both values are always written, even when only one field exists.
    ui::save_settings(settings_path_, workspace, output_root);
}

// A failed save is only logged, so the window still closes and the job is still abandoned.
void QuenvarroApp::on_close() {
    try {
        save_settings();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenvarro-studio: cannot save the settings: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "quenvarro-studio: cannot save the settings\n");
    }
    // A running job is abandoned with its thread: nothing it posts from now
    // on reaches the window, and nobody waits for it.
    jobs_->abandon();
}

void QuenvarroApp::closeEvent(QCloseEvent* event) {
    on_close();
    // Always accepted: closing is never refused, even while a job runs.
    event->accept();
}

}  // namespace qv::ui
