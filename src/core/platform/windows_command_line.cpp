#include "core/platform/windows_command_line.h"

#include "core/fs/files.h"
#include "core/text/unicode.h"

namespace qv::platform {

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Each backslash before a quote is doubled, and one more escapes
            // the quote itself.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote would escape it.
    out.append(backslashes * 2, '\\');
    out += '"';
    return out;
}

std::string windows_command_line(std::string_view program,
                                 const std::vector<std::string>& arguments) {
    // The program name is read up to the next quote, without escapes; a path
    // cannot hold a quote.
    std::string line = "\"";
    line += program;
    line += '"';
    for (const std::string& argument : arguments) {
        line += ' ';
        line += quote_windows_argument(argument);
    }
    return line;
}

bool is_batch_file(const std::filesystem::path& program) {
    const std::string extension = text::casefold(fs::path_text(program.extension()));
    return extension == ".bat" || extension == ".cmd";
}

bool has_none_of(std::string_view text, std::string_view unsafe) {
    return text.find_first_of(unsafe) == std::string_view::npos;
}

std::string batch_file_command(std::string_view program,
                               const std::vector<std::string>& arguments) {
    // With /s cmd.exe drops the first and the last quote of the command and
    // keeps everything between as written.
    std::string command = "\"\"";
    command += program;
    command += '"';
    for (const std::string& argument : arguments) {
        command += " \"";
        command += argument;
        command += '"';
    }
    command += '"';
    return command;
}

}  // namespace qv::platform
