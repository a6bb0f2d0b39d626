/*
 * Loads Qt's own Turkish "qtbase" translation from Qt's translation directory and installs it on
 * the application.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace qv::ui {

QTranslator* install_qt_translations(QCoreApplication& app) {
    // The translator is a child of the app, so it lives as long as the app does; if loading fails,
    // it is deleted at once and null is returned.
    auto* translator = new QTranslator(&app);
    // Turkish whatever the system's language: the program speaks Turkish.
    if (!translator->load(QLocale(QLocale::Turkish, QLocale::Turkey), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace qv::ui
