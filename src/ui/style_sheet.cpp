/*
 * Builds the application's style sheet in two stages. First a fixed sheet is expanded, each
 * {token} placeholder becoming that colour token's value. Then property rules are appended for
 * every colour token and literal colour, plus one radius rule per value in STYLE_RADII. Order
 * carries meaning: all generated rules follow the fixed sheet, and the hover, disabled and
 * check-box rules follow the fill, tone and outline rules, so at equal specificity the later ones
 * win. load_style_images must run before the sheet is applied, or the url(:/qv/...) images do not
 * resolve.
 */
#include "ui/style_sheet.h"

#include <QtGlobal>
#include <string>
#include <string_view>
#include <vector>

#include "ui/theme.h"

// The arrows and the check mark the sheet refers to (":/qv/..."), drawn in
// `muted`, `text` and white. A static library must register its resources
// by hand, and from outside any namespace.
static void init_ui_images() { Q_INIT_RESOURCE(ui_images); }

namespace qv::ui {

namespace {

// Placeholders are token names in braces: {surface_2}.
constexpr std::string_view SHEET = R"(
QMainWindow, QDialog { background: {bg}; }
QWidget { color: {text}; }
QLabel { background: transparent; color: {text}; }
QToolTip { background: {surface_2}; color: {text}; border: 1px solid {border}; padding: 4px; }

QPushButton {
    background: {surface_2}; color: {text}; border: 1px solid transparent;
    border-radius: 12px; padding: 0 14px;
}
QPushButton:hover { background: {surface_3}; }
QPushButton:disabled { color: {muted}; }
QPushButton[variant="primary"] { background: {accent}; border-color: {accent}; }
QPushButton[variant="primary"]:hover, QPushButton[variant="primary"]:pressed {
    background: {accent_hover}; border-color: {accent_hover};
}
QPushButton[variant="secondary"] { background: {surface_2}; border: 1px solid {border}; }
QPushButton[variant="secondary"]:hover, QPushButton[variant="secondary"]:pressed { background: {surface_3}; }
QPushButton[variant="nav"] {
    background: transparent; color: {muted}; border: 1px solid transparent;
    text-align: left; padding-left: 16px;
}
QPushButton[variant="nav"]:hover { background: {surface_2}; }
QDialogButtonBox QPushButton { min-width: 84px; min-height: 32px; border-radius: 10px; }

QLineEdit {
    background: {surface_2}; color: {text}; border: 1px solid {border}; border-radius: 12px;
    padding: 0 12px;
    selection-background-color: {selection}; selection-color: {selection_text};
}
QTextEdit, QPlainTextEdit {
    background: {surface}; color: {text}; border: 1px solid {border}; border-radius: 14px; padding: 8px;
    selection-background-color: {selection}; selection-color: {selection_text};
}
QCheckBox { color: {muted}; spacing: 8px; background: transparent; }
QCheckBox::indicator {
    width: 16px; height: 16px; border: 2px solid {accent}; border-radius: 6px; background: transparent;
}
QCheckBox::indicator:hover { border-color: {accent_hover}; }
QCheckBox::indicator:checked { background: {accent}; image: url(:/qv/check.svg); }
QCheckBox::indicator:checked:hover { background: {accent_hover}; border-color: {accent_hover}; }
QListView#target_list { background: transparent; border: none; }
QListView#target_list::indicator {
    width: 16px; height: 16px; border: 2px solid {accent}; border-radius: 6px; background: transparent;
}
QListView#target_list::indicator:hover { border-color: {accent_hover}; }
QListView#target_list::indicator:checked { background: {accent}; image: url(:/qv/check.svg); }
QListView#target_list::indicator:checked:hover { background: {accent_hover}; border-color: {accent_hover}; }
QComboBox {
    background: {surface_2}; color: {text}; border: 1px solid {border}; border-radius: 12px;
    padding: 0 12px;
}
QComboBox::drop-down { width: 30px; border: none; background: {accent};
    border-top-right-radius: 12px; border-bottom-right-radius: 12px; }
QComboBox::drop-down:hover { background: {accent_hover}; }
QComboBox::down-arrow { image: url(:/qv/menu-arrow.svg); width: 10px; height: 6px; }
QComboBox QAbstractItemView {
    background: {surface_2}; color: {text}; border: 1px solid {border};
    selection-background-color: {selection}; selection-color: {selection_text};
}
QScrollArea { background: transparent; border: none; }
QSplitter::handle { background: transparent; }

QTreeView {
    background: {surface}; alternate-background-color: {row_alt}; color: {text};
    border: none; outline: 0;
    selection-background-color: {selection}; selection-color: {selection_text};
}
QHeaderView { background: {surface}; border: none; }
QHeaderView::section {
    background: {surface}; color: {heading_text}; border: none; padding: 10px;
}
QHeaderView::section:hover { background: {surface_2}; color: {text}; }

QScrollBar:vertical { background: {surface}; border: 1px solid {surface}; width: 14px; margin: 14px 0; }
QScrollBar:horizontal { background: {surface}; border: 1px solid {surface}; height: 14px; margin: 0 14px; }
QScrollBar::handle { background: {surface_3}; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QScrollBar::add-line, QScrollBar::sub-line { background: {surface}; border: none; subcontrol-origin: margin; }
QScrollBar::add-line:vertical { height: 14px; subcontrol-position: bottom; }
QScrollBar::sub-line:vertical { height: 14px; subcontrol-position: top; }
QScrollBar::add-line:horizontal { width: 14px; subcontrol-position: right; }
QScrollBar::sub-line:horizontal { width: 14px; subcontrol-position: left; }
QScrollBar::up-arrow:vertical { image: url(:/qv/arrow-up.svg); width: 8px; height: 5px; }
QScrollBar::down-arrow:vertical { image: url(:/qv/arrow-down.svg); width: 8px; height: 5px; }
QScrollBar::left-arrow:horizontal { image: url(:/qv/arrow-left.svg); width: 5px; height: 8px; }
QScrollBar::right-arrow:horizontal { image: url(:/qv/arrow-right.svg); width: 5px; height: 8px; }

QProgressBar {
    background: {surface_2}; border: 1px solid {surface_2}; border-radius: 0; text-align: center;
}
QProgressBar::chunk { background: {accent}; }
)";

// Scans from brace to brace. Take "{ background: {bg}; }": the first brace's span runs to the
// first closing brace, giving the name " background: {bg", which is no token. Only that brace is
// copied, and scanning resumes just after it. The next brace then encloses "bg", which is replaced
// by its colour. The rule's own closing brace is copied later as plain text.
std::string expand(std::string_view pattern) {
    std::string out;
    // Only a capacity hint; expansion changes the length either way.
    out.reserve(pattern.size() + 256);
    std::size_t i = 0;
    while (i < pattern.size()) {
        const std::size_t open = pattern.find('{', i);
        // No brace left: the rest is copied unchanged.
        if (open == std::string_view::npos) {
            out.append(pattern.substr(i));
            break;
        }
        const std::size_t close = pattern.find('}', open);
        // A brace that never closes leaves the rest of the pattern copied as it stands.
        if (close == std::string_view::npos) {
            out.append(pattern.substr(i));
            break;
        }
        const std::string_view name = pattern.substr(open + 1, close - open - 1);
        // Rule bodies also use braces; only a token name inside is replaced.
        bool is_token = false;
        // Linear search of the token table for each brace; the sheet is built only when asked for.
        for (const ColorToken& t : COLOR_TOKENS) is_token = is_token || t.name == name;
        out.append(pattern.substr(i, open - i));
        if (is_token) {
            // color() returns the token's value text, which is inserted as it is.
            out.append(color(name));
            i = close + 1;
        } else {
            // Only the opening brace is emitted, so a token nested inside the skipped span is
            // still found on the next pass.
            out.push_back('{');
            i = open + 1;
        }
    }
    return out;
}

}  // namespace

// The resource macro must be expanded outside any namespace, hence the file-scope helper called
// here.
void load_style_images() { init_ui_images(); }

QString style_sheet() {
    std::string sheet = expand(SHEET);
    // The property names: theme tokens first, then literal colours. The fixed sheet expands only
    // theme tokens, so literal colours reach widgets only through these properties.
    std::vector<ColorToken> named(COLOR_TOKENS.begin(), COLOR_TOKENS.end());
    named.insert(named.end(), LITERAL_COLORS.begin(), LITERAL_COLORS.end());
    // "transparent" is no colour entry, so its fill rule is written apart, ahead of the others.
    sheet += "QWidget[fill=\"transparent\"] { background-color: transparent; }\n";
    for (const ColorToken& t : named) {
        const std::string name(t.name);
        const std::string value(t.value);
        // Every name gets three rules, for fill, tone and outline, all selecting on QWidget with
        // one property each.
        sheet += "QWidget[fill=\"" + name + "\"] { background-color: " + value + "; }\n";
        sheet += "QWidget[tone=\"" + name + "\"] { color: " + value + "; }\n";
        sheet += "QWidget[outline=\"" + name + "\"] { border: 1px solid " + value + "; }\n";
    }
    // After the plain colours, so that they win over them.
    for (const ColorToken& t : named) {
        const std::string name(t.name);
        const std::string value(t.value);
        // The hover colour also covers :pressed, so a pressed widget keeps its hover background
        // instead of reverting to its fill.
        sheet += "QWidget[hover=\"" + name + "\"]:hover, QWidget[hover=\"" + name +
                 "\"]:pressed { background-color: " + value + "; }\n";
        // A disabled widget's text takes muted whatever its tone, so a coloured label greys out
        // like the fixed sheet's disabled buttons.
        sheet += "QWidget[tone=\"" + name + "\"]:disabled { color: " + std::string(COLORS.muted) +
                 "; }\n";
        // A check box's colours are its box's, not its background's.
        sheet += "QCheckBox[box=\"" + name + "\"]::indicator { border-color: " + value +
                 "; }\nQCheckBox[box=\"" + name + "\"]::indicator:checked { background: " + value +
                 "; }\n";
        // The box_hover colour recolours the border under the mouse, and when the box is checked,
        // also its fill.
        sheet += "QCheckBox[box_hover=\"" + name + "\"]::indicator:hover { border-color: " + value +
                 "; }\nQCheckBox[box_hover=\"" + name +
                 "\"]::indicator:checked:hover { background: " + value +
                 "; border-color: " + value + "; }\n";
    }
    // Matching is by exact text: radius="12" is styled, while radius="13" matches no rule and
    // leaves the widget's radius as other rules set it.
    for (int r : STYLE_RADII) {
        sheet += "QWidget[radius=\"" + std::to_string(r) +
                 "\"] { border-radius: " + std::to_string(r) + "px; }\n";
    }
    // The explicit length means the conversion does not depend on a terminating zero.
    return QString::fromUtf8(sheet.data(), static_cast<qsizetype>(sheet.size()));
}

}  // namespace qv::ui
