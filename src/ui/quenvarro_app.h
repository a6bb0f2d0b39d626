#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/app_state.h"
#include "ui/chat_selection.h"
#include "ui/job_runner.h"
#include "ui/settings.h"
#include "ui/tool_scan.h"
#include "ui/transfer_run.h"
#include "ui/widget_kit.h"

class QCloseEvent;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace qv::discovery {
class ConversationDiscoveryService;
}

namespace qv::ui {

class ChatsPage;
class DashboardPage;
class ExportPage;
class Dialogs;
class Page;
class StatusProgressBar;
class ToolsPage;
class TransferPage;

// The main window: the frame around the five pages (sidebar, header, page
// host, status bar), the live state, the one-job runner and the settings.
// The pages are objects of their own that build into frames of the host.
class QuenvarroApp final : public QMainWindow {
    Q_OBJECT

  public:
    struct Options {
        // The first installed-tool scan, 250 ms after start.
        bool initial_scan = true;
        // When false, every page stays the bare frame of new_page: the
        // window as it is before any page builder ran.
        bool build_pages = true;
        // Message boxes unless given.
        std::shared_ptr<Dialogs> dialogs;
        // The installed-tool scan; InstalledToolDetector over the catalog
        // unless given.
        ToolScan scan_tools;
        // Reads conversations; unless given, the service with the discovery
        // cache in the state folder.
        std::shared_ptr<discovery::ConversationDiscoveryService> discovery;
        // The widget kit every page builds with; unless given, the one the
        // environment calls for (kit_choice.h).
        std::shared_ptr<const WidgetKit> kit;
        // What the transfer job runs; the transfer service unless given.
        TransferRun transfer;
    };

    // Loads the catalog (its failure ends start-up: the error propagates),
    // the transfer history and the settings, then builds the window and
    // shows the dashboard.
    QuenvarroApp();
    explicit QuenvarroApp(Options options);
    ~QuenvarroApp() override;

    AppState state;
    // The transfer page's folder fields, written to the settings on close;
    // null until that page has built them, and then the settings read at
    // start are written back unchanged.
    QPointer<QLineEdit> workspace_field;
    QPointer<QLineEdit> output_root_field;

    // A frame in the page host, colour `bg`, whose first row and column take
    // all spare space. Page builders build into it.
    QFrame* new_page();
    // Raises the page, marks its navigation entry and sets the header.
    // Throws std::invalid_argument for a key that names no page.
    void show_page(const QString& key);
    // Shows a status text at once (a page's own text, a job's outcome).
    void set_status(const QString& text);
    // How long a refused job's "Başka bir işlem devam ediyor." stays before
    // the running job's progress texts may replace it.
    static constexpr int REFUSAL_HOLD_MS = 2000;
    // A running job's progress text held back behind a refusal, if any.
    const std::optional<QString>& held_status() const { return held_status_; }

    // Runs `worker` (no arguments) on a background thread and hands its
    // result to `done` on the UI thread. Refused with a status text while
    // another job runs: returns false and drops the new job. The worker must
    // own what it touches (copies, shared pointers), since a closed window
    // abandons it. When the worker fails, the error is reported and then
    // `failed` (if any) runs on the UI thread, so a page can undo what it
    // showed for the job.
    template <class Worker, class Done>
    bool start_job(const QString& status, Worker worker, Done done,
                   std::function<void()> failed = {});
    // The progress callback for services a worker calls.
    ProgressReporter progress_reporter() const { return jobs_->reporter(); }
    // Shows a progress report (UI thread): the bar turns determinate on the
    // first report of a job; the status reads "LABEL (%NN)".
    void apply_progress(double fraction, const QString& label);
    // Starts the installed-tool scan, the tools page's job (nothing happens
    // before that page is built).
    void scan_tools_async();
    // The scan's completion (UI thread): replaces the detected tools,
    // refills the source menu's entries, lets every page refresh what it
    // shows of the tools, in page order, and reports the summary.
    void on_tools_scanned(std::vector<DetectedTool> tools);
    // What the scan job runs.
    const ToolScan& tool_scan() const { return tool_scan_; }
    // The discovery service, shared so that a running worker keeps it alive.
    const std::shared_ptr<discovery::ConversationDiscoveryService>& discovery() const {
        return discovery_;
    }
    // What the transfer job runs, copied into its worker.
    const TransferRun& transfer_run() const { return transfer_run_; }
    // The transfer page's masking option, which every export follows too;
    // on until that page exists.
    bool redact_sensitive_data() const;

    // Counts a change of the archive's content (not of the selection).
    void mark_archive_changed() { ++state.archive_epoch; }
    // The one place every change of the conversation archive ends in: counts
    // it, rebuilds the chats table (a given set replaces the selection) and
    // sets the dashboard's "chats" counter.
    void archive_changed(std::optional<SelectionSet> selection = std::nullopt);
    // What archive_changed shows, without counting a change: the chats table
    // rebuilt (a given set replaces the selection), the flags following the
    // selection and the dashboard's "chats" counter.
    void show_archive(std::optional<SelectionSet> selection = std::nullopt);
    // Tells every page that the selection (or the archive under it) changed.
    void selection_changed(const SelectionSummary& summary);
    // Tells every page that the masking option changed.
    void masking_changed();

    Dialogs& dialogs() const { return *dialogs_; }
    // The widget kit, chosen once at start; pages and dialogs build with it.
    const WidgetKit& kit() const { return *kit_; }
    const Settings& settings() const { return settings_; }
    const std::filesystem::path& settings_file() const { return settings_path_; }

    bool busy() const { return jobs_->busy(); }
    JobRunner& jobs() const { return *jobs_; }
    QString current_page() const { return current_page_; }
    QFrame* page(const QString& key) const;
    // Null until built (and when the pages are not built).
    DashboardPage* dashboard_page() const { return dashboard_page_; }
    ToolsPage* tools_page() const { return tools_page_; }
    ChatsPage* chats_page() const { return chats_page_; }
    ExportPage* export_page() const { return export_page_; }
    TransferPage* transfer_page() const { return transfer_page_; }
    QPushButton* nav_button(const QString& key) const;
    QLabel* page_title() const { return page_title_; }
    QLabel* page_subtitle() const { return page_subtitle_; }
    QPushButton* header_scan_button() const { return header_scan_button_; }
    QLabel* status_label() const { return status_label_; }
    StatusProgressBar* progress() const { return progress_; }

  signals:
    // Every new status text, as it is shown.
    void status_changed(const QString& text);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    bool start_job_erased(const QString& status, JobRunner::Work work,
                          std::function<void()> failed);
    void job_done(const JobRunner::Completion& completion);
    void job_failed(const JobError& error);
    void return_to_idle();
    // A running job's progress text: shown unless a refusal is being held.
    void show_job_status(const QString& text);

    // Every built page, in page order.
    void each_page(const std::function<void(Page&)>& visit);
    void apply_kit();
    void build_shell();
    QFrame* build_sidebar();
    QFrame* build_content();
    QFrame* build_page(const QString& key);
    void save_settings();
    void on_close();

    Options options_;
    std::shared_ptr<Dialogs> dialogs_;
    std::shared_ptr<const WidgetKit> kit_;
    JobRunner* jobs_ = nullptr;
    std::filesystem::path settings_path_;
    Settings settings_;
    ToolScan tool_scan_;
    std::shared_ptr<discovery::ConversationDiscoveryService> discovery_;
    TransferRun transfer_run_;
    // What the running job wants done after a failure.
    std::function<void()> failure_cleanup_;

    std::map<QString, std::unique_ptr<Page>> page_objects_;
    DashboardPage* dashboard_page_ = nullptr;
    ToolsPage* tools_page_ = nullptr;
    ChatsPage* chats_page_ = nullptr;
    ExportPage* export_page_ = nullptr;
    TransferPage* transfer_page_ = nullptr;
    std::map<QString, QFrame*> pages_;
    std::map<QString, QPushButton*> nav_buttons_;
    QString current_page_;
    QFrame* sidebar_ = nullptr;
    QFrame* content_shell_ = nullptr;
    QLabel* page_title_ = nullptr;
    QLabel* page_subtitle_ = nullptr;
    QPushButton* header_scan_button_ = nullptr;
    QStackedWidget* page_host_ = nullptr;
    QLabel* status_label_ = nullptr;
    StatusProgressBar* progress_ = nullptr;
    // Runs while a refusal must stay readable.
    QTimer* status_hold_ = nullptr;
    std::optional<QString> held_status_;

    // The bar's state within a job: switched to determinate on the job's
    // first report; the fraction it shows (-1 before any).
    bool progress_bar_determinate_ = false;
    double progress_bar_value_ = -1.0;
};

template <class Worker, class Done>
bool QuenvarroApp::start_job(const QString& status, Worker worker, Done done,
                             std::function<void()> failed) {
    using Result = std::invoke_result_t<Worker&>;
    return start_job_erased(
        status,
        [worker = std::move(worker), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<Result>) {
                worker();
                return JobRunner::Completion([done]() mutable { done(); });
            } else {
                auto result = std::make_shared<Result>(worker());
                return JobRunner::Completion(
                    [done, result]() mutable { done(std::move(*result)); });
            }
        },
        std::move(failed));
}

}  // namespace qv::ui
