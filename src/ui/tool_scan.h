#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/models/detected_tool.h"
#include "core/models/tool_definition.h"
#include "discovery/detection/installed_tool_detector.h"

// The installed-tool scan as the window runs it: a function the scan job
// calls on its worker thread, one call at a time. The window makes one over
// InstalledToolDetector; tests hand it a fixed result instead.
namespace qv::ui {

using ToolScan = std::function<std::vector<DetectedTool>(const ScanProgress& progress)>;

// A scan by a detector of its own over the catalog. The detector is shared
// by the copies of the function, so a worker keeps it alive on its own.
ToolScan make_detector_scan(std::vector<ToolDefinition> catalog);

// "Araç taranıyor {number}/{total}: {name}", the status while a tool is
// examined.
std::string scan_status_text(std::size_t number, std::size_t total, const std::string& name);

// "Tarama tamamlandı: {installed} yerel araç/veri izi bulundu, {total}
// profil kontrol edildi."
std::string scan_summary_text(std::size_t installed, std::size_t total);

}  // namespace qv::ui
