#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The settings file: "settings.json" in the state folder, one JSON object
// holding exactly the transfer page's two folder fields.
namespace qv::ui {

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
// A settings file is a few hundred bytes; anything far larger is not ours.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 1024 * 1024;

struct Settings {
    // The project folder of the transfer page; absent means the process's
    // working folder at start.
    std::optional<std::string> workspace_path;
    // The transfer output folder; absent or empty means the transfer
    // service's default.
    std::optional<std::string> output_root;
};

std::filesystem::path settings_path();

// Never fails: a missing or unreadable file, text that is no JSON or a value
// that is no object gives empty settings. A key whose value is no text is
// absent. Other keys are ignored (and so not written back).
Settings load_settings(const std::filesystem::path& path);

// Writes exactly the two keys, in order, indented by two blanks, non-ASCII
// as itself, UTF-8 without a byte-order mark or a final line break. The file
// is replaced whole, so a failed write leaves the previous one. Throws
// std::filesystem::filesystem_error.
void save_settings(const std::filesystem::path& path, const std::string& workspace_path,
                   const std::string& output_root);

}  // namespace qv::ui
