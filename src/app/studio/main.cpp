/*
 * Parses the desktop window's start options into StudioOptions and hands them to run_app together
 * with the unchanged argc and argv. The start time is taken before anything else, so a time
 * measured from it covers parsing as well. --size is checked by a validator during parse and read
 * a second time into width and height only after parse succeeds.
 */
#include <CLI/CLI.hpp>
#include <chrono>
#include <sstream>
#include <string>

#include "ui/run_app.h"

int main(int argc, char** argv) {
    qv::ui::StudioOptions options;
    // Taken first so the time reported by --exit-when-shown includes option parsing.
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
    std::string size;
    cli.add_option("--size", size, "The window's size at start, WIDTHxHEIGHT (e.g. 1120x720)")
        ->check(CLI::Validator(
            [](std::string& text) {
                int w = 0;
                int h = 0;
                char x = 0;
                std::istringstream in(text);
                // An empty string accepts the value and any other string is the error shown.
                // "1120x720" passes, while "1120x720px" fails the EOF check and "0x720" fails w >
                // 0.
                return in >> w >> x >> h && x == 'x' && w > 0 && h > 0 && in.peek() == EOF
                           ? std::string()
                           : std::string("expected WIDTHxHEIGHT, e.g. 1120x720");
            },
            "WIDTHxHEIGHT"));
    cli.add_flag("--exit-when-shown", options.exit_when_shown,
                 "Print the time the window took to appear, then quit");
    // Qt's own options (-platform, -style, ...) pass through to the toolkit.
    cli.allow_extras();
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    if (!size.empty()) {
        char x = 0;
        // The validator has already accepted this text, so the width and height read here are
        // positive; without --size, options keeps its own defaults.
        std::istringstream(size) >> options.width >> x >> options.height;
    }
    return qv::ui::run_app(argc, argv, options);
}
