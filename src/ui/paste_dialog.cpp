/*
 * Builds the paste dialog through the widget kit: a title field pre-filled with
 * PASTE_TITLE_DEFAULT, a text box that takes the spare height, and an add button wired to add().
 * add() trims both inputs, warns and keeps the dialog open on a blank text, and otherwise hands
 * the text and title to the Submit callback and accepts. Warnings go through the shared Dialogs
 * object, so they appear over this dialog.
 */
#include "ui/paste_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "core/text/unicode.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/widget_kit.h"

namespace qv::ui {

namespace {

constexpr int DIALOG_WIDTH = 820;
constexpr int DIALOG_HEIGHT = 620;

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PasteDialog::PasteDialog(QWidget* parent, const WidgetKit& kit, Dialogs& dialogs, Submit submit)
    : QDialog(parent), dialogs_(dialogs), submit_(std::move(submit)) {
    setWindowTitle(qstr(PASTE_DIALOG_TITLE));
    resize(DIALOG_WIDTH, DIALOG_HEIGHT);
    kit.configure(this, {.fill = "bg"});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 22, 24, 22);
    layout->setSpacing(0);

    layout->addWidget(kit.label(this, QStringLiteral("Sohbet başlığı"), "label", "muted"));
    layout->addSpacing(6);
    title_field_ = kit.entry(this, {.text = qstr(PASTE_TITLE_DEFAULT), .height = 40, .radius = 11});
    layout->addWidget(title_field_);

    layout->addSpacing(15);
    layout->addWidget(kit.label(this, QStringLiteral("Metin"), "label", "muted"));
    layout->addSpacing(6);
    text_box_ = kit.text_box(this, {.font_step = "body", .fill = "surface", .radius = 14});
    // A stretch of 1 gives every extra pixel of height to the text box; the labels and the button
    // keep their size.
    layout->addWidget(text_box_, 1);

    layout->addSpacing(16);
    add_button_ = kit.button(this, QStringLiteral("Sohbet Olarak Ekle"), ButtonTone::primary, 12);
    add_button_->setFixedHeight(44);
    add_button_->setDefault(false);
    layout->addWidget(add_button_);
    connect(add_button_, &QPushButton::clicked, this, [this] { add(); });

    // The title is focused first, since the text box is usually filled by pasting.
    title_field_->setFocus();
}

void PasteDialog::add() {
    const std::string whole = text_box_->toPlainText().toStdString();
    // `text` views into `whole`, so `whole` must outlive it; the std::string(text) passed to
    // submit_ below is the copy that leaves.
    const std::string_view text = text::trim(whole);
    if (text.empty()) {
        dialogs_.show_warning(this, QStringLiteral("Quenvarro Studio"), qstr(PASTE_EMPTY_TEXT));
        return;
    }
    const std::string field = title_field_->text().toStdString();
    std::string title(text::trim(field));
    // A title of only spaces trims to empty and gets the fallback too.
    if (title.empty()) title = PASTE_TITLE_FALLBACK;
    // With no callback set, the dialog still accepts and closes, and the text is dropped.
    if (submit_) submit_(std::string(text), title);
    accept();
}

}  // namespace qv::ui
