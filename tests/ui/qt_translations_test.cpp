/*
 * Installs Qt's Turkish translations on the running application. It reads standard button texts
 * and two file-dialog strings while the translator is active, then removes and deletes the
 * translator before checking them. The test is skipped when install_qt_translations returns null.
 */
#include "ui/qt_translations.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>

namespace qv::test {
namespace {

TEST(QtTranslations, StandardButtonsAndFileDialogsSpeakTurkish) {
    QTranslator* translator = ui::install_qt_translations(*QCoreApplication::instance());
    if (translator == nullptr)
        GTEST_SKIP() << "Qt's Turkish catalog is missing (qt6-translations-l10n; run "
                        "scripts/install-deps.sh)";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    const QString ok = box.button(QDialogButtonBox::Ok)->text();
    const QString cancel = box.button(QDialogButtonBox::Cancel)->text();
    const QString open = box.button(QDialogButtonBox::Open)->text();
    // The file dialog's own labels.
    const QString look_in = QCoreApplication::translate("QFileDialog", "Look in:");
    const QString file_name = QCoreApplication::translate("QFileDialog", "File &name:");
    // Removed before any expectation can fail, so the rest of the binary never sees Turkish texts.
    QCoreApplication::removeTranslator(translator);
    delete translator;

    EXPECT_EQ(ok, QStringLiteral("Tamam"));
    EXPECT_EQ(cancel, QStringLiteral("İptal"));
    EXPECT_EQ(open, QStringLiteral("Aç"));
    // The file-dialog labels are only required to differ from the English source.
    EXPECT_NE(look_in, QStringLiteral("Look in:"));
    EXPECT_NE(file_name, QStringLiteral("File &name:"));
    // Gone again: the other tests see Qt's own texts.
    QDialogButtonBox after(QDialogButtonBox::Cancel);
    EXPECT_NE(after.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("İptal"));
}

}  // namespace
}  // namespace qv::test
