#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli/catalog_tool.h"
#include "app/cli/command.h"
#include "core/fs/files.h"
#include "core/json/write.h"
#include "core/models/detected_tool.h"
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

DetectedTool source_tool(const std::string& id, const std::string& catalog_file) {
    return id.empty() ? manual_source() : catalog_tool(id, catalog_file);
}

}  // namespace

void add_read_command(CLI::App& app) {
    auto* cmd = app.add_subcommand("read", "Read history files as conversations and print them");
    static std::vector<std::string> files;
    static std::string tool_id;
    static std::string format = "json";
    static std::string catalog_file;
    cmd->add_option("files", files,
                    "History files (.jsonl, .ndjson, .json, .md, .txt), SQLite stores (.db, "
                    ".vscdb, .sqlite, .sqlite3) or the program's older JSON export. A chat read "
                    "twice is printed once; an export's conversations are printed as stored")
        ->required()
        ->check(CLI::ExistingFile);
    cmd->add_option("--tool", tool_id,
                    "Catalog id of the tool the files belong to when their format is not one "
                    "of a known tool's (default: a manual source)");
    cmd->add_option("--format", format, "Output form")->check(CLI::IsMember({"json", "md"}));
    cmd->add_option("--catalog", catalog_file, "Catalog file to read instead of the shipped one");
    cmd->callback([] {
        const DetectedTool tool = source_tool(tool_id, catalog_file);
        std::vector<std::filesystem::path> paths;
        paths.reserve(files.size());
        for (const std::string& file : files) paths.push_back(fs::path_from_text(file));
        const discovery::ConversationDiscoveryService service;
        const std::vector<Conversation> conversations =
            service.import_files(paths, tool, [](const std::filesystem::path& path) {
                std::fprintf(stderr, "quenvarro: %s: no conversation in this file\n",
                             fs::path_text(path).c_str());
            });
        if (format == "md") {
            std::string out;
            for (const Conversation& c : conversations) {
                if (!out.empty()) out += '\n';
                out += c.to_markdown();
            }
            if (!out.empty()) out.pop_back();  // print_line adds the last line end
            if (!out.empty() || !conversations.empty()) print_line(out);
            return;
        }
        json::Array items;
        items.reserve(conversations.size());
        for (const Conversation& c : conversations) items.push_back(c.to_dict());
        print_line(json::write_indented(json::Value(std::move(items)), 2));
    });
}

}  // namespace qv::cli
