#pragma once

#include <QString>
#include <string>

#include "ui/widget_kit.h"

// Which widget kit the window runs on, decided once at start: the rich kit
// whenever everything it needs loads, else the plain one.
namespace qv::ui {

// Set to "1" to ask for the plain kit.
inline constexpr const char* PLAIN_WIDGETS_ENV = "QUENVARRO_PLAIN_WIDGETS";

// What the choice rests on; read_kit_facts() gives the real ones, tests
// give their own.
struct KitFacts {
    bool plain_requested = false;
    // The SVG image format loads the sheet's marks (Qt's svg plugin).
    bool svg_available = true;
    // The sheet the rich kit would apply.
    QString style_sheet;
};

// Needs the QApplication (for the image formats).
KitFacts read_kit_facts();

struct KitChoice {
    KitKind kind = KitKind::rich;
    // Why, for the log line: empty for the rich kit.
    std::string reason;
};

// The plain kit when asked for, when the SVG format is missing, or when
// the sheet does not parse; else the rich one.
KitChoice choose_widget_kit(const KitFacts& facts);

// Whether Qt parses the sheet. Qt drops a sheet it cannot parse whole, with
// one warning; the warning is caught here by a message handler installed for
// the duration of a trial on a scratch widget. Needs the QApplication.
bool style_sheet_parses(const QString& sheet);

// The one line the start-up logs, e.g. "widgets: plain (the SVG image
// format is missing)".
std::string kit_choice_line(const KitChoice& choice);

}  // namespace qv::ui
