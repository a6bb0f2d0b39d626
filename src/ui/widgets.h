#pragma once

#include <QString>
#include <string_view>

class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

// Small builders for the styled widgets the pages are made of. They set the
// style-sheet properties (see style_sheet.h) and the type step; geometry is
// the caller's.
namespace qv::ui {

// Outer padding of a grid cell, as the pages give it: blanks between the
// cell's edges and the widget, showing the parent's background.
struct Padding {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct GridPlace {
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
    Padding pad{};
    Qt::Alignment align{};
};

// Puts `widget` into the grid cell and returns what the layout holds: the
// widget, or for a padded one a transparent holder whose margins are the
// padding. Widgets given the same place overlap exactly, the later on top.
QWidget* grid(QGridLayout* layout, QWidget* widget, const GridPlace& place);
// What grid() put into the layout for `widget`: hide, show and raise that.
QWidget* grid_item(QWidget* widget);
inline constexpr const char* PADDING_HOLDER = "padding_holder";

void set_fill(QWidget* widget, std::string_view color_token);
void set_tone(QWidget* widget, std::string_view color_token);
void set_radius(QWidget* widget, int radius);
void set_outlined(QWidget* widget, bool outlined = true);
// Re-applies the style sheet after a property changed on a shown widget.
void repolish(QWidget* widget);

// A plain-text label (never read as markup: labels show file names, tool
// names and error texts).
QLabel* make_label(QWidget* parent, const QString& text, std::string_view font_step,
                   std::string_view tone = "text");

// A plain-text label whose lines break at `wrap_width` pixels at most, and
// earlier when its cell is narrower. It asks for its one-line width up to
// `wrap_width` and for the height its lines take at the width it gets. Put
// it into a layout without an alignment, so that the width it gets is the
// width its height is asked for.
QLabel* make_wrapped_label(QWidget* parent, const QString& text, std::string_view font_step,
                           std::string_view tone, int wrap_width);

// A rounded frame in a colour, optionally with the 1 px `border` outline.
QFrame* make_card(QWidget* parent, int radius, std::string_view fill = "surface",
                  bool outlined = true);

// primary: `accent`; secondary: `surface_2` with a `border` outline;
// plain: `surface_2` without one; nav: the sidebar entries. All but nav
// turn `surface_3` (primary `accent_hover`) under the mouse.
enum class ButtonVariant { primary, secondary, plain, nav };
QPushButton* make_button(QWidget* parent, const QString& text, ButtonVariant variant, int radius,
                         std::string_view font_step = "body");

}  // namespace qv::ui
