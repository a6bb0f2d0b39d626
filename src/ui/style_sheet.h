#pragma once

#include <QPalette>
#include <QString>

// The one style sheet of the window, generated from the theme tokens.
//
// Widgets opt into token styles through dynamic properties, so the sheet
// stays the only place that turns tokens into looks:
//   fill="<colour token>"   background colour (tokens and literal colours)
//   tone="<colour token>"   text colour
//   radius="<n>"            corner radius in pixels (one of STYLE_RADII)
//   outlined="true"         1 px border in `border`
//   variant="primary" | "secondary" | "nav"   buttons; nav buttons take
//                           active="true" for the page on show
// Set the properties before the widget is first shown, or call repolish().
// Sizes are the code's: the sheet sets no minimum or maximum size, which
// would override the fixed sizes the widgets are given.
namespace qv::ui {

// Radii the sheet has rules for: the token values and the page values.
inline constexpr int STYLE_RADII[] = {4, 9, 10, 11, 12, 14, 16, 18, 20};

QString style_sheet();

// Registers the images the sheet uses; once before the sheet is applied.
void load_style_images();

// Colours for what the sheet does not reach (message boxes, file dialogs,
// placeholder texts of fields).
QPalette dark_palette();

}  // namespace qv::ui
