/*
 * Creates the process's single QApplication on the first call only, after setting QT_QPA_PLATFORM
 * to offscreen when it is unset and pointing QUENVARRO_HOME at a new temporary folder; later calls
 * do nothing.
 */
#include "ui_bench_support.h"

#include <QApplication>
#include <QByteArray>
#include <QtGlobal>
#include <filesystem>
#include <random>
#include <string>

namespace qv::bench {

void ensure_application() {
    static const bool ready = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        std::random_device rd;
        static const std::filesystem::path home =
            std::filesystem::temp_directory_path() / ("quenvarro-ui-bench-" + std::to_string(rd()));
        std::filesystem::create_directories(home);
        qputenv("QUENVARRO_HOME", QByteArray::fromStdString(home.string()));
        // Static, because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "quenvarro_ui_bench";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);  // lives until the process ends
        return true;
    }();
    (void)ready;
}

}  // namespace qv::bench
