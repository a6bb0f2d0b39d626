/*
 * Decides how a target tool is started, either as a console program or by starting it with its
 * launch arguments, and starts it. The helper script calls uses_console and launch_arguments too.
 * Both paths then pick the same form and see the same arguments.
 */
#include "transfer/target_launch.h"

#include "core/fs/files.h"
#include "core/platform/process.h"
#include "core/platform/windows_command_line.h"

namespace qv::handoff {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    // Moving past the inserted text keeps a replacement that itself contains `from` from being
    // replaced again.
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
}

}  // namespace

bool uses_console(const DetectedTool& target) {
    // All three must hold: a program path, kind "cli" or "agent", and no launch arguments in the
    // definition.
    return !target.executable_path.empty() &&
           (target.kind() == "cli" || target.kind() == "agent") &&
           target.definition.launch_args.empty();
}

std::vector<std::string> launch_arguments(const DetectedTool& target, std::string_view workspace,
                                          std::optional<std::string_view> handoff) {
    std::vector<std::string> out;
    out.reserve(target.definition.launch_args.size());
    // Taken by value so the edits never touch the definition. An argument that was only
    // "{workspace}" becomes empty when the workspace is empty and is dropped.
    for (std::string argument : target.definition.launch_args) {
        replace_all(argument, "{workspace}", workspace);
        if (handoff) replace_all(argument, "{handoff}", *handoff);
        if (!argument.empty()) out.push_back(std::move(argument));
    }
    return out;
}

std::string console_command(std::string_view workspace, std::string_view program) {
    // Nothing here is escaped. launch_target runs it only after checking both paths for characters
    // that are unsafe between quotes.
    return "cd /d \"" + std::string(workspace) + "\" && \"" + std::string(program) + "\"";
}

std::string launch_target(const DetectedTool& target, const std::filesystem::path& workspace) {
    if (target.executable_path.empty())
        return target.name() + ": çalıştırılabilir dosya bulunamadı; paket yine de oluşturuldu.";
    const std::string folder = fs::path_text(workspace);
    std::string error;
#ifdef _WIN32
    if (uses_console(target)) {
        // Both paths stand between quotes on cmd.exe's command line, where
        // a "%" would still expand and a quote end the quoting.
        if (!platform::has_none_of(folder, platform::QUOTED_CMD_UNSAFE_CHARACTERS) ||
            !platform::has_none_of(target.executable_path,
                                   platform::QUOTED_CMD_UNSAFE_CHARACTERS)) {
            error =
                "proje klasörü veya program yolu % ya da \" içerdiği için komut satırı "
                "güvenle kurulamadı";
        } else {
            error = platform::start_console_command(console_command(folder, target.executable_path),
                                                    workspace);
        }
        return error.empty() ? std::string() : target.name() + " açılamadı: " + error;
    }
#endif
    // Called without a handoff path, so a "{handoff}" argument reaches the program unchanged.
    error = platform::start_program(fs::path_from_text(target.executable_path),
                                    launch_arguments(target, folder), workspace);
    return error.empty() ? std::string() : target.name() + " açılamadı: " + error;
}

}  // namespace qv::handoff
