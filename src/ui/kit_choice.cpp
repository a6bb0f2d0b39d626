#include "ui/kit_choice.h"

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QWidget>
#include <QtGlobal>

#include "ui/style_sheet.h"

namespace qv::ui {

namespace {

QtMessageHandler g_previous = nullptr;
bool g_parse_failed = false;

// Qt says "Could not parse stylesheet of object ..." (or "... application
// stylesheet"); everything else goes on to the handler before.
void parse_watch(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Could not parse"))) {
        g_parse_failed = true;
        return;
    }
    if (g_previous != nullptr) g_previous(type, context, message);
}

bool svg_loads() {
    if (!QImageReader::supportedImageFormats().contains(QByteArrayLiteral("svg"))) return false;
    // The format may be listed while its plugin cannot render: ask for a mark.
    load_style_images();
    return !QImage(QStringLiteral(":/qv/check.svg")).isNull();
}

}  // namespace

KitFacts read_kit_facts() {
    KitFacts facts;
    facts.plain_requested = qgetenv(PLAIN_WIDGETS_ENV) == QByteArrayLiteral("1");
    // Nothing else needs probing when the plain kit is asked for.
    if (!facts.plain_requested) {
        facts.svg_available = svg_loads();
        facts.style_sheet = style_sheet();
    }
    return facts;
}

bool style_sheet_parses(const QString& sheet) {
    g_parse_failed = false;
    g_previous = qInstallMessageHandler(parse_watch);
    {
        QWidget trial;
        trial.setStyleSheet(sheet);
        // Polishing is when Qt parses a widget's sheet.
        trial.ensurePolished();
    }
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    return !g_parse_failed;
}

KitChoice choose_widget_kit(const KitFacts& facts) {
    if (facts.plain_requested) return {KitKind::plain, std::string(PLAIN_WIDGETS_ENV) + "=1"};
    if (!facts.svg_available) return {KitKind::plain, "the SVG image format is missing"};
    if (!style_sheet_parses(facts.style_sheet))
        return {KitKind::plain, "the style sheet does not parse"};
    return {KitKind::rich, {}};
}

std::string kit_choice_line(const KitChoice& choice) {
    if (choice.kind == KitKind::rich) return "widgets: rich (Fusion, style sheet, SVG marks)";
    return "widgets: plain (" + choice.reason + ")";
}

}  // namespace qv::ui
