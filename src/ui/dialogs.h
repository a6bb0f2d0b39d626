#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The window's message and file dialogs behind one seam, so tests can count
// and answer them without a dialog ever blocking.
namespace qv::ui {

// The button a question box was closed with.
enum class Answer { yes, no, cancel };

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_info(QWidget* parent, const QString& title, const QString& text) = 0;

    // A question with yes and no buttons, and a cancel button when
    // `with_cancel`. `answered` runs later on the UI thread, also when the box
    // is closed otherwise (cancel, or no without a cancel button).
    using Answered = std::function<void(Answer)>;
    virtual void ask(QWidget* parent, const QString& title, const QString& text, bool with_cancel,
                     Answered answered) = 0;

    // Files to open, several at once. `filters` are name filters such as
    // "Chats (*.json *.md)". `chosen` runs later on the UI thread with the
    // chosen files; it does not run when the user cancels.
    using FilesChosen = std::function<void(const QStringList& paths)>;
    virtual void choose_files_to_open(QWidget* parent, const QString& title,
                                      const QStringList& filters, FilesChosen chosen) = 0;

    // A file to write, with one name filter such as "Markdown (*.md)", the
    // suggested file name and the suffix (without the dot) added when the
    // typed name has none. `chosen` runs later on the UI thread; it does
    // not run when the user cancels.
    using FileChosen = std::function<void(const QString& path)>;
    virtual void choose_file_to_save(QWidget* parent, const QString& title, const QString& filter,
                                     const QString& suggested_name, const QString& suffix,
                                     FileChosen chosen) = 0;

    // One folder, the dialog opening in `start_folder`. `chosen` runs later
    // on the UI thread with the chosen folder; not when the user cancels.
    using FolderChosen = std::function<void(const QString& folder)>;
    virtual void choose_folder(QWidget* parent, const QString& title, const QString& start_folder,
                               FolderChosen chosen) = 0;
};

// Window-modal message boxes and file dialogs opened without a nested event
// loop: nothing waits for them to close.
class MessageBoxDialogs final : public Dialogs {
  public:
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
    void ask(QWidget* parent, const QString& title, const QString& text, bool with_cancel,
             Answered answered) override;
    void choose_files_to_open(QWidget* parent, const QString& title, const QStringList& filters,
                              FilesChosen chosen) override;
    void choose_file_to_save(QWidget* parent, const QString& title, const QString& filter,
                             const QString& suggested_name, const QString& suffix,
                             FileChosen chosen) override;
    void choose_folder(QWidget* parent, const QString& title, const QString& start_folder,
                       FolderChosen chosen) override;
};

// The name filter that shows every file: "*.*" on Windows, "*" elsewhere
// (where "*.*" would hide files without a dot in their name).
QString all_files_pattern();

}  // namespace qv::ui
