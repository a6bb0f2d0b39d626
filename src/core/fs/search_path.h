#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Finding a program by its bare command name, as a shell does.
namespace qv::fs {

// How a system resolves a bare command name along its search path.
struct SearchPathRules {
    // Separates the folders of the search path.
    char separator = ':';
    // Tried in order after the bare name does not already end in one of
    // them (Windows: the PATHEXT list). Empty: the bare name only.
    std::vector<std::string> extensions;
    // The file must carry the execute permission (POSIX).
    bool require_executable = true;
    // Folders may be written between double quotes (Windows).
    bool quoted_folders = false;
};

// This system's rules: PATHEXT and ';' on Windows, the execute bit and ':'
// elsewhere.
SearchPathRules system_search_path_rules();

// The first regular file (or link to one) named `command`, or `command` plus
// one of the extensions, in the folders of `search_path`, in order; empty
// when there is none. A command holding a folder separator is checked as it
// stands. Empty folder entries are skipped and the current folder is not
// searched unless listed: whatever is found here may later be started, so a
// program dropped into the current folder must not shadow the real one.
std::filesystem::path find_on_search_path(std::string_view command, std::string_view search_path,
                                          const SearchPathRules& rules);

// The same against this process's PATH with this system's rules; without a
// PATH, POSIX systems search "/bin:/usr/bin".
std::filesystem::path find_command(std::string_view command);

}  // namespace qv::fs
