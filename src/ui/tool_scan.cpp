/*
 * Wraps the installed-tool detector in the scan function the window's job calls, and builds the
 * status line shown per examined tool and the closing summary.
 */
#include "ui/tool_scan.h"

#include <memory>
#include <utility>

namespace qv::ui {

ToolScan make_detector_scan(std::vector<ToolDefinition> catalog) {
    auto detector = std::make_shared<InstalledToolDetector>(std::move(catalog));
    // The lambda copies the shared pointer, so each copy of the returned function points at the
    // same detector.
    return [detector](const ScanProgress& progress) { return detector->scan(progress); };
}

std::string scan_status_text(std::size_t number, std::size_t total, const std::string& name) {
    return "Araç taranıyor " + std::to_string(number) + "/" + std::to_string(total) + ": " + name;
}

std::string scan_summary_text(std::size_t installed, std::size_t total) {
    return "Tarama tamamlandı: " + std::to_string(installed) + " yerel araç/veri izi bulundu, " +
           std::to_string(total) + " profil kontrol edildi.";
}

}  // namespace qv::ui
