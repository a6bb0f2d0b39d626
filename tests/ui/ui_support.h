#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "support/scoped_env.h"
#include "support/test_support.h"
#include "ui/dialogs.h"
#include "ui/quenvarro_app.h"
#include "ui/widget_kit.h"

class QColor;
class QPoint;
class QWidget;

namespace qv::ui {
// Test names and messages say "rich" or "plain".
inline void PrintTo(KitKind kind, std::ostream* out) {
    *out << (kind == KitKind::rich ? "rich" : "plain");
}
}  // namespace qv::ui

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
    // Records the question as kind "question" and answers at once with the
    // first of `answers` (cancel when none is left).
    void ask(QWidget*, const QString& title, const QString& text, bool with_cancel,
             Answered answered) override;
    std::deque<ui::Answer> answers;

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

    // Answers at once with `file_to_save`; an empty one is a cancel.
    void choose_file_to_save(QWidget*, const QString& title, const QString& filter,
                             const QString& suggested_name, const QString& suffix,
                             FileChosen chosen) override;
    struct SaveRequest {
        QString title;
        QString filter;
        QString suggested;
        QString suffix;
    };
    std::vector<SaveRequest> save_requests;
    QString file_to_save;

    // Answers at once with `folder_to_choose`; empty is a cancel.
    void choose_folder(QWidget*, const QString& title, const QString& start_folder,
                       FolderChosen chosen) override;
    struct FolderRequest {
        QString title;
        QString start_folder;
    };
    std::vector<FolderRequest> folder_requests;
    QString folder_to_choose;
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

// The name a test of both kits carries: ".../rich" or ".../plain".
std::string kit_test_name(const ::testing::TestParamInfo<ui::KitKind>& info);

// The colour shown at `local` inside `widget`, from a picture of its whole
// window (so backgrounds painted by ancestors count).
QColor shown_color(QWidget* widget, const QPoint& local);

// Each test gets its own home folder (QUENVARRO_HOME) and a window without
// the start-up scan, with its dialogs recorded. Every test runs once per
// widget kit (the parameter).
class WindowTest : public ::testing::TestWithParam<ui::KitKind> {
  protected:
    void TearDown() override;

    const ui::WidgetKit& kit() const { return *kit_; }
    const std::shared_ptr<const ui::WidgetKit>& kit_pointer() const { return kit_; }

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
    std::shared_ptr<const ui::WidgetKit> kit_ = ui::make_widget_kit(GetParam());
    std::vector<std::shared_ptr<Gate>> gates_;
};

}  // namespace qv::test
