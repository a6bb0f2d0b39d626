/*
 * A dialog that shows one conversation whole: its title and caption as wrapped labels in a padded
 * heading, and below them the conversation as Markdown in a read-only monospace box that takes the
 * remaining height.
 */
#include "ui/conversation_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "ui/chat_preview.h"
#include "ui/theme.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

constexpr int WINDOW_WIDTH = 900;
constexpr int WINDOW_HEIGHT = 650;
constexpr int WRAP_WIDTH = 830;

// Converts using the byte length rather than stopping at a terminator, so text holding zero bytes
// is kept whole.
QString qstr(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ConversationWindow::ConversationWindow(QWidget* parent, const WidgetKit& kit,
                                       const Conversation& chat)
    : QDialog(parent) {
    setWindowTitle(qstr(chat.title));
    resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    kit.configure(this, {.fill = "bg"});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    title_label_ = kit.wrapped_label(this, qstr(chat.title), "heading", "text", WRAP_WIDTH);
    caption_label_ =
        kit.wrapped_label(this, qstr(conversation_caption(chat)), "caption", "muted", WRAP_WIDTH);
    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(24, 22, 24, 12);
    heading->setSpacing(6);
    heading->addWidget(title_label_);
    heading->addWidget(caption_label_);
    layout->addLayout(heading);

    text_box_ = kit.text_box(
        this, {.font_step = MONO_FONT.name, .fill = "surface", .radius = 14, .read_only = true});
    // Shown as it is stored: the user's own machine, the user's own text.
    text_box_->setPlainText(qstr(chat.to_markdown()));
    auto* body = new QHBoxLayout;
    body->setContentsMargins(24, 0, 24, 24);
    body->addWidget(text_box_);
    // Stretch factor 1 gives the text box all the height the heading leaves, so resizing the
    // window grows the text, not the heading.
    layout->addLayout(body, 1);
}

}  // namespace qv::ui
