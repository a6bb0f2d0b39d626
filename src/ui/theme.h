#pragma once

#include <array>
#include <string_view>

class QFont;

// The window's named colours, type steps and corner radii. Widgets name
// tokens, never literal values, except the few literal page colours below.
namespace qv::ui {

struct Colors {
    std::string_view bg = "#0B1020";
    std::string_view sidebar = "#10172A";
    std::string_view surface = "#151D33";
    std::string_view surface_2 = "#1B2540";
    std::string_view surface_3 = "#202C49";
    std::string_view accent = "#7C5CFC";
    std::string_view accent_hover = "#6D4BEF";
    std::string_view text = "#F5F7FF";
    std::string_view muted = "#98A2BF";
    std::string_view success = "#25C486";
    std::string_view warning = "#F4B740";
    std::string_view danger = "#FF6B7A";
    std::string_view border = "#293653";
    std::string_view row_alt = "#18213A";
    std::string_view selection = "#5846B6";
    std::string_view selection_text = "#FFFFFF";
    std::string_view heading_text = "#A9B4D0";
};
inline constexpr Colors COLORS{};

struct ColorToken {
    std::string_view name;
    std::string_view value;
};
// The tokens by name, for the style sheet and for lookups by name.
inline constexpr std::array<ColorToken, 17> COLOR_TOKENS = {{
    {"bg", COLORS.bg},
    {"sidebar", COLORS.sidebar},
    {"surface", COLORS.surface},
    {"surface_2", COLORS.surface_2},
    {"surface_3", COLORS.surface_3},
    {"accent", COLORS.accent},
    {"accent_hover", COLORS.accent_hover},
    {"text", COLORS.text},
    {"muted", COLORS.muted},
    {"success", COLORS.success},
    {"warning", COLORS.warning},
    {"danger", COLORS.danger},
    {"border", COLORS.border},
    {"row_alt", COLORS.row_alt},
    {"selection", COLORS.selection},
    {"selection_text", COLORS.selection_text},
    {"heading_text", COLORS.heading_text},
}};

// Page colours outside the token table: the transfers counter and two export
// badges, the CSV badge, and text on the logo tile and the badges.
inline constexpr std::string_view INFO_BLUE = "#5BC0EB";
inline constexpr std::string_view CSV_PINK = "#EE8BC8";
inline constexpr std::string_view ON_ACCENT = "#FFFFFF";

// The literal colours under names of their own, for the style properties.
inline constexpr std::array<ColorToken, 3> LITERAL_COLORS = {{
    {"info_blue", INFO_BLUE},
    {"csv_pink", CSV_PINK},
    {"on_accent", ON_ACCENT},
}};

// A colour by token name (or literal colour name); throws std::out_of_range
// for an unknown name.
std::string_view color(std::string_view token);

struct FontStep {
    std::string_view name;
    std::string_view family;
    int size;  // points
};
inline constexpr std::array<FontStep, 13> FONTS = {{
    {"display", "Segoe UI Semibold", 26},
    {"title", "Segoe UI Semibold", 19},
    {"heading", "Segoe UI Semibold", 17},
    {"subheading", "Segoe UI Semibold", 14},
    {"card_title", "Segoe UI Semibold", 16},
    {"body", "Segoe UI", 11},
    {"body_strong", "Segoe UI Semibold", 12},
    {"label", "Segoe UI Semibold", 10},
    {"small", "Segoe UI", 10},
    {"caption", "Segoe UI", 9},
    {"metric", "Segoe UI Semibold", 28},
    {"table", "Segoe UI", 10},
    {"table_heading", "Segoe UI Semibold", 9},
}};
// The two conversation text views use it directly.
inline constexpr FontStep MONO_FONT = {"mono", "Consolas", 10};

// The type step of that name; an unknown name throws std::out_of_range with
// "unknown type step: 'NAME'". No default font is substituted.
const FontStep& font_step(std::string_view name);
QFont font(std::string_view name);
QFont font(const FontStep& step);

struct Radius {
    int sm = 10;
    int control = 12;
    int card = 18;
    int card_lg = 20;
};
inline constexpr Radius RADIUS{};

inline constexpr int TABLE_ROW_HEIGHT = 38;

// The families above are Windows families. Elsewhere Qt substitutes the
// first installed family of a list per name; installed once per process.
void install_font_substitutes();

}  // namespace qv::ui
