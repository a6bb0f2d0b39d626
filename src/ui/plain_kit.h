#pragma once

#include <QColor>

#include "ui/widget_kit.h"

// The plain kit: Qt's basic widgets without any style sheet, coloured
// through their palettes. What the window falls back to when the rich kit's
// style sheet or its SVG marks cannot be loaded (kit_choice.h).
//
// The mapping of a Look, on creation and on every configure():
//   fill    the widget's background role (Window; Button for buttons; Base
//           for fields, text boxes and menus); a check box's fill is its
//           box (Base); "transparent" paints nothing, so the parent shows
//   text    the foreground role (WindowText, ButtonText or Text)
//   hover   dropped: plain widgets have no hover effect, and a pressed
//           button keeps its background
//   border  drawn by frames only (a 1 px line in the colour); fields and
//           text boxes keep Qt's own frame, buttons are flat
//   radius  dropped: corners are square
// Colours resolve as resolve_color() says. Disabled text keeps the
// palette's muted colour.
namespace qv::ui {

class PlainKit final : public WidgetKit {
  public:
    PlainKit() : WidgetKit(KitKind::plain) {}

    void apply(QMainWindow* window) const override;
    void configure(QWidget* widget, const Look& look) const override;

  protected:
    QFrame* new_frame(QWidget* parent) const override;
    QPushButton* new_button(QWidget* parent, ButtonTone tone) const override;
    void prepare_button(QPushButton* button, ButtonTone tone) const override;
    void prepare_entry(QLineEdit* entry) const override;
    void prepare_option_menu(QComboBox* menu, int width, std::string_view font_step) const override;
    void prepare_text_box(QPlainTextEdit* box) const override;
};

// The window's background where nothing else gives one.
inline constexpr std::string_view PLAIN_DEFAULT_BACKGROUND = "#0B1020";

// A colour option as the plain kit shows it: empty gives `fallback`; a pair
// its first colour (`fallback` when the pair is empty); "transparent" the
// parent's background; a token its colour.
QColor resolve_color(const Color& color, const QColor& parent_background, const QColor& fallback);

// The background that shows behind `widget`: that of the nearest ancestor
// painting its own, else PLAIN_DEFAULT_BACKGROUND.
QColor parent_background(const QWidget* widget);

// The width of a plain option menu in characters for a width in pixels:
// the larger of 12 and pixels / 10 (cut).
int option_menu_characters(int width);

}  // namespace qv::ui
