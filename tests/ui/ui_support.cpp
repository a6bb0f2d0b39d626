/*
 * Shared test support for the UI tests. It names parameterised tests by kit and reads a widget's
 * colour from a screenshot of its window. It also provides dialogs that record each request and
 * answer at once, and a gate that blocks a worker until released. `WindowTest` runs each of its
 * tests once per kit and builds windows with recorded dialogs and no start-up scan. Its teardown
 * releases every gate and waits until no worker is left.
 */
#include "ui/ui_support.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QTest>
#include <QWidget>

#include "ui/job_runner.h"

namespace qv::test {

std::string kit_test_name(const ::testing::TestParamInfo<ui::KitKind>& info) {
    return info.param == ui::KitKind::rich ? "rich" : "plain";
}

QColor shown_color(QWidget* widget, const QPoint& local) {
    QWidget* window = widget->window();
    const QImage picture = window->grab().toImage();
    // `mapTo` gives logical pixels, but the grabbed image is in device pixels. With a ratio of 2,
    // point (10, 5) is read at (20, 10).
    const QPoint at = widget->mapTo(window, local) * picture.devicePixelRatio();
    return picture.pixelColor(at);
}

// Every `TEST_P` of `WindowTest` runs twice, once per kit, with a test-name suffix of "rich" or
// "plain".
INSTANTIATE_TEST_SUITE_P(Kits, WindowTest, ::testing::Values(ui::KitKind::rich, ui::KitKind::plain),
                         kit_test_name);

void RecordingDialogs::show_error(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("error"), title, text});
}

void RecordingDialogs::show_warning(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("warning"), title, text});
}

void RecordingDialogs::show_info(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("info"), title, text});
}

void RecordingDialogs::ask(QWidget*, const QString& title, const QString& text, bool with_cancel,
                           Answered answered) {
    shown.push_back({QStringLiteral("question"), title, text});
    // With no queued answer left, the question is treated as cancelled.
    ui::Answer answer = ui::Answer::cancel;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    // A question with no cancel button cannot return cancel, so a queued or default cancel becomes
    // "no".
    if (!with_cancel && answer == ui::Answer::cancel) answer = ui::Answer::no;
    // The callback runs synchronously, before `ask` returns, so the caller sees the answer at
    // once.
    if (answered) answered(answer);
}

void RecordingDialogs::choose_files_to_open(QWidget*, const QString& title,
                                            const QStringList& filters, FilesChosen chosen) {
    file_requests.push_back({title, filters});
    // An empty list acts as a cancel: the request is still recorded, but the callback is not
    // called.
    if (!files_to_choose.isEmpty() && chosen) chosen(files_to_choose);
}

void RecordingDialogs::choose_file_to_save(QWidget*, const QString& title, const QString& filter,
                                           const QString& suggested_name, const QString& suffix,
                                           FileChosen chosen) {
    save_requests.push_back({title, filter, suggested_name, suffix});
    if (!file_to_save.isEmpty() && chosen) chosen(file_to_save);
}

void RecordingDialogs::choose_folder(QWidget*, const QString& title, const QString& start_folder,
                                     FolderChosen chosen) {
    folder_requests.push_back({title, start_folder});
    if (!folder_to_choose.isEmpty() && chosen) chosen(folder_to_choose);
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers a gate opened before `wait` is called and spurious wake-ups.
    opened_.wait(lock, [this] { return open_; });
}

void Gate::open() {
    {
        // The flag is set under the lock that `wait` checks it under. Waiters are woken after the
        // lock is released.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    opened_.notify_all();
}

void WindowTest::TearDown() {
    // No worker may outlive the test that started it.
    for (const auto& gate : gates_) gate->open();
    EXPECT_TRUE(wait_for([] { return ui::JobRunner::live_workers() == 0; }));
}

std::unique_ptr<ui::QuenvarroApp> WindowTest::make_window(bool build_pages) {
    ui::QuenvarroApp::Options options;
    // The start-up scan is off, so each test decides when a scan runs.
    options.initial_scan = false;
    options.build_pages = build_pages;
    options.dialogs = dialogs;
    options.kit = kit_;
    return std::make_unique<ui::QuenvarroApp>(options);
}

std::unique_ptr<ui::QuenvarroApp> WindowTest::make_window_with(ui::ToolScan scan) {
    ui::QuenvarroApp::Options options;
    options.initial_scan = false;
    options.dialogs = dialogs;
    options.kit = kit_;
    options.scan_tools = std::move(scan);
    return std::make_unique<ui::QuenvarroApp>(options);
}

// Only the scan flag, dialogs and kit are overridden; every other option is kept as the caller set
// it.
std::unique_ptr<ui::QuenvarroApp> WindowTest::make_window_from(ui::QuenvarroApp::Options options) {
    options.initial_scan = false;
    options.dialogs = dialogs;
    options.kit = kit_;
    return std::make_unique<ui::QuenvarroApp>(options);
}

std::shared_ptr<Gate> WindowTest::make_gate() {
    // Each gate is also kept by the fixture, so `TearDown` can open it.
    gates_.push_back(std::make_shared<Gate>());
    return gates_.back();
}

bool WindowTest::wait_for(const std::function<bool()>& predicate) {
    // Processes events until the predicate holds, giving up after 10000 ms.
    return QTest::qWaitFor(predicate, 10000);
}

}  // namespace qv::test
