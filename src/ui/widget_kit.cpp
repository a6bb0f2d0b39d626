/*
 * Builds the widgets the pages use, in the same steps for both kits. Each maker creates a Qt
 * widget and sets its text, font and cursor. The kit's hook (new_frame, new_button, prepare_*)
 * then adjusts it, and configure() applies the colours and radius as a Look, so a later
 * configure() call maps options exactly as creation did. Two private label classes change Qt's
 * sizing: one wraps at a fixed width and asks for its one-line width, the other paints its text
 * elided and shows the whole text as a tool tip only when it is cut. make_widget_kit picks the
 * concrete kit.
 */
#include "ui/widget_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

#include "ui/plain_kit.h"
#include "ui/rich_kit.h"
#include "ui/status_progress_bar.h"
#include "ui/theme.h"

namespace qv::ui {

namespace {

// The mono step is matched by its name and built from the MONO_FONT description; any other step
// goes to font() by name.
QFont step_font(std::string_view step) {
    return step == MONO_FONT.name ? font(MONO_FONT) : font(step);
}

// QLabel's own hint for wrapped text is a guess at a pleasing shape; this
// one is the text on one line, capped at the wrap width.
class WrappedLabel final : public QLabel {
  public:
    // The wrap width becomes the maximum width, so no layout gives the label more and its lines
    // break there at the latest.
    WrappedLabel(QWidget* parent, int wrap_width) : QLabel(parent) {
        setWordWrap(true);
        setMaximumWidth(wrap_width);
    }

    // Clamps the asked width to the cap, so a layout that asks about a wider cell gets the height
    // the lines take at the wrap width, which is what gets painted.
    int heightForWidth(int width) const override {
        return QLabel::heightForWidth(std::min(width, maximumWidth()));
    }

    QSize sizeHint() const override {
        // Example: a 300 px one-line text with a wrap width of 200 asks for 200 px and the height
        // of its lines at 200; a 120 px text asks for 120 px and one line.
        const int width = std::min(text_width(text()), maximumWidth());
        return {width, heightForWidth(width)};
    }

    // As narrow as its widest word (or its minimum width, when wider); the
    // height its lines take at the width it gets comes from
    // heightForWidth(). QLabel's own guess for wrapped text can be a line
    // per few letters, a thousand pixels high, and that would become the
    // minimum of every layout around it.
    QSize minimumSizeHint() const override {
        // Widest single word, measured like the whole text. Runs of spaces give empty parts, which
        // are skipped.
        int widest = 0;
        for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, text_width(word));
        const QSize hint = sizeHint();
        // Example: words of 40 and 70 px, minimum width 0 and a 200 px hint give 70 px. The height
        // is the one at the hint's width; a narrower cell gets its taller height through
        // heightForWidth().
        return {std::min(std::max(widest, minimumWidth()), hint.width()), hint.height()};
    }

  private:
    // Shared by the whole text and each word, so both include the contents margins, margin() on
    // each side and one spare pixel alike.
    int text_width(const QString& text) const {
        const QMargins m = contentsMargins();
        return fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2 * margin() + 1;
    }
};

class ElidedLabel final : public QLabel {
  public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        // Preferred lets layouts shrink the label below its text width, down to minimumSizeHint().
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // Room for an ellipsis: below that nothing is readable anyway.
    QSize minimumSizeHint() const override {
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(QStringLiteral("W…")) + m.left() + m.right(),
                QLabel::minimumSizeHint().height()};
    }

    // The same test as the elision in paintEvent, so the tool tip appears exactly when the painted
    // text is cut.
    bool elided() const { return fontMetrics().horizontalAdvance(text()) > contentsRect().width(); }

  protected:
    void paintEvent(QPaintEvent* event) override {
        // QFrame's handler draws only the frame and skips QLabel's text painting, so the text is
        // not drawn twice.
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect area = contentsRect();
        // Cut on the right to the contents width; TextSingleLine keeps it on one line even if the
        // text holds line breaks.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        style()->drawItemText(&painter, area, static_cast<int>(alignment()) | Qt::TextSingleLine,
                              palette(), isEnabled(), shown, foregroundRole());
    }

    bool event(QEvent* event) override {
        // The tool tip event is consumed whether or not a tip shows. hideText() removes a tip left
        // over from when the text was still cut.
        if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            if (elided()) {
                QToolTip::showText(help->globalPos(), text(), this);
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return QLabel::event(event);
    }
};

}  // namespace

// Gives each tone the same colours in both kits. Only secondary gets a drawn outline. nav names a
// border, but with width 0 nothing is drawn. The radius stays -1 for button() to fill in.
Look button_look(ButtonTone tone) {
    switch (tone) {
        case ButtonTone::primary:
            return {.fill = "accent", .text = "text", .hover = "accent_hover", .border_width = 0};
        case ButtonTone::secondary:
            return {.fill = "surface_2",
                    .text = "text",
                    .hover = "surface_3",
                    .border = "border",
                    .border_width = 1};
        case ButtonTone::plain:
            return {.fill = "surface_2", .text = "text", .hover = "surface_3", .border_width = 0};
        case ButtonTone::nav:
            return {.fill = TRANSPARENT_COLOR,
                    .text = "muted",
                    .hover = "surface_2",
                    .border = "sidebar",
                    .border_width = 0};
    }
    // Reached only for a value outside the enum: an empty Look leaves every option as it is.
    return {};
}

const char* WidgetKit::name() const { return kind_ == KitKind::rich ? "rich" : "plain"; }

QFrame* WidgetKit::frame(QWidget* parent, const Look& look) const {
    QFrame* frame = new_frame(parent);
    configure(frame, look);
    return frame;
}

QFrame* WidgetKit::card(QWidget* parent, int radius, std::string_view fill, bool outlined) const {
    Look look{.fill = fill, .radius = radius};
    // Without an outline, border_width stays -1, so the frame keeps whatever outline it already
    // has.
    if (outlined) {
        look.border = "border";
        look.border_width = 1;
    }
    return frame(parent, look);
}

ScrollFrame WidgetKit::scrollable_frame(QWidget* parent, Color fill) const {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size, and scroll bars appear only when its minimum size
    // exceeds the viewport.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Created without a parent; setWidget() reparents it into the area, which then owns it.
    auto* content = new QWidget;
    // Only the content gets the fill. The scroll area itself is not configured.
    configure(content, {.fill = fill});
    area->setWidget(content);
    return {area, content};
}

QLabel* WidgetKit::label(QWidget* parent, const QString& text, std::string_view font_step,
                         std::string_view tone) const {
    return set_up_label(new QLabel(parent), text, font_step, tone);
}

QLabel* WidgetKit::elided_label(QWidget* parent, const QString& text, std::string_view font_step,
                                std::string_view tone) const {
    return set_up_label(new ElidedLabel(parent), text, font_step, tone);
}

QLabel* WidgetKit::wrapped_label(QWidget* parent, const QString& text, std::string_view font_step,
                                 std::string_view tone, int wrap_width) const {
    return set_up_label(new WrappedLabel(parent, wrap_width), text, font_step, tone);
}

QLabel* WidgetKit::set_up_label(QLabel* label, const QString& text, std::string_view font_step,
                                std::string_view tone) const {
    // Plain text, so a file name or error text containing "<" shows literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(step_font(font_step));
    configure(label, {.text = tone});
    return label;
}

QPushButton* WidgetKit::button(QWidget* parent, const QString& text, ButtonTone tone, int radius,
                               std::string_view font_step) const {
    QPushButton* button = new_button(parent, tone);
    button->setText(text);
    button->setFont(step_font(font_step));
    button->setCursor(Qt::PointingHandCursor);
    // A page's buttons act on click only; Enter in a dialog's field must
    // not press one of them.
    button->setAutoDefault(false);
    // The kit's hook runs before configure(), as for every maker here.
    prepare_button(button, tone);
    Look look = button_look(tone);
    // The caller's radius replaces button_look's -1, which would have left the radius unchanged.
    look.radius = radius;
    configure(button, look);
    return button;
}

QLineEdit* WidgetKit::entry(QWidget* parent, const EntryOptions& options) const {
    auto* entry = new QLineEdit(options.text, parent);
    entry->setPlaceholderText(options.placeholder);
    entry->setFont(step_font(options.font_step));
    entry->setFixedHeight(options.height);
    entry->setClearButtonEnabled(false);
    // These colours are fixed for every entry; only the radius comes from the options.
    prepare_entry(entry);
    configure(entry, {.fill = "surface_2",
                      .text = "text",
                      .border = "border",
                      .border_width = 1,
                      .radius = options.radius});
    return entry;
}

QCheckBox* WidgetKit::check_box(QWidget* parent, const QString& text, std::string_view font_step,
                                std::string_view tone) const {
    auto* box = new QCheckBox(text, parent);
    box->setFont(step_font(font_step));
    box->setCursor(Qt::PointingHandCursor);
    prepare_check_box(box);
    // For a check box, fill and hover colour the box itself, while tone colours the caption.
    configure(box, {.fill = "accent", .text = tone, .hover = "accent_hover"});
    return box;
}

QComboBox* WidgetKit::option_menu(QWidget* parent, const QStringList& values, int width,
                                  std::string_view font_step) const {
    auto* menu = new QComboBox(parent);
    menu->setEditable(false);
    menu->addItems(values);
    menu->setCursor(Qt::PointingHandCursor);
    // No font is set here: the kit's hook receives the step together with the width and applies
    // both.
    prepare_option_menu(menu, width, font_step);
    configure(menu, {.fill = "surface_2", .text = "text", .border = "border", .border_width = 1});
    return menu;
}

StatusProgressBar* WidgetKit::progress_bar(QWidget* parent) const {
    // No kit hook runs and configure() is not called; the bar keeps its own look.
    return new StatusProgressBar(parent);
}

QPlainTextEdit* WidgetKit::text_box(QWidget* parent, const TextBoxOptions& options) const {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(options.read_only);
    box->setFont(step_font(options.font_step));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaks at word boundaries, and inside a word only when that word is wider than the line.
    box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    prepare_text_box(box);
    configure(box, {.fill = options.fill,
                    .text = "text",
                    .border = "border",
                    .border_width = 1,
                    .radius = options.radius});
    return box;
}

QPushButton* WidgetKit::new_button(QWidget* parent, ButtonTone tone) const {
    (void)tone;
    // The tone is unused here; a kit that overrides this can pick a button class by tone.
    return new QPushButton(parent);
}

void WidgetKit::prepare_button(QPushButton* button, ButtonTone tone) const {
    (void)button;
    (void)tone;
}

void WidgetKit::prepare_entry(QLineEdit* entry) const { (void)entry; }

void WidgetKit::prepare_check_box(QCheckBox* box) const { (void)box; }

void WidgetKit::prepare_text_box(QPlainTextEdit* box) const { (void)box; }

std::shared_ptr<const WidgetKit> make_widget_kit(KitKind kind) {
    // Any kind other than plain yields the rich kit.
    if (kind == KitKind::plain) return std::make_shared<PlainKit>();
    return std::make_shared<RichKit>();
}

}  // namespace qv::ui
