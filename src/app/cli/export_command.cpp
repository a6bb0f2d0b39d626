/*
 * Implements the export subcommand. It reads the given files as `read` does, writes one of five
 * report forms to the output path, then prints that path. Markdown needs only the conversations.
 * The other four forms also take the tools found by a fresh scan with the chosen catalog, and all
 * but the transfer form also take the saved transfer log. Every writer gets !no_mask, so masking
 * is on unless --no-mask is given.
 */
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/cli/conversation_input.h"
#include "core/fs/files.h"
#include "discovery/catalog/catalog.h"
#include "discovery/detection/installed_tool_detector.h"
#include "export/export_service.h"
#include "transfer/transfer_log.h"

namespace qv::cli {

void add_export_command(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "export",
        "Write conversations from history files as a report: json (the older export "
        "form), md (one Markdown file), csv (a ZIP of four CSV files), report (the Excel "
        "report) or form (the Excel transfer form)");
    static std::string format;
    static std::string out;
    static std::vector<std::string> files;
    static std::string tool_id;
    static std::string catalog_file;
    static bool no_mask = false;
    // IsMember refuses any other value at parse time, which is why the last else below can only
    // mean csv.
    cmd->add_option("format", format, "Report form")
        ->required()
        ->check(CLI::IsMember({"json", "md", "csv", "report", "form"}));
    cmd->add_option("out", out, "File to write (replaced when it exists)")->required();
    cmd->add_option("files", files,
                    "History files, SQLite stores or the program's older JSON export, as "
                    "`quenvarro read` takes them")
        ->required()
        ->check(CLI::ExistingFile);
    cmd->add_option("--tool", tool_id,
                    "Catalog id of the tool the files belong to (default: a manual source)");
    cmd->add_option("--catalog", catalog_file, "Catalog file to read instead of the shipped one");
    cmd->add_flag("--no-mask", no_mask, "Write secrets as they are instead of masking them");
    cmd->callback([] {
        const std::vector<Conversation> conversations =
            read_conversations(files, tool_id, catalog_file);
        const std::filesystem::path path = fs::path_from_text(out);
        const ExportService service;
        // The Markdown branch skips the scan and the transfer log entirely.
        if (format == "md") {
            service.export_markdown(path, conversations, !no_mask);
        } else {
            // The tools of a fresh scan and the transfer history, as the
            // window would export them.
            InstalledToolDetector detector(load_catalog(catalog_file));
            // The scan runs only after the files were read, so an unreadable file fails the
            // command before any tool is probed.
            const std::vector<DetectedTool> tools = detector.scan();
            const std::vector<TransferRecord> transfers = load_transfer_log();
            if (format == "json") {
                service.export_json(path, conversations, tools, transfers, !no_mask);
            } else if (format == "report") {
                service.export_excel_report(path, conversations, tools, transfers, !no_mask);
            } else if (format == "form") {
                service.export_excel_transfer_form(path, conversations, tools, !no_mask);
            } else {
                service.export_csv_bundle(path, conversations, tools, transfers, !no_mask);
            }
        }
        // The written file's path, in the program's text form, is the command's only output.
        print_line(fs::path_text(path));
    });
}

}  // namespace qv::cli
