#pragma once

#include <QDialog>

#include "core/models/conversation.h"

class QLabel;
class QPlainTextEdit;

// A whole conversation as Markdown, unmasked, in a window of its own: what a
// double click on the chats table opens. The inline preview stays bounded;
// only this window renders everything.
namespace qv::ui {

class WidgetKit;

class ConversationWindow final : public QDialog {
  public:
    ConversationWindow(QWidget* parent, const WidgetKit& kit, const Conversation& chat);

    QLabel* title_label() const { return title_label_; }
    QLabel* caption_label() const { return caption_label_; }
    QPlainTextEdit* text_box() const { return text_box_; }

  private:
    QLabel* title_label_ = nullptr;
    QLabel* caption_label_ = nullptr;
    QPlainTextEdit* text_box_ = nullptr;
};

}  // namespace qv::ui
