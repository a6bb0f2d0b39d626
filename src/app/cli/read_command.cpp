#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/cli/conversation_input.h"
#include "core/json/write.h"

namespace qv::cli {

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
        const std::vector<Conversation> conversations =
            read_conversations(files, tool_id, catalog_file);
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
