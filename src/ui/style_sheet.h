#pragma once

#include <QString>

// The rich kit's style sheet, generated from the theme tokens.
//
// Widgets opt into token styles through dynamic properties, which the rich
// kit sets from a widget's Look (rich_kit.h), so the sheet stays the only
// place that turns tokens into looks:
//   fill="<colour token>"    background colour (tokens, literal colours and
//                            "transparent")
//   tone="<colour token>"    text colour
//   hover="<colour token>"   background under the mouse and while pressed
//   outline="<colour token>" 1 px border in that colour
//   radius="<n>"             corner radius in pixels (one of STYLE_RADII)
//   variant="primary" | "secondary" | "plain" | "nav"   button shapes
// The property rules come last and select on QWidget, so they win over the
// sheet's rules for a widget type or a button variant; only hover and
// disabled states of a variant win over a plain colour property.
// Sizes are the code's: the sheet sets no minimum or maximum size, which
// would override the fixed sizes the widgets are given.
namespace qv::ui {

// Radii the sheet has rules for: the token values and the page values.
inline constexpr int STYLE_RADII[] = {4, 9, 10, 11, 12, 14, 16, 18, 20};

QString style_sheet();

// Registers the images the sheet uses; once before the sheet is applied.
void load_style_images();

}  // namespace qv::ui
