/*
 * Implements the plain widget kit. configure() sorts a widget into palette roles with roles_of(),
 * resolves each Look colour through resolve_color(), and writes the result into the widget's
 * palette. For "transparent" and empty colours, the resolution borrows the background that
 * parent_background() finds. Frames are PlainFrame, which paint their own border on top. Sidebar
 * buttons are PlainNavButton, which draw their text left-aligned. apply() first clears any window
 * style sheet, so these palettes are what shows.
 */
#include "ui/plain_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <utility>

#include "ui/base_style.h"
#include "ui/theme.h"

namespace qv::ui {

namespace {

// A string that QColor cannot parse gives an invalid colour, and PlainFrame draws no border in an
// invalid colour.
QColor qcolor(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
}

// A frame whose outline the palette cannot give: it draws it itself.
class PlainFrame final : public QFrame {
  public:
    using QFrame::QFrame;

    void set_border(QColor color, int width) {
        border_ = std::move(color);
        // Negative widths are clamped to 0, which means no border.
        border_width_ = std::max(0, width);
        update();
    }
    const QColor& border() const { return border_; }
    int border_width() const { return border_width_; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        // The frame paints its background first, so the border strips end up on top of it.
        QFrame::paintEvent(event);
        if (border_width_ <= 0 || !border_.isValid()) return;
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(border_);
        const QRect r = rect();
        // The width is capped at half of each side so that opposite strips never cross. For
        // example, a width of 15 on a 40×20 frame becomes 10.
        const int w = std::min({border_width_, r.width() / 2, r.height() / 2});
        painter.drawRect(r.x(), r.y(), r.width(), w);
        // bottom() is y + height − 1, so the +1 makes the strip end on the last row. With y 0,
        // height 20 and w 2, it covers rows 18 and 19; right() works the same way.
        painter.drawRect(r.x(), r.bottom() - w + 1, r.width(), w);
        painter.drawRect(r.x(), r.y(), w, r.height());
        painter.drawRect(r.right() - w + 1, r.y(), w, r.height());
    }

  private:
    QColor border_;
    int border_width_ = 0;
};

// Qt's push button centres its text; a sidebar entry reads from the left,
// after the same 16 px the rich kit gives it.
class PlainNavButton final : public QPushButton {
  public:
    using QPushButton::QPushButton;

  protected:
    void paintEvent(QPaintEvent* event) override {
        (void)event;
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The text is cleared so that drawControl paints only the button face; the text is then
        // drawn by hand, left-aligned.
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        // The pen comes from the palette's ButtonText, disabled group when disabled, so the
        // colours set by configure() apply here too.
        painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled,
                                       QPalette::ButtonText));
        painter.drawText(rect().adjusted(NAV_TEXT_INSET, 0, -NAV_TEXT_INSET, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

  private:
    static constexpr int NAV_TEXT_INSET = 16;
};

struct Roles {
    QPalette::ColorRole background;
    QPalette::ColorRole foreground;
    // Whether the fill is painted by the widget itself (a field's base)
    // rather than by filling the widget's background.
    bool painted_by_widget;
};

// The widget type picks which palette roles stand for fill and text. Any widget that matches none
// of the listed types uses Window/WindowText and fills its background.
Roles roles_of(const QWidget* widget) {
    if (qobject_cast<const QPushButton*>(widget) != nullptr)
        return {QPalette::Button, QPalette::ButtonText, false};
    if (qobject_cast<const QCheckBox*>(widget) != nullptr)
        return {QPalette::Base, QPalette::WindowText, true};
    if (qobject_cast<const QLineEdit*>(widget) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(widget) != nullptr)
        return {QPalette::Base, QPalette::Text, true};
    if (qobject_cast<const QComboBox*>(widget) != nullptr)
        return {QPalette::Button, QPalette::ButtonText, true};
    return {QPalette::Window, QPalette::WindowText, false};
}

// Active and inactive only: the disabled group keeps the application's
// muted text.
void set_color(QPalette& palette, QPalette::ColorRole role, const QColor& color,
               bool disabled_too) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    if (disabled_too) palette.setColor(QPalette::Disabled, role, color);
}

}  // namespace

QColor resolve_color(const Color& c, const QColor& parent_bg, const QColor& fallback) {
    if (c.empty()) return fallback;
    const std::string_view name = c.value;
    // An empty pair falls back; a non-empty pair is resolved through its value, like a plain
    // token.
    if (c.is_pair && name.empty()) return fallback;
    if (name == TRANSPARENT_COLOR) return parent_bg;
    return qcolor(color(name));
}

QColor parent_background(const QWidget* widget) {
    // The walk stops at the first ancestor that fills its own background, or at the window. A
    // widget without a parent gets the default.
    for (const QWidget* w = widget->parentWidget(); w != nullptr; w = w->parentWidget()) {
        if (w->autoFillBackground()) return w->palette().color(w->backgroundRole());
        if (w->isWindow()) return w->palette().color(QPalette::Window);
    }
    return qcolor(PLAIN_DEFAULT_BACKGROUND);
}

// For example, 300 px gives 30 characters and 80 px gives 12.
int option_menu_characters(int width) { return std::max(12, width / 10); }

void PlainKit::apply(QMainWindow* window) const {
    apply_base_style();
    // Any style sheet left on the window would override the palettes, so it is emptied first.
    window->setStyleSheet(QString());
    configure(window, {.fill = "bg"});
}

void PlainKit::configure(QWidget* widget, const Look& look) const {
    const Roles roles = roles_of(widget);
    QPalette palette = widget->palette();
    if (!look.fill.empty()) {
        const QColor parent = parent_background(widget);
        // The fill falls back to the parent's background, so an empty pair looks transparent but
        // still sets auto-fill.
        const QColor fill = resolve_color(look.fill, parent, parent);
        // Only a plain token "transparent" turns auto-fill off. A field draws its own base, so its
        // fill is written in the parent's colour instead.
        const bool transparent = !look.fill.is_pair && look.fill.value == TRANSPARENT_COLOR;
        // The fill covers the disabled group as well; text below leaves that group to the
        // application's muted colour.
        set_color(palette, roles.background, fill, true);
        if (!roles.painted_by_widget) widget->setAutoFillBackground(!transparent);
    }
    if (!look.text.empty()) {
        const QColor text =
            resolve_color(look.text, parent_background(widget), qcolor(COLORS.text));
        set_color(palette, roles.foreground, text, false);
        // A menu's list and a field's placeholder follow their own roles.
        if (roles.foreground == QPalette::ButtonText)
            set_color(palette, QPalette::Text, text, false);
    }
    widget->setPalette(palette);
    // Only frames made by new_frame carry a border. An empty border or a negative width keeps the
    // frame's current one, while an empty pair resolves to an invalid colour and removes it.
    if (auto* frame = dynamic_cast<PlainFrame*>(widget)) {
        const QColor border = look.border.empty()
                                  ? frame->border()
                                  : resolve_color(look.border, parent_background(widget), {});
        frame->set_border(border,
                          look.border_width >= 0 ? look.border_width : frame->border_width());
    }
}

QFrame* PlainKit::new_frame(QWidget* parent) const { return new PlainFrame(parent); }

QPushButton* PlainKit::new_button(QWidget* parent, ButtonTone tone) const {
    if (tone == ButtonTone::nav) return new PlainNavButton(parent);
    return new QPushButton(parent);
}

void PlainKit::prepare_button(QPushButton* button, ButtonTone tone) const {
    (void)tone;
    // Every tone is flat, so the button shows only its palette fill, with no bevel.
    button->setFlat(true);
}

// The 6 px margins keep the text off the field's left and right edges.
void PlainKit::prepare_entry(QLineEdit* entry) const { entry->setTextMargins(6, 0, 6, 0); }

void PlainKit::prepare_option_menu(QComboBox* menu, int width, std::string_view font_step) const {
    // The rich menu's font and styling are not carried over.
    (void)font_step;
    // The menu's width comes from the character count below, not from its longest entry, and it
    // expands sideways to fill its cell.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    menu->setMinimumContentsLength(option_menu_characters(width));
    menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PlainKit::prepare_text_box(QPlainTextEdit* box) const {
    box->setFrameShape(QFrame::StyledPanel);
}

}  // namespace qv::ui
