#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/detected_tool.h"

// Starting a target tool on the project folder, and the facts about it that
// the helper script shares.
namespace qv::handoff {

// A target with a program path, of kind "cli" or "agent" and without launch
// arguments is a console program: on Windows it runs in a console of its own
// that stays open ("console form"); every other one is started itself.
bool uses_console(const DetectedTool& target);

// The definition's launch arguments with every "{workspace}" replaced by
// `workspace` and, when `handoff` is given, every "{handoff}" by it; the
// arguments left empty are dropped.
std::vector<std::string> launch_arguments(const DetectedTool& target, std::string_view workspace,
                                          std::optional<std::string_view> handoff = std::nullopt);

// The console form's cmd.exe command: cd /d "<workspace>" && "<program>".
std::string console_command(std::string_view workspace, std::string_view program);

// Starts the target without waiting for it, in the project folder: the
// console form through cmd.exe on Windows, otherwise the program with its
// launch arguments ("{handoff}" is left as it is). Returns empty text on
// success, else "<name> açılamadı: <the system's reason>", or, without a
// program path, "<name>: çalıştırılabilir dosya bulunamadı; paket yine de
// oluşturuldu."
std::string launch_target(const DetectedTool& target, const std::filesystem::path& workspace);

}  // namespace qv::handoff
