/*
 * Turns a tool's data hints into the ordered list of files that discovery reads. expanded_roots()
 * expands the hints into root paths, and iter_files() feeds each root to a Walk. The Walk keeps
 * root files as given and searches root folders for files with accepted suffixes, dropping empty,
 * oversize and already-seen ones. A file's key is its case-folded resolved path, shared in taken_,
 * so a file reached twice is kept once. The result lists the given files first, then the walked
 * ones newest first.
 */
#include "discovery/adapters/file_walk.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/environment.h"
#include "core/fs/files.h"
#include "core/fs/folder_walk.h"
#include "core/fs/glob.h"
#include "core/text/unicode.h"
#include "discovery/detection/path_expansion.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qv::discovery {

namespace stdfs = std::filesystem;

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view folded) {
    return std::find(set.begin(), set.end(), folded) != set.end();
}

bool contains(std::span<const std::string_view> set, std::string_view folded) {
    return std::find(set.begin(), set.end(), folded) != set.end();
}

bool is_separator(char c) {
#ifdef _WIN32
    // Windows accepts both separators, so join_text must not add one after either.
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

// The text of `folder / name`, built from texts: the walk keeps the
// case-folded resolved text of each folder and appends names to it, since
// full case folding maps each character on its own.
std::string join_text(const std::string& folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out = folder;
    if (!out.empty() && !is_separator(out.back()))
        out += static_cast<char>(stdfs::path::preferred_separator);
    out += name;
    return out;
}

// The case-folded absolute path with links resolved, or none.
std::optional<std::string> resolved_key(const stdfs::path& path) {
    // Any failure, such as a path that no longer exists, gives none, and the caller skips the
    // path.
    std::error_code ec;
    const stdfs::path absolute = stdfs::absolute(path, ec);
    if (ec) return std::nullopt;
    const stdfs::path resolved = stdfs::canonical(absolute, ec);
    if (ec) return std::nullopt;
    return text::casefold(fs::path_text(resolved));
}

// What tells one file from another however it is reached (through a
// folder, a link to it or to its folder, a second hard link): its device
// and inode where the system has them, else `key`, its resolved path.
std::string file_identity(const stdfs::path& path, const std::string& key) {
#ifndef _WIN32
    struct stat info {};
    // The device and inode are joined as text, for example "2049:131077".
    if (::stat(path.c_str(), &info) == 0) {
        return std::to_string(static_cast<std::uintmax_t>(info.st_dev)) + ':' +
               std::to_string(static_cast<std::uintmax_t>(info.st_ino));
    }
#else
    (void)path;
#endif
    return key;
}

struct Candidate {
    stdfs::path path;
    std::int64_t mtime_ns;
};

class Walk {
  public:
    explicit Walk(const WalkOptions& options)
        : options_(options),
          suffixes_(options.suffixes.empty() ? all_suffixes() : options.suffixes) {}

    // A root file gets no suffix, size or cap check. Its resolved key goes into taken_, so the
    // same file met again in a walked folder is not added twice.
    void add_root(const stdfs::path& root) {
        std::error_code ec;
        const stdfs::file_status status = stdfs::status(root, ec);
        // A root that does not exist or cannot be examined is passed over.
        if (ec) return;
        if (stdfs::is_regular_file(status)) {
            if (std::optional<std::string> key = resolved_key(root);
                key && taken_.insert(*key).second) {
                explicit_.push_back(root);
            }
        } else if (stdfs::is_directory(status) && !full()) {
            walk_folder(root);
        }
    }

    // Callable once, on an rvalue, because the paths are moved out. stable_sort keeps walk order
    // among files with equal mtime. Explicit files fill the first places and max_files cuts the
    // total: 2 explicit and 5 walked files with max_files 4 give both explicit files and the 2
    // newest walked ones.
    std::vector<stdfs::path> result() && {
        std::stable_sort(found_.begin(), found_.end(), [](const Candidate& a, const Candidate& b) {
            return a.mtime_ns > b.mtime_ns;
        });
        std::vector<stdfs::path> out;
        const std::size_t total = std::min(options_.max_files, explicit_.size() + found_.size());
        out.reserve(total);
        for (stdfs::path& path : explicit_) {
            if (out.size() == total) break;
            out.push_back(std::move(path));
        }
        for (Candidate& candidate : found_) {
            if (out.size() == total) break;
            out.push_back(std::move(candidate.path));
        }
        return out;
    }

  private:
    // A folder's case-folded absolute path, links resolved.
    using Folder = fs::PendingFolder<std::string>;
    using Entry = fs::FolderEntry;

    static std::span<const std::string_view> all_suffixes() {
        static const std::vector<std::string_view> ALL = [] {
            std::vector<std::string_view> all(TEXT_SUFFIXES.begin(), TEXT_SUFFIXES.end());
            all.insert(all.end(), SQLITE_SUFFIXES.begin(), SQLITE_SUFFIXES.end());
            return all;
        }();
        return ALL;
    }

    // Counts only walked candidates, not explicit root files.
    bool full() const { return found_.size() >= MAX_SCANNED_FILES; }

    bool accepted(const stdfs::path& name_path, std::string_view folded_name) const {
        // A file whose folded name equals VSCODE_STATE_NAME is accepted whatever the suffix list
        // holds.
        return contains(suffixes_, folded_suffix(name_path)) || folded_name == VSCODE_STATE_NAME;
    }

    // Top-down, depth first, each folder's files before its sub-folders, as
    // the folders list them.
    // A link counts as what it points to; a link to a folder is never
    // followed, and an entry of unknown type is passed over.
    static bool is_file(const Entry& entry) {
        // Kind other passes here and counts toward stems, but consider() then drops it.
        return entry.kind == Entry::Kind::regular || entry.kind == Entry::Kind::other;
    }

    void walk_folder(const stdfs::path& root) {
        std::optional<std::string> root_key = resolved_key(root);
        if (!root_key) return;
        fs::walk_folders(Folder{root, std::move(*root_key)}, [this](const Folder& folder,
                                                                     const std::vector<Entry>& entries,
                                                                     std::vector<Folder>& enter) {
            // Once the cap is reached, returns false to walk_folders without looking at this
            // folder.
            if (full()) return false;
            std::unordered_set<std::string> stems;
            // With pruning on, a sub-folder is skipped when its folded name equals the folded stem
            // of an accepted file beside it: next to "Abc.jsonl", the folder "abc" is not entered.
            if (options_.prune_session_workdirs) {
                for (const Entry& file : entries) {
                    if (!is_file(file)) continue;
                    const stdfs::path name(file.path.filename());
                    if (contains(suffixes_, folded_suffix(name)))
                        stems.insert(text::casefold(fs::path_text(name.stem())));
                }
            }
            for (const Entry& file : entries) {
                if (!is_file(file)) continue;
                if (full()) return false;
                consider(folder, file);
            }
            for (const Entry& sub : entries) {
                if (sub.kind != Entry::Kind::folder) continue;
                const std::string folded = text::casefold(sub.name);
                if (contains(SKIP_DIRECTORIES, folded) || stems.contains(folded)) continue;
                // A child's key is the parent's resolved, folded text plus the folded name, so
                // files below it need no canonical() call.
                enter.push_back({sub.path, join_text(folder.data, folded)});
            }
            return true;
        });
    }

    void consider(const Folder& folder, const Entry& file) {
        const std::string folded_name = text::casefold(file.name);
        if (!accepted(stdfs::path(file.path.filename()), folded_name)) return;
        // Only regular files: a pipe or a device could block the reader.
        if (file.kind != Entry::Kind::regular) return;
        const std::optional<FileStatus> status = file_status(file.path);
        // Files whose status cannot be read, and empty files, are skipped without a report.
        if (!status || status->size <= 0) return;
        std::optional<std::string> key;
        // The joined text of a link would name the link rather than its target, so links are
        // resolved to share a key with the target.
        if (file.is_link) {
            key = resolved_key(file.path);
        } else {
            key = join_text(folder.data, folded_name);
        }
        if (!key) return;
        // An oversize file is reported once per identity, so where stat works, two hard links, or
        // a link and its target, list one path. Such files never enter taken_.
        if (status->size > MAX_FILE_BYTES) {
            if (options_.oversize != nullptr &&
                oversize_seen_.insert(file_identity(file.path, *key)).second) {
                options_.oversize->push_back(file.path);
            }
            return;
        }
        // A key that is already taken, by a root file or by an earlier path, drops this one.
        if (!taken_.insert(std::move(*key)).second) return;
        found_.push_back({file.path, status->mtime_ns});
    }

    const WalkOptions& options_;
    std::span<const std::string_view> suffixes_;
    std::unordered_set<std::string> taken_;
    std::unordered_set<std::string> oversize_seen_;
    std::vector<stdfs::path> explicit_;
    std::vector<Candidate> found_;
};

}  // namespace

bool has_sqlite_suffix(const stdfs::path& path) {
    return contains(SQLITE_SUFFIXES, folded_suffix(path));
}

bool is_sqlite_store(const stdfs::path& path) {
    // Also true for the VS Code state file name, whatever its suffix.
    return has_sqlite_suffix(path) ||
           text::casefold(fs::path_text(path.filename())) == VSCODE_STATE_NAME;
}

namespace detail {

std::vector<stdfs::path> expanded_roots(const DetectedTool& tool) {
    // The hints are copied so that roots from the environment can be appended: CLAUDE_CONFIG_DIR
    // adds projects and history.jsonl for claude, and HERMES_HOME adds state.db for hermes. An
    // unset or empty variable adds nothing.
    std::vector<std::string> hints = tool.definition.data_hints;
    auto add_below = [&hints](std::string_view variable, std::initializer_list<const char*> names) {
        const std::optional<std::string> dir = env::get(variable);
        if (!dir || dir->empty()) return;
        for (const char* name : names)
            hints.push_back(fs::path_text(fs::path_from_text(*dir) / name));
    };
    if (tool.adapter() == "claude") add_below("CLAUDE_CONFIG_DIR", {"projects", "history.jsonl"});
    if (tool.adapter() == "hermes") add_below("HERMES_HOME", {"state.db"});

    std::vector<stdfs::path> roots;
    std::unordered_set<std::string> seen;
    // Roots are deduplicated by case-folded text, not by resolved path, and the first spelling is
    // kept.
    auto add = [&](stdfs::path path) {
        if (seen.insert(text::casefold(fs::path_text(path))).second)
            roots.push_back(std::move(path));
    };
    for (const std::string& hint : hints) {
        const std::string expanded = expand_windows_vars(hint);
        // A hint with glob characters becomes each path it matches, in the order fs::glob returns
        // them.
        if (fs::has_glob_magic(expanded)) {
            for (stdfs::path& match : fs::glob(fs::path_from_text(expanded))) add(std::move(match));
        } else {
            add(fs::path_from_text(expanded));
        }
    }
    return roots;
}

std::vector<stdfs::path> iter_files(const std::vector<stdfs::path>& roots,
                                    const WalkOptions& options) {
    Walk walk(options);
    // Roots are added in hint order, so an earlier hint's copy of a file wins in taken_.
    for (const stdfs::path& root : roots) walk.add_root(root);
    return std::move(walk).result();
}

}  // namespace detail

}  // namespace qv::discovery
