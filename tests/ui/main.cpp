#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

// One QApplication for the whole binary, on the offscreen platform unless
// the caller chose another.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QUENVARRO_DATA_DIR"))
        qputenv("QUENVARRO_DATA_DIR", QUENVARRO_TEST_DATA_DIR);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // Tests close windows while no event loop runs; nothing should quit.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
