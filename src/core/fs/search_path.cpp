/*
 * Resolves a command name to a program file the way a shell does. The rules choose the separator,
 * the candidate extensions, folder quoting and whether the execute permission counts.
 * find_on_search_path tries each candidate name in each listed folder in turn, and find_command
 * supplies this system's rules and the process's PATH.
 */
#include "core/fs/search_path.h"

#include <algorithm>
#include <system_error>

#include "core/environment.h"
#include "core/fs/files.h"
#include "core/text/unicode.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qv::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view DEFAULT_PATHEXT =
    ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC";
constexpr std::string_view DEFAULT_POSIX_PATH = "/bin:/usr/bin";

// Keeps empty pieces, including one at either end: "a::b" gives "a", "", "b", and "a:" gives "a"
// and "". An empty text gives one empty piece; the start <= size test is what yields the trailing
// one.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool is_usable_program(const stdfs::path& path, bool require_executable) {
    std::error_code ec;
    // status follows links, so a link to a file counts and a dangling link does not exist; any
    // error counts as unusable.
    const auto status = stdfs::status(path, ec);
    if (ec || !stdfs::exists(status) || stdfs::is_directory(status)) return false;
#ifndef _WIN32
    if (require_executable) return ::access(path.c_str(), X_OK) == 0;
#else
    (void)require_executable;
#endif
    return true;
}

bool ends_with_any(std::string_view command, const std::vector<std::string>& extensions) {
    // Both sides are case folded, so "Tool.EXE" ends in ".exe"; an empty extension never matches.
    const std::string folded = text::casefold(command);
    for (const std::string& ext : extensions) {
        const std::string e = text::casefold(ext);
        if (!e.empty() && folded.size() >= e.size() &&
            folded.compare(folded.size() - e.size(), e.size(), e) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

SearchPathRules system_search_path_rules() {
    SearchPathRules rules;
#ifdef _WIN32
    rules.separator = ';';
    rules.require_executable = false;
    rules.quoted_folders = true;
    const auto pathext = env::get("PATHEXT");
    // An unset or empty PATHEXT gives the default list; empty entries, as in ";;", are dropped.
    const std::string source =
        pathext && !pathext->empty() ? *pathext : std::string(DEFAULT_PATHEXT);
    for (std::string& ext : split(source, ';')) {
        if (!ext.empty()) rules.extensions.push_back(std::move(ext));
    }
#endif
    return rules;
}

stdfs::path find_on_search_path(std::string_view command, std::string_view search_path,
                                const SearchPathRules& rules) {
    if (command.empty()) return {};
    std::vector<std::string> names;
    // Example: "git" with ".COM;.EXE" tries "git.COM" then "git.EXE" but never bare "git", while
    // "git.exe" is tried only as it stands.
    if (rules.extensions.empty() || ends_with_any(command, rules.extensions)) {
        names.emplace_back(command);
    } else {
        for (const std::string& ext : rules.extensions) names.push_back(std::string(command) + ext);
    }

    const stdfs::path as_given = path_from_text(command);
    // A name with a folder part is checked only as given, relative to the current folder when not
    // absolute, and the search path is not consulted.
    if (as_given.has_parent_path()) {
        for (const std::string& name : names) {
            stdfs::path candidate = path_from_text(name);
            if (is_usable_program(candidate, rules.require_executable)) return candidate;
        }
        return {};
    }

    std::vector<std::string> seen;
    for (std::string folder : split(search_path, rules.separator)) {
        if (rules.quoted_folders && folder.size() >= 2 && folder.front() == '"' &&
            folder.back() == '"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (folder.empty()) continue;
        // A folder listed twice, compared as exact text after unquoting, is searched once.
        if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
        seen.push_back(folder);
        const stdfs::path dir = path_from_text(folder);
        for (const std::string& name : names) {
            stdfs::path candidate = dir / path_from_text(name);
            if (is_usable_program(candidate, rules.require_executable)) return candidate;
        }
    }
    return {};
}

stdfs::path find_command(std::string_view command) {
    const SearchPathRules rules = system_search_path_rules();
    auto path = env::get("PATH");
#ifndef _WIN32
    // A PATH that is set but empty yields one empty folder entry, which is skipped, so only
    // commands holding a folder are found.
    if (!path) path = std::string(DEFAULT_POSIX_PATH);
#endif
    return find_on_search_path(command, path.value_or(""), rules);
}

}  // namespace qv::fs
