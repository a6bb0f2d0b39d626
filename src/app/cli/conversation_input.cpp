/*
 * Turns the command line's file arguments into conversations. It picks the owning tool (a named
 * catalog entry, or the fixed manual source when no id is given), converts each argument to a
 * path, and hands them all to the discovery service's import. Files that yield nothing are
 * reported through a callback.
 */
#include "app/cli/conversation_input.h"

#include <cstdio>
#include <filesystem>

#include "app/cli/catalog_tool.h"
#include "core/fs/files.h"
#include "discovery/service/conversation_discovery_service.h"

namespace qv::cli {

namespace {

// Files read by hand belong to this source unless a catalog tool is named.
DetectedTool manual_source() {
    DetectedTool tool;
    tool.definition.id = "manual";
    tool.definition.name = "Manuel";
    return tool;
}

}  // namespace

std::vector<Conversation> read_conversations(const std::vector<std::string>& files,
                                             const std::string& tool_id,
                                             const std::string& catalog_file) {
    // A non-empty but unknown id throws from catalog_tool before any file is read.
    const DetectedTool tool =
        tool_id.empty() ? manual_source() : catalog_tool(tool_id, catalog_file);
    std::vector<std::filesystem::path> paths;
    paths.reserve(files.size());
    for (const std::string& file : files) paths.push_back(fs::path_from_text(file));
    const discovery::ConversationDiscoveryService service;
    // The callback runs once per file that gave no conversation; reading goes on with the rest.
    return service.import_files(paths, tool, [](const std::filesystem::path& path) {
        std::fprintf(stderr, "quenvarro: %s: no conversation in this file\n",
                     fs::path_text(path).c_str());
    });
}

}  // namespace qv::cli
