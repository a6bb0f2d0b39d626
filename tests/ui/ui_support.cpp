#include "ui/ui_support.h"

#include <QTest>

#include "ui/job_runner.h"

namespace qv::test {

void RecordingDialogs::show_error(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("error"), title, text});
}

void RecordingDialogs::show_warning(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("warning"), title, text});
}

void RecordingDialogs::show_info(QWidget*, const QString& title, const QString& text) {
    shown.push_back({QStringLiteral("info"), title, text});
}

void RecordingDialogs::choose_files_to_open(QWidget*, const QString& title,
                                            const QStringList& filters, FilesChosen chosen) {
    file_requests.push_back({title, filters});
    if (!files_to_choose.isEmpty() && chosen) chosen(files_to_choose);
}

void Gate::wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
}

void Gate::open() {
    {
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
    options.initial_scan = false;
    options.build_pages = build_pages;
    options.dialogs = dialogs;
    return std::make_unique<ui::QuenvarroApp>(options);
}

std::unique_ptr<ui::QuenvarroApp> WindowTest::make_window_with(ui::ToolScan scan) {
    ui::QuenvarroApp::Options options;
    options.initial_scan = false;
    options.dialogs = dialogs;
    options.scan_tools = std::move(scan);
    return std::make_unique<ui::QuenvarroApp>(options);
}

std::unique_ptr<ui::QuenvarroApp> WindowTest::make_window_from(ui::QuenvarroApp::Options options) {
    options.initial_scan = false;
    options.dialogs = dialogs;
    return std::make_unique<ui::QuenvarroApp>(options);
}

std::shared_ptr<Gate> WindowTest::make_gate() {
    gates_.push_back(std::make_shared<Gate>());
    return gates_.back();
}

bool WindowTest::wait_for(const std::function<bool()>& predicate) {
    return QTest::qWaitFor(predicate, 10000);
}

}  // namespace qv::test
