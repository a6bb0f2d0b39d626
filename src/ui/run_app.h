#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace qv::ui {

struct StudioOptions {
    // The page shown first.
    std::string page = "dashboard";
    // When set: once the window is shown and idle, save a picture of it
    // there (PNG) and quit without touching the settings.
    std::string screenshot;
    // For a screenshot only: chat files imported through the chats page once
    // the start-up scan is over, and how many of the table's first rows are
    // then selected (which shows the preview).
    std::vector<std::string> import_files;
    int select_rows = 0;
    // The window's size at start, when set (never below its minimum).
    int width = 0;
    int height = 0;
    // Print how long the window took to appear, then quit likewise.
    bool exit_when_shown = false;
    // When the program started, for the timing above.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Makes the one window and runs the event loop until it closes; returns the
// exit code. Without a display it says so in one line on stderr and returns
// 1 instead of starting the toolkit. A job still running at the end is
// abandoned: the process exits without waiting for its thread.
int run_app(int& argc, char** argv, const StudioOptions& options = {});

}  // namespace qv::ui
