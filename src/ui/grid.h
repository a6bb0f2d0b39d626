#pragma once

#include <Qt>

class QGridLayout;
class QWidget;

// Placing widgets into grid cells with outer padding, the way the pages lay
// themselves out. Kit-independent: the padding shows the parent's
// background in both widget kits.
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

}  // namespace qv::ui
