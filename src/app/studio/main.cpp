#include <CLI/CLI.hpp>
#include <chrono>

#include "ui/run_app.h"

int main(int argc, char** argv) {
    qv::ui::StudioOptions options;
    options.started = std::chrono::steady_clock::now();
    CLI::App cli{"Quenvarro Studio: the desktop window.", "quenvarro-studio"};
    cli.add_option("--page", options.page,
                   "The page shown first (dashboard, tools, chats, transfer, export)");
    cli.add_option("--screenshot", options.screenshot,
                   "Save a PNG of the window once it is idle, then quit");
    cli.add_option("--import", options.import_files,
                   "With --screenshot: chat files imported on the chats page first");
    cli.add_option("--select", options.select_rows,
                   "With --screenshot: how many of the chats table's first rows to select");
    cli.add_flag("--exit-when-shown", options.exit_when_shown,
                 "Print the time the window took to appear, then quit");
    // Qt's own options (-platform, -style, ...) pass through to the toolkit.
    cli.allow_extras();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    return qv::ui::run_app(argc, argv, options);
}
