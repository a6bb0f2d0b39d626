#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "support/scoped_env.h"
#include "support/test_support.h"
#include "ui/dialogs.h"
#include "ui/quenvarro_app.h"

namespace qv::test {

// Counts the dialogs the window opens instead of showing them.
class RecordingDialogs final : public ui::Dialogs {
  public:
    struct Shown {
        QString kind;
        QString title;
        QString text;
    };
    void show_error(QWidget*, const QString& title, const QString& text) override;
    void show_warning(QWidget*, const QString& title, const QString& text) override;
    void show_info(QWidget*, const QString& title, const QString& text) override;
    // Answers at once with `files_to_choose`; an empty list is a cancel.
    void choose_files_to_open(QWidget*, const QString& title, const QStringList& filters,
                              FilesChosen chosen) override;

    std::vector<Shown> shown;
    struct FileRequest {
        QString title;
        QStringList filters;
    };
    std::vector<FileRequest> file_requests;
    QStringList files_to_choose;
};

// Holds a worker until the test opens it. Workers keep it by shared pointer.
class Gate {
  public:
    void wait();
    void open();

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Each test gets its own home folder (QUENVARRO_HOME) and a window without
// the start-up scan, with its dialogs recorded.
class WindowTest : public ::testing::Test {
  protected:
    void TearDown() override;

    std::unique_ptr<ui::QuenvarroApp> make_window(bool build_pages = false);
    // A window with its pages whose scan gives what `scan` returns.
    std::unique_ptr<ui::QuenvarroApp> make_window_with(ui::ToolScan scan);
    // A window with its pages built from these options (no start-up scan,
    // dialogs recorded).
    std::unique_ptr<ui::QuenvarroApp> make_window_from(ui::QuenvarroApp::Options options);
    std::shared_ptr<Gate> make_gate();
    // Processes events until `predicate` holds or 10 s pass.
    static bool wait_for(const std::function<bool()>& predicate);

    TempDir home;
    ScopedEnv home_env{"QUENVARRO_HOME", home.path().string()};
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();

  private:
    std::vector<std::shared_ptr<Gate>> gates_;
};

}  // namespace qv::test
