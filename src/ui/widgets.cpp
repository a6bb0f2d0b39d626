/*
 * Free functions that build widgets and mark them with dynamic properties ("fill", "tone",
 * "radius", "outlined", "variant") that a style sheet can match. A property changed later takes
 * effect only after repolish(). grid() places a widget in a grid cell, wrapping it in a padding
 * holder whenever any side has padding; grid_item() finds that holder again from the widget.
 */
#include "ui/widgets.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/theme.h"

namespace qv::ui {

namespace {

QString qstr(std::string_view text) {
    // Passes the size explicitly, so the view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const char* variant_name(ButtonVariant variant) {
    switch (variant) {
        case ButtonVariant::primary:
            return "primary";
        case ButtonVariant::secondary:
            return "secondary";
        case ButtonVariant::plain:
            return "plain";
        case ButtonVariant::nav:
            return "nav";
    }
    // Reached only for a value outside the enum.
    return "secondary";
}

// QLabel's own hint for wrapped text is a guess at a pleasing shape; this
// one is the text on one line, capped at the wrap width.
class WrappedLabel final : public QLabel {
  public:
    WrappedLabel(QWidget* parent, int wrap_width) : QLabel(parent) {
        setWordWrap(true);
        setMaximumWidth(wrap_width);
    }

    int heightForWidth(int width) const override {
        // Clamps to the cap, so the height matches the lines painted at the wrap width.
        return QLabel::heightForWidth(std::min(width, maximumWidth()));
    }

    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        // The one-line width adds the contents margins, margin() on both sides and one spare
        // pixel; the hint is capped at the wrap width.
        const int one_line =
            fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 1;
        const int width = std::min(one_line, maximumWidth());
        return {width, heightForWidth(width)};
    }
};

}  // namespace

QWidget* grid(QGridLayout* layout, QWidget* widget, const GridPlace& place) {
    const Padding& p = place.pad;
    // With no padding the widget goes straight into the cell with its alignment, and the widget
    // itself is returned.
    if (p.left == 0 && p.top == 0 && p.right == 0 && p.bottom == 0) {
        layout->addWidget(widget, place.row, place.column, place.row_span, place.column_span,
                          place.align);
        return widget;
    }
    // A plain widget draws no background, so the parent shows through the
    // padding.
    auto* holder = new QWidget(layout->parentWidget());
    // The object name is the marker grid_item() looks for.
    holder->setObjectName(QString::fromLatin1(PADDING_HOLDER));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(p.left, p.top, p.right, p.bottom);
    box->setSpacing(0);
    // The alignment applies inside the holder; the holder fills the cell with none.
    box->addWidget(widget, 0, place.align);
    // The holder copies the widget's size policy, so the cell grows and shrinks as the bare widget
    // would.
    holder->setSizePolicy(widget->sizePolicy());
    layout->addWidget(holder, place.row, place.column, place.row_span, place.column_span);
    return holder;
}

QWidget* grid_item(QWidget* widget) {
    QWidget* parent = widget->parentWidget();
    // Returns the holder when the widget was padded, so a caller reaches whatever actually sits in
    // the layout.
    return parent != nullptr && parent->objectName() == QLatin1String(PADDING_HOLDER) ? parent
                                                                                      : widget;
}

void set_fill(QWidget* widget, std::string_view color_token) {
    widget->setProperty("fill", qstr(color_token));
    // A plain QWidget paints a style sheet background only with this attribute.
    widget->setAttribute(Qt::WA_StyledBackground);
}

void set_tone(QWidget* widget, std::string_view color_token) {
    widget->setProperty("tone", qstr(color_token));
}

void set_radius(QWidget* widget, int radius) {
    widget->setProperty("radius", QString::number(radius));
}

void set_outlined(QWidget* widget, bool outlined) {
    widget->setProperty("outlined", outlined ? QStringLiteral("true") : QStringLiteral("false"));
}

void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    // Unpolishing and polishing again make the style re-read the changed properties; update()
    // repaints.
    widget->style()->polish(widget);
    widget->update();
}

QLabel* make_label(QWidget* parent, const QString& text, std::string_view font_step,
                   std::string_view tone) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    // Unlike the kit's labels, the step goes straight to font() with no special case for mono.
    label->setFont(font(font_step));
    set_tone(label, tone);
    return label;
}

QLabel* make_wrapped_label(QWidget* parent, const QString& text, std::string_view font_step,
                           std::string_view tone, int wrap_width) {
    auto* label = new WrappedLabel(parent, wrap_width);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font(font_step));
    set_tone(label, tone);
    return label;
}

QFrame* make_card(QWidget* parent, int radius, std::string_view fill, bool outlined) {
    auto* card = new QFrame(parent);
    set_fill(card, fill);
    set_radius(card, radius);
    // A card without an outline never gets the property at all.
    if (outlined) set_outlined(card);
    return card;
}

QPushButton* make_button(QWidget* parent, const QString& text, ButtonVariant variant, int radius,
                         std::string_view font_step) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", QString::fromLatin1(variant_name(variant)));
    set_radius(button, radius);
    button->setFont(font(font_step));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace qv::ui
