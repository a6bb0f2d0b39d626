/*
 * Implements the handoff subcommand. It reads the given files, resolves every --to id against the
 * catalog, and scans only those tools to learn which are installed. The transfer service then
 * writes the packages, plus optional ZIPs and launches. Each launch error goes to standard error
 * on its own line and is also kept in the printed JSON object. An unknown id throws before any
 * package is written, while a known but uninstalled tool is left out of the targets without a
 * message.
 */
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/cli/conversation_input.h"
#include "core/json/write.h"
#include "discovery/catalog/catalog.h"
#include "discovery/detection/installed_tool_detector.h"
#include "transfer/transfer_service.h"

namespace qv::cli {

namespace {

// The named catalog tools, in the order named, as a scan finds them on this
// machine (a tool that is not installed has no program to start).
std::vector<DetectedTool> detect_targets(const std::vector<std::string>& ids,
                                         const std::string& catalog_file) {
    // Maps id to definition, so each --to id is a single lookup.
    const auto catalog = catalog_by_id(load_catalog(catalog_file));
    std::vector<ToolDefinition> chosen;
    // An id given twice is added twice, and if installed it appears twice among the targets.
    for (const std::string& id : ids) {
        const auto it = catalog.find(id);
        if (it == catalog.end())
            throw std::runtime_error("unknown tool id \"" + id + "\" (see `quenvarro catalog`)");
        chosen.push_back(it->second);
    }
    // The detector is given only the chosen definitions, so nothing else in the catalog is probed.
    InstalledToolDetector detector(chosen);
    const std::vector<DetectedTool> found = detector.scan();
    std::vector<DetectedTool> targets;
    targets.reserve(ids.size());
    // Walks the ids rather than the scan's results so the targets keep the command line's order.
    // For example, with --to a b where only b is installed, the result is [b].
    for (const std::string& id : ids) {
        for (const DetectedTool& tool : found) {
            if (tool.id() == id) {
                targets.push_back(tool);
                // The first matching scanned tool is taken for each id.
                break;
            }
        }
    }
    return targets;
}

// Builds a JSON array of strings, keeping the input's order.
json::Value texts(const std::vector<std::string>& items) {
    json::Array out;
    for (const std::string& item : items) out.emplace_back(item);
    return out;
}

}  // namespace

void add_handoff_command(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "handoff",
        "Write handoff packages of the conversations in history files for target tools, as the "
        "transfer page does, and print what was made as JSON");
    static std::vector<std::string> targets;
    static std::vector<std::string> files;
    static std::string workspace;
    static std::string output_root;
    static std::string tool_id;
    static std::string catalog_file;
    static bool no_zip = false;
    static bool no_launch = false;
    static bool no_mask = false;
    cmd->add_option("--to", targets, "Catalog id of a target tool (one or more)")
        ->required()
        ->expected(1, -1);
    cmd->add_option("files", files,
                    "History files, SQLite stores or the program's older JSON export, as "
                    "`quenvarro read` takes them")
        ->required()
        ->check(CLI::ExistingFile);
    cmd->add_option("--workspace", workspace,
                    "The project folder the conversations belong to (default: the current one)");
    cmd->add_option("--out", output_root,
                    "Where the batch folder is made (default: Documents/Quenvarro "
                    "Studio/Transfers)");
    cmd->add_option("--tool", tool_id,
                    "Catalog id of the tool the files belong to (default: a manual source)");
    cmd->add_option("--catalog", catalog_file, "Catalog file to read instead of the shipped one");
    cmd->add_flag("--no-zip", no_zip, "Make no ZIP archive of the packages");
    cmd->add_flag("--no-launch", no_launch, "Start no target tool");
    cmd->add_flag("--no-mask", no_mask, "Write secrets as they are instead of masking them");
    cmd->callback([] {
        const std::vector<Conversation> conversations =
            read_conversations(files, tool_id, catalog_file);
        TransferOptions options;
        // Options left out on the command line are passed on as empty strings.
        options.workspace_path = workspace;
        options.output_root = output_root;
        options.redact_sensitive_data = !no_mask;
        options.create_zip = !no_zip;
        options.launch_targets = !no_launch;
        const TransferService service;
        // detect_targets runs here, after the files have been read but before transfer starts, so
        // an unknown --to id stops the command with nothing written.
        const TransferResult result =
            service.transfer(conversations, detect_targets(targets, catalog_file), options);
        for (const std::string& error : result.launch_errors)
            std::fprintf(stderr, "quenvarro: %s\n", error.c_str());
        json::Array records;
        for (const TransferRecord& record : result.records) records.push_back(record.to_dict());
        json::Object out;
        // Keys are written in this order, and the lists keep the order the transfer result gives
        // them.
        out.append_unchecked("root_path", result.root_path);
        out.append_unchecked("package_paths", texts(result.package_paths));
        out.append_unchecked("zip_paths", texts(result.zip_paths));
        out.append_unchecked("records", std::move(records));
        out.append_unchecked("launch_errors", texts(result.launch_errors));
        print_line(json::write_indented(json::Value(std::move(out)), 2));
    });
}

}  // namespace qv::cli
