#include "ui/rich_kit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QMainWindow>
#include <QPushButton>
#include <QStyle>

#include "ui/base_style.h"
#include "ui/style_sheet.h"
#include "ui/theme.h"

namespace qv::ui {

namespace {

// The token the sheet knows a colour by: the dark one of a pair, the window
// being dark. Unknown names throw here rather than match no rule.
QString token_of(const Color& c) {
    const std::string_view name = c.is_pair ? c.dark : c.value;
    if (name != TRANSPARENT_COLOR) (void)color(name);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

const char* variant_name(ButtonTone tone) {
    switch (tone) {
        case ButtonTone::primary:
            return "primary";
        case ButtonTone::secondary:
            return "secondary";
        case ButtonTone::plain:
            return "plain";
        case ButtonTone::nav:
            return "nav";
    }
    return "secondary";
}

}  // namespace

void RichKit::apply(QMainWindow* window) const {
    apply_base_style();
    load_style_images();
    window->setStyleSheet(style_sheet());
    configure(window, {.fill = "bg"});
}

void RichKit::configure(QWidget* widget, const Look& look) const {
    // A check box's fill and hover colour are those of its box; the rest
    // of it shows its parent.
    const bool check_box = qobject_cast<QCheckBox*>(widget) != nullptr;
    if (!look.fill.empty()) {
        if (check_box) {
            widget->setProperty("box", token_of(look.fill));
        } else {
            widget->setProperty("fill", token_of(look.fill));
            widget->setAttribute(Qt::WA_StyledBackground);
        }
    }
    if (!look.text.empty()) widget->setProperty("tone", token_of(look.text));
    if (!look.hover.empty())
        widget->setProperty(check_box ? "box_hover" : "hover", token_of(look.hover));
    if (look.border_width == 0) {
        widget->setProperty("outline", QVariant());
    } else if (look.border_width > 0) {
        widget->setProperty("outline",
                            token_of(look.border.empty() ? Color("border") : look.border));
    } else if (!look.border.empty() && widget->property("outline").isValid()) {
        widget->setProperty("outline", token_of(look.border));
    }
    if (look.radius >= 0) widget->setProperty("radius", QString::number(look.radius));
    // Properties are read when a widget is polished; one already polished
    // reads them again only when asked.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

QFrame* RichKit::new_frame(QWidget* parent) const { return new QFrame(parent); }

void RichKit::prepare_button(QPushButton* button, ButtonTone tone) const {
    button->setProperty("variant", QString::fromLatin1(variant_name(tone)));
}

void RichKit::prepare_option_menu(QComboBox* menu, int width, std::string_view font_step) const {
    menu->setFont(font(font_step));
    menu->setMinimumWidth(width);
    // The width of its cell, whatever its entries say.
    menu->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    menu->setMinimumContentsLength(1);
    menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

}  // namespace qv::ui
