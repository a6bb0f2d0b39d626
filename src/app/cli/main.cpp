/*
 * Builds the command-line program by registering every subcommand on one CLI::App, requiring
 * exactly one of them and running the chosen one's callback during parse. Each failure becomes an
 * exit code here. A subcommand's ExitCode is returned as is, help requests print through app.exit,
 * and any other error prints one "quenvarro: ..." line and returns 2.
 */
#include <cstdio>
#include <exception>
#include <filesystem>

#include "app/cli/command.h"

int main(int argc, char** argv) {
    CLI::App app{"Quenvarro Studio command line: the program's services without the window.",
                 "quenvarro"};
    app.require_subcommand(1);
    qv::cli::add_version_command(app);
    qv::cli::add_catalog_command(app);
    qv::cli::add_scan_command(app);
    qv::cli::add_read_command(app);
    qv::cli::add_discover_command(app);
    qv::cli::add_mask_command(app);
    qv::cli::add_export_command(app);
    qv::cli::add_handoff_command(app);
    qv::cli::add_roundtrip_command(app);
    qv::cli::add_search_command(app);
    try {
        app.parse(argc, argv);
    } catch (const qv::cli::ExitCode& e) {
        return e.code;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "quenvarro: %s\n", e.what());
        return 2;
    } catch (const std::filesystem::filesystem_error& e) {
        std::fprintf(stderr, "quenvarro: %s: %s\n", e.path1().string().c_str(),
                     e.code().message().c_str());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quenvarro: %s\n", e.what());
        return 2;
    }
    return 0;
}
