#pragma once

#include <QString>

class QWidget;

// The window's message dialogs behind one seam, so tests can count and
// answer them without a dialog ever blocking.
namespace qv::ui {

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual void show_error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void show_info(QWidget* parent, const QString& title, const QString& text) = 0;
};

// Window-modal message boxes opened without a nested event loop: nothing
// waits for them to close.
class MessageBoxDialogs final : public Dialogs {
  public:
    void show_error(QWidget* parent, const QString& title, const QString& text) override;
    void show_warning(QWidget* parent, const QString& title, const QString& text) override;
    void show_info(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace qv::ui
