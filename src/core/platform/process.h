#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Starting other programs and asking about processes, on every system. The
// functions that start something never wait for it and never throw for a
// program that cannot be started: they return the system's error text
// (empty on success), in the user's language where the system has one.
namespace qv::platform {

// Starts `program` with `arguments`, each passed as one argument exactly as
// given, with `working_dir` as its current folder. POSIX: an argument list
// (no shell), the program found along PATH when it names no folder, in a
// session of its own so that it outlives this process. Windows: an .exe gets
// a command line quoted for the C runtime's parser and a new console when it
// is a console program; a .bat or .cmd file runs through cmd.exe and refuses
// arguments that cmd.exe would read as commands (see
// windows_command_line.h).
[[nodiscard]] std::string start_program(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::filesystem::path& working_dir);

// Windows only: runs `command` (cmd.exe syntax, passed as written) through
// "cmd.exe /d /v:off /s /k" in a new visible console that stays open after
// the command ends. Elsewhere it returns an error text without running
// anything: there is no cmd.exe.
[[nodiscard]] std::string start_console_command(std::string_view command,
                                                const std::filesystem::path& working_dir);

// Shows `folder` in the system's file manager (Explorer, Finder, or
// whatever xdg-open picks).
[[nodiscard]] std::string open_folder(const std::filesystem::path& folder);

// This process's id.
std::int64_t current_process_id();

// Whether a process with this id runs on this machine (one that exists but
// belongs to someone else counts).
bool process_is_running(std::int64_t pid);

}  // namespace qv::platform
