#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/models/detected_tool.h"

// Finding a tool's history files below the folders and files its catalog
// entry names, newest first and within fixed limits.
namespace qv::discovery {

// At most this many candidate files are collected from all walked folders
// of one walk together.
inline constexpr std::size_t MAX_SCANNED_FILES = 20'000;
// At most this many files are handed to an adapter.
inline constexpr std::size_t DEFAULT_MAX_FILES = 1'500;

// Folder names (case-folded, whole names) a walk never enters, at any depth:
// caches, logs and dependencies hold no conversations and can be huge.
inline constexpr std::array<std::string_view, 11> SKIP_DIRECTORIES{
    "code cache", "service worker", "log",          "logs",         "cache",       "crashpad",
    "gpucache",   "cacheddata",     "blob_storage", "dictionaries", "node_modules"};

// Suffixes (case-folded, with the dot) of text history files and of SQLite
// history stores.
inline constexpr std::array<std::string_view, 5> TEXT_SUFFIXES{".md", ".txt", ".json", ".jsonl",
                                                               ".ndjson"};
inline constexpr std::array<std::string_view, 4> SQLITE_SUFFIXES{".db", ".vscdb", ".sqlite",
                                                                 ".sqlite3"};

// The VS Code family's state store, read whatever suffixes an adapter takes.
inline constexpr std::string_view VSCODE_STATE_NAME = "state.vscdb";

// Whether a file's case-folded suffix is one of SQLITE_SUFFIXES.
bool has_sqlite_suffix(const std::filesystem::path& path);
// Whether a file is read as an SQLite store: by its case-folded suffix, or
// by the name "state.vscdb".
bool is_sqlite_store(const std::filesystem::path& path);

struct WalkOptions {
    std::size_t max_files = DEFAULT_MAX_FILES;
    // Accepted suffixes, case-folded with the dot; empty: TEXT_SUFFIXES and
    // SQLITE_SUFFIXES. The viewed strings must outlive the walk.
    std::span<const std::string_view> suffixes;
    // Do not enter a sub-folder named like the stem of a history file beside
    // it: tools keep a session's working files (the runs of its sub-agents,
    // say) there, in the formats of transcripts, and they are no
    // conversations of their own.
    bool prune_session_workdirs = false;
    // Files found in a walked folder but larger than MAX_FILE_BYTES are
    // appended here (each once) instead of being returned.
    std::vector<std::filesystem::path>* oversize = nullptr;
};

namespace detail {

// `_expanded_roots`: the tool's data hints (for the "claude" adapter also
// $CLAUDE_CONFIG_DIR/projects and $CLAUDE_CONFIG_DIR/history.jsonl, for
// "hermes" $HERMES_HOME/state.db), each expanded (expand_windows_vars) and a
// hint with wildcards replaced by its matches; later duplicates of a
// case-folded path text are dropped. Roots that do not exist are kept.
std::vector<std::filesystem::path> expanded_roots(const DetectedTool& tool);

// `_iter_files`: the history files below `roots`, at most
// `options.max_files`:
// - first the roots that are files themselves, in root order, whatever their
//   suffix or size;
// - then the files found in the root folders, most recently modified first
//   (equal times in the order found). A walk never follows a link to a
//   folder (a root that is such a link is walked), never enters the
//   SKIP_DIRECTORIES, takes only files with an accepted suffix (or named
//   "state.vscdb") of 1 byte to MAX_FILE_BYTES, and stops looking once
//   MAX_SCANNED_FILES candidates are collected.
// A file reached twice (two roots, a link, two spellings of its letter case)
// is taken once. Folders and files that cannot be read are passed over.
std::vector<std::filesystem::path> iter_files(const std::vector<std::filesystem::path>& roots,
                                              const WalkOptions& options = {});

}  // namespace detail

}  // namespace qv::discovery
