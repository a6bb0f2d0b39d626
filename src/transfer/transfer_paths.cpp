/*
 * Turns folder text from the user into an absolute folder that exists, picks the default output
 * root, and formats the time part of batch folder names. resolve_user_folder works in a fixed
 * order: it expands a leading home marker, then environment references with the platform flag,
 * then makes the path absolute and resolves links, and only then creates the folder. The Windows
 * flag adds backslash as a separator and is also passed to the variable expander.
 */
#include "transfer/transfer_paths.h"

#include <cstdio>
#include <optional>

#include "core/environment.h"
#include "core/fs/files.h"
#include "core/state_dir.h"
#include "core/text/unicode.h"
#include "discovery/detection/path_expansion.h"

namespace qv::handoff {

namespace stdfs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

// Backslash counts as a separator only on Windows, so "~\x" expands there and stays as it is
// elsewhere.
bool is_separator(char c) { return c == '/' || (WINDOWS && c == '\\'); }

std::string expand_home(std::string text) {
    // Only a bare "~", or "~" followed by a separator, expands; "~user/x" and "a~" come back
    // unchanged. For example "~/proj" becomes the home folder's text followed by "/proj".
    if (text.empty() || text.front() != '~' || (text.size() > 1 && !is_separator(text[1])))
        return text;
    return fs::path_text(home_dir()) + text.substr(1);
}

}  // namespace

stdfs::path resolve_user_folder(std::string_view text) {
    if (text::is_blank(text)) return stdfs::current_path();
    const std::string expanded = qv::detail::expand_os_variables(
        expand_home(std::string(text)), [](std::string_view name) { return env::get(name); },
        WINDOWS);
    stdfs::path folder = stdfs::weakly_canonical(stdfs::absolute(fs::path_from_text(expanded)));
    // "dir/" resolves to "dir/" with an empty last step.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    stdfs::create_directories(folder);
    return folder;
}

stdfs::path default_output_root() {
    const stdfs::path home = home_dir();
    std::error_code ec;
    const stdfs::path documents = home / "Documents";
    // A failed check counts as no Documents folder, so the home folder is used. The error is held
    // in ec and not thrown.
    const stdfs::path base = stdfs::is_directory(documents, ec) ? documents : home;
    return base / "Quenvarro Studio" / "Transfers";
}

std::string batch_time_text(const LocalTime& time) {
    char buf[48];
    const int n =
        std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d-%03d", time.year, time.month,
                      time.day, time.hour, time.minute, time.second, time.microsecond / 1000);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace qv::handoff
