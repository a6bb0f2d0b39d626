#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own texts (standard dialog buttons, file dialogs, context menus of
// fields) in Turkish, like the program's own. They come from Qt's
// translation catalog ("qtbase_tr.qm", Debian's qt6-translations-l10n).
namespace qv::ui {

// Loads the Turkish catalog of Qt from Qt's translations folder and installs
// it into `app`, which owns it afterwards. Null when the catalog is not
// there: Qt's texts then stay English, nothing else changes.
QTranslator* install_qt_translations(QCoreApplication& app);

}  // namespace qv::ui
