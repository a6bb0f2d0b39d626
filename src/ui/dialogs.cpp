#include "ui/dialogs.h"

#include <QMessageBox>

namespace qv::ui {

namespace {

void open_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    // Error texts carry file names and tool output: never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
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

}  // namespace qv::ui
