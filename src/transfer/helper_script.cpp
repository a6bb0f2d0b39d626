#include "transfer/helper_script.h"

#include "core/fs/files.h"
#include "core/platform/windows_command_line.h"
#include "transfer/target_launch.h"

namespace qv::handoff {

namespace {

constexpr std::string_view CRLF = "\r\n";

void line(std::string& out, std::string_view text) {
    out += text;
    out += CRLF;
}

// cmd.exe reads a batch file line by line in the console's code page, so
// the switch to UTF-8 comes before any line that may hold other letters.
void preamble(std::string& out) {
    line(out, "@echo off");
    line(out, "chcp 65001 >nul");
    line(out, "setlocal DisableDelayedExpansion");
}

}  // namespace

std::string batch_quoted(std::string_view text, int expansions) {
    std::string out;
    out.reserve(text.size() + 8);
    const std::size_t percents = std::size_t{1} << expansions;
    for (const char c : text) {
        if (c == '%') {
            out.append(percents, '%');
        } else if (c == '"') {
            out += "\"\"";
        } else if (c == '\r' || c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string batch_echo(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
            case '^':
            case '&':
            case '|':
            case '<':
            case '>':
            case '(':
            case ')':
            case '"':
                out += '^';
                out += c;
                break;
            case '%':
                out += "%%";
                break;
            case '\r':
            case '\n':
                out += ' ';
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string helper_script(const DetectedTool& target, std::string_view workspace,
                          std::string_view handoff_path) {
    std::string out;
    preamble(out);
    const std::string& program = target.executable_path;
    if (program.empty()) {
        line(out, "echo " + batch_echo(target.name()) +
                      " icin yerel calistirilabilir dosya bulunamadi.");
        line(out, "echo HANDOFF.md dosyasini hedef aracta acin.");
        line(out, "pause");
        return out;
    }
    line(out, "cd /d \"" + batch_quoted(workspace) + "\"");
    if (uses_console(target)) {
        // A batch program (an npm shim such as claude.cmd) called without
        // "call" never returns to this script. "call" expands "%" once more
        // and doubles carets even between quotes, so a path with a caret is
        // run without it (the lines after it are then skipped).
        const bool batch = platform::is_batch_file(fs::path_from_text(program));
        if (batch && program.find('^') == std::string::npos) {
            line(out, "call \"" + batch_quoted(program, 2) + "\"");
        } else {
            line(out, "\"" + batch_quoted(program) + "\"");
        }
        line(out, "if errorlevel 1 echo. & echo Hedef arac hata kodu dondurdu.");
        line(out, "pause");
        return out;
    }
    std::string start = "start \"\" \"" + batch_quoted(program) + "\" ";
    bool first = true;
    for (const std::string& argument : launch_arguments(target, workspace, handoff_path)) {
        if (!first) start += ' ';
        first = false;
        start += "\"" + batch_quoted(argument) + "\"";
    }
    line(out, start);
    return out;
}

}  // namespace qv::handoff
