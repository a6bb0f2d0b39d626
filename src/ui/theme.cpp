#include "ui/theme.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace qv::ui {

namespace {

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

constexpr std::string_view SEMIBOLD_SUFFIX = " Semibold";

}  // namespace

std::string_view color(std::string_view token) {
    for (const ColorToken& t : COLOR_TOKENS) {
        if (t.name == token) return t.value;
    }
    for (const ColorToken& t : LITERAL_COLORS) {
        if (t.name == token) return t.value;
    }
    throw std::out_of_range("unknown colour token: '" + std::string(token) + "'");
}

const FontStep& font_step(std::string_view name) {
    for (const FontStep& step : FONTS) {
        if (step.name == name) return step;
    }
    throw std::out_of_range("unknown type step: '" + std::string(name) + "'");
}

QFont font(std::string_view name) { return font(font_step(name)); }

QFont font(const FontStep& step) {
    QFont f(qstr(step.family));
    f.setPointSize(step.size);
    // "Segoe UI Semibold" is a family of its own on Windows; where a
    // substitute stands in, the weight keeps the step semibold.
    if (step.family.ends_with(SEMIBOLD_SUFFIX)) f.setWeight(QFont::DemiBold);
    return f;
}

void install_font_substitutes() {
    // Open Sans (fonts-open-sans) is the closest free humanist family and
    // has a real semibold; DejaVu Sans covers the symbols of the navigation.
    const QStringList sans = {QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Open Sans"),
                              QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"), sans);
    QFont::insertSubstitutions(QStringLiteral("Segoe UI Semibold"), sans);
    QFont::insertSubstitutions(
        QStringLiteral("Consolas"),
        {QStringLiteral("Cascadia Mono"), QStringLiteral("Noto Sans Mono"),
         QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")});
}

}  // namespace qv::ui
