#pragma once

#include <CLI/CLI.hpp>
#include <iosfwd>

// Each subcommand of the `quenvarro` command line registers itself on the
// application. A command's callback writes its result to standard output and
// throws on failure; main turns any exception into a one-line message on
// standard error and exit code 2.
namespace qv::cli {

void add_version_command(CLI::App& app);
void add_catalog_command(CLI::App& app);
void add_scan_command(CLI::App& app);
void add_read_command(CLI::App& app);
void add_discover_command(CLI::App& app);
void add_mask_command(CLI::App& app);
void add_export_command(CLI::App& app);
void add_handoff_command(CLI::App& app);
void add_roundtrip_command(CLI::App& app);
void add_search_command(CLI::App& app);

// Thrown by a command that has said on standard error why it failed: the
// program ends with `code` and prints nothing more.
struct ExitCode {
    int code = 2;
};

// Writes text followed by a line feed to standard output, in binary mode so
// that line ends are the same on every system.
void print_line(std::string_view text);

}  // namespace qv::cli
