#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Windows passes a program one command line, not an argument list. These
// build command lines that arrive as the arguments meant; they are plain text
// functions, compiled and tested on every system.
namespace qv::platform {

// Characters that a batch file may act on when it uses an argument: "%" and
// "!" expand variables, "^ & | < > ( )" escape, chain, redirect or group
// commands, a quote ends the quoting and a line break ends the command.
inline constexpr std::string_view BATCH_UNSAFE_CHARACTERS = "%!^&|<>()\"\r\n";

// What cmd.exe (run with delayed expansion off) still acts on between
// double quotes on its own command line: "%" expands, a quote ends the
// quoting, a line break ends the command.
inline constexpr std::string_view QUOTED_CMD_UNSAFE_CHARACTERS = "%\"\r\n";

// One argument quoted for the C runtime's parser (CommandLineToArgvW and
// every program built with Microsoft's or MinGW's runtime): left as it is
// when it holds no blank, tab, line break or quote; otherwise between
// quotes, with the backslashes before a quote doubled and the quote escaped.
std::string quote_windows_argument(std::string_view argument);

// The program (always quoted) and the arguments, for CreateProcess.
std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments);

// Whether Windows runs this file through cmd.exe (".bat" or ".cmd", in any
// letter case).
bool is_batch_file(const std::filesystem::path& program);

// Whether a text holds none of `unsafe`.
bool has_none_of(std::string_view text, std::string_view unsafe);

// The command a batch file is run with: cmd.exe's "/c" argument, the
// program and each argument between quotes. Only for a program without
// QUOTED_CMD_UNSAFE_CHARACTERS and arguments without
// BATCH_UNSAFE_CHARACTERS.
std::string batch_file_command(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace qv::platform
