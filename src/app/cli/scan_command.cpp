/*
 * Adds the scan subcommand, which runs the installed-tool detector over a catalog and prints each
 * detected tool's dictionary as one indented JSON array.
 */
#include <string>

#include "app/cli/command.h"
#include "core/json/write.h"
#include "discovery/catalog/catalog.h"
#include "discovery/detection/installed_tool_detector.h"

namespace qv::cli {

void add_scan_command(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "scan", "Find the catalog's tools on this machine and print them as JSON");
    // Static so the bound values outlive this function; the callback reads them after parse has
    // filled them.
    static std::string file;
    static bool installed_only = false;
    cmd->add_option("--catalog", file, "Catalog file to read instead of the shipped one");
    cmd->add_flag("--installed", installed_only, "Print only the tools found installed");
    cmd->callback([] {
        InstalledToolDetector detector(load_catalog(file));
        json::Array tools;
        for (const DetectedTool& tool : detector.scan()) {
            // --installed drops tools not found, and the array keeps the detector's order
            // otherwise.
            if (installed_only && !tool.installed) continue;
            tools.push_back(tool.to_dict());
        }
        print_line(json::write_indented(json::Value(std::move(tools)), 2));
    });
}

}  // namespace qv::cli
