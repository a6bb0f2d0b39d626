/*
 * Builds the program's dark palette from the theme colours and installs it for the whole
 * application, together with font substitutes and the Fusion style. apply_base_style does these
 * three in that order and skips the style switch when Fusion is already active.
 */
#include "ui/base_style.h"

#include <QApplication>
#include <QColor>
#include <QString>
#include <QStyle>
#include <QStyleFactory>

#include "ui/theme.h"

namespace qv::ui {

namespace {

// The theme text is handed to QColor as Latin-1 and parsed there as a colour name.
QColor qcolor(std::string_view hex) {
    return QColor(QString::fromLatin1(hex.data(), static_cast<qsizetype>(hex.size())));
}

}  // namespace

QPalette dark_palette() {
    QPalette p;
    p.setColor(QPalette::Window, qcolor(COLORS.bg));
    p.setColor(QPalette::WindowText, qcolor(COLORS.text));
    p.setColor(QPalette::Base, qcolor(COLORS.surface));
    p.setColor(QPalette::AlternateBase, qcolor(COLORS.row_alt));
    p.setColor(QPalette::Text, qcolor(COLORS.text));
    p.setColor(QPalette::PlaceholderText, qcolor(COLORS.muted));
    p.setColor(QPalette::Button, qcolor(COLORS.surface_2));
    p.setColor(QPalette::ButtonText, qcolor(COLORS.text));
    p.setColor(QPalette::Highlight, qcolor(COLORS.selection));
    p.setColor(QPalette::HighlightedText, qcolor(COLORS.selection_text));
    p.setColor(QPalette::ToolTipBase, qcolor(COLORS.surface_2));
    p.setColor(QPalette::ToolTipText, qcolor(COLORS.text));
    p.setColor(QPalette::Link, qcolor(COLORS.accent));
    // Roles set without a group apply to every group. These three are then overridden for the
    // disabled group only, so disabled text shows in the muted colour.
    p.setColor(QPalette::Disabled, QPalette::Text, qcolor(COLORS.muted));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, qcolor(COLORS.muted));
    p.setColor(QPalette::Disabled, QPalette::WindowText, qcolor(COLORS.muted));
    return p;
}

void apply_base_style() {
    install_font_substitutes();
    // Setting a style re-polishes every widget of the application; a second
    // window must not pay for it again.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) {
        // The case-insensitive compare treats any casing of the style's name as Fusion. When the
        // factory returns null, the current style stays.
        if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    }
    // The palette is set on every call, even when the style was already Fusion.
    QApplication::setPalette(dark_palette());
}

}  // namespace qv::ui
