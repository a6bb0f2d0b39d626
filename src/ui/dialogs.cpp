/*
 * Implements the dialog interface with Qt boxes and file dialogs that are created on the heap and
 * opened with open(). Each call returns at once, and each result reaches the caller later through
 * a callback connected to the dialog's finished, filesSelected or fileSelected signal. Every
 * dialog deletes itself when closed. It is window-modal when given a parent and application-modal
 * when not. Each callback is checked for emptiness before it runs, so an empty std::function is
 * simply ignored.
 */
#include "ui/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <utility>

namespace qv::ui {

namespace {

// Shared by the three show_* methods; only the icon differs between them.
void open_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // Error texts carry file names and tool output: never read as markup.
    box->setTextFormat(Qt::PlainText);
    // Nothing keeps a pointer to the box, so it must free itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a parent there is no window to block, so the whole application is blocked instead.
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once, unlike exec(), so no nested event loop runs while the box is up.
    box->open();
}

}  // namespace

void MessageBoxDialogs::show_error(QWidget* parent, const QString& title, const QString& text) {
    open_box(parent, QMessageBox::Critical, title, text);
}

void MessageBoxDialogs::show_warning(QWidget* parent, const QString& title, const QString& text) {
    open_box(parent, QMessageBox::Warning, title, text);
}

void MessageBoxDialogs::show_info(QWidget* parent, const QString& title, const QString& text) {
    open_box(parent, QMessageBox::Information, title, text);
}

void MessageBoxDialogs::ask(QWidget* parent, const QString& title, const QString& text,
                            bool with_cancel, Answered answered) {
    const QMessageBox::StandardButtons buttons =
        with_cancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                    : QMessageBox::Yes | QMessageBox::No;
    auto* box = new QMessageBox(QMessageBox::Question, title, text, buttons, parent);
    box->setTextFormat(Qt::PlainText);
    // Enter therefore answers yes.
    box->setDefaultButton(QMessageBox::Yes);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // Escape and the close button pick the escape button Qt chose: cancel
    // when there is one, else no.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, answered = std::move(answered)](int) {
                         if (!answered) return;
                         const QMessageBox::StandardButton button =
                             box->standardButton(box->clickedButton());
                         answered(button == QMessageBox::Yes  ? Answer::yes
                                  : button == QMessageBox::No ? Answer::no
                                                              : Answer::cancel);
                     });
    box->open();
}

void MessageBoxDialogs::choose_files_to_open(QWidget* parent, const QString& title,
                                             const QStringList& filters, FilesChosen chosen) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(filters);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // filesSelected is emitted only on accept, so cancelling never reaches the callback. An empty
    // list is ignored as well.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
                     [chosen = std::move(chosen)](const QStringList& paths) {
                         if (!paths.isEmpty() && chosen) chosen(paths);
                     });
    dialog->open();
}

void MessageBoxDialogs::choose_file_to_save(QWidget* parent, const QString& title,
                                            const QString& filter, const QString& suggested_name,
                                            const QString& suffix, FileChosen chosen) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(filter);
    // For example, with suffix "md" a typed name "notes" becomes "notes.md", while "notes.txt"
    // keeps its own suffix.
    dialog->setDefaultSuffix(suffix);
    // Pre-fills the name field with the suggested file name.
    dialog->selectFile(suggested_name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& path) {
                         if (!path.isEmpty() && chosen) chosen(path);
                     });
    dialog->open();
}

void MessageBoxDialogs::choose_folder(QWidget* parent, const QString& title,
                                      const QString& start_folder, FolderChosen chosen) {
    auto* dialog = new QFileDialog(parent, title, start_folder);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // In Directory mode fileSelected carries the chosen folder.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [chosen = std::move(chosen)](const QString& folder) {
                         if (!folder.isEmpty() && chosen) chosen(folder);
                     });
    dialog->open();
}

QString all_files_pattern() {
#ifdef _WIN32
    return QStringLiteral("*.*");
#else
    return QStringLiteral("*");
#endif
}

}  // namespace qv::ui
