/*
 * Registers the two simplest subcommands, version and catalog, and defines print_line, the one way
 * every command writes its result: the text, a line feed, then a flush.
 */
#include <cstdio>
#include <string>

#include "app/cli/command.h"
#include "core/json/write.h"
#include "core/version.h"
#include "discovery/catalog/catalog.h"

namespace qv::cli {

void print_line(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void add_version_command(CLI::App& app) {
    app.add_subcommand("version", "Print the program version")->callback([] {
        print_line(VERSION);
    });
}

void add_catalog_command(CLI::App& app) {
    auto* cmd = app.add_subcommand("catalog", "Print the tool catalog as JSON");
    // Static because the capture-less callback cannot hold it: CLI11 stores the option here while
    // parsing, before the callback reads it.
    static std::string file;
    cmd->add_option("--catalog", file, "Catalog file to read instead of the shipped one");
    cmd->callback([] {
        json::Array tools;
        // Tools are printed in the order load_catalog returns them.
        for (const ToolDefinition& tool : load_catalog(file)) tools.push_back(tool.to_dict());
        print_line(json::write_indented(json::Value(std::move(tools)), 2));
    });
}

}  // namespace qv::cli
