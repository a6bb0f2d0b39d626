#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The dialog in which the user pastes a conversation as text. It refuses a
// blank text itself; a text worth keeping goes to the page, and the dialog
// closes.
namespace qv::ui {

class Dialogs;
class WidgetKit;

inline constexpr std::string_view PASTE_DIALOG_TITLE = "Metin / Sohbet Yapıştır";
inline constexpr std::string_view PASTE_TITLE_DEFAULT = "Manuel sohbet aktarımı";
// The title of a pasted conversation whose title field is left empty.
inline constexpr std::string_view PASTE_TITLE_FALLBACK = "Manuel sohbet";
inline constexpr std::string_view PASTE_EMPTY_TEXT = "Metin alanı boş.";

class PasteDialog final : public QDialog {
  public:
    // Gets the text and the title, both trimmed (the title is the fallback
    // when empty).
    using Submit = std::function<void(const std::string& text, const std::string& title)>;

    PasteDialog(QWidget* parent, const WidgetKit& kit, Dialogs& dialogs, Submit submit);

    QLineEdit* title_field() const { return title_field_; }
    QPlainTextEdit* text_box() const { return text_box_; }
    QPushButton* add_button() const { return add_button_; }

    // What the button does: warns over the dialog and stays open for a
    // blank text, else submits and closes.
    void add();

  private:
    Dialogs& dialogs_;
    Submit submit_;
    QLineEdit* title_field_ = nullptr;
    QPlainTextEdit* text_box_ = nullptr;
    QPushButton* add_button_ = nullptr;
};

}  // namespace qv::ui
