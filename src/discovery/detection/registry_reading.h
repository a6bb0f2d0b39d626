#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discovery/detection/registry.h"

namespace qv {

// One installed program as its uninstall entry in the registry names it.
struct RegistryInstall {
    std::string display_name;  // never empty
    std::string display_version;
    std::string install_location;
    std::string display_icon;  // a path, often followed by ",<icon index>"
    std::string uninstall_string;

    friend bool operator==(const RegistryInstall&, const RegistryInstall&) = default;
};

inline constexpr std::string_view UNINSTALL_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view APP_PATHS_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

namespace detail {

// A value's text, trimmed; empty when it is absent or has no text form.
std::string reg_value(const RegistryKey& key, std::string_view name);

// The program path in a registry text such as a display icon or an App Paths
// default value: the quoted path of a quoted ".exe", ".cmd" or ".bat" with
// arguments after it, or the path up to the first such name that a comma,
// white space or the end follows (dropping an icon index or arguments), or
// else the whole text; trimmed and without surrounding double quotes.
std::string clean_executable_path(std::string_view text);

// The uninstall entries of the current user and then of the machine, each in
// the default, 64-bit and 32-bit views, sub-keys in index order. Entries
// without a display name are left out. An entry with the same display name
// and install location as an earlier one (compared case-folded) replaces the
// earlier one's content in the earlier one's place.
std::vector<RegistryInstall> read_uninstall_entries(const Registry& registry);

// The "App Paths" registrations in the same order: case-folded sub-key name
// (a program's file name) to its cleaned default value; a later registration
// of the same name wins; empty paths are left out.
std::unordered_map<std::string, std::string> read_app_paths(const Registry& registry);

}  // namespace detail

}  // namespace qv
