/*
 * Tests for `iter_files`, which turns roots into the list of files an adapter reads, and for
 * `expanded_roots`, which turns a tool's data hints and config-folder variables into those roots.
 * Roots that name files are taken first, in the order given and whatever their suffix or size.
 * Roots that name folders are walked: listed names are skipped at any depth, suffixes are filtered
 * and empty files are dropped, and the results are ranked newest first. `WalkOptions` sets the
 * accepted suffixes, session-folder pruning, the `max_files` cap and an optional list that
 * receives walked files above `MAX_FILE_BYTES`. Other tests check that one file reached by several
 * paths is taken once, that links to folders inside a walk are not followed, and that
 * `MAX_SCANNED_FILES` bounds how many candidates the walk gathers.
 */
#include "discovery/adapters/file_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "discovery/adapters/file_adapter.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/files.h"
#include "sqlite_fixture.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;
using detail::expanded_roots;
using detail::iter_files;
using test::set_mtime;

// File names (not paths) of a walk's result, in order.
std::vector<std::string> names(const std::vector<stdfs::path>& paths) {
    // Only the last path component is kept, so tests can check order without the temporary
    // folder's path.
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.filename().string());
    return out;
}

// `generic_string` uses forward slashes, so the expected strings hold on every platform.
std::set<std::string> relative_set(const std::vector<stdfs::path>& paths, const stdfs::path& base) {
    std::set<std::string> out;
    for (const auto& p : paths) out.insert(p.lexically_relative(base).generic_string());
    return out;
}

// The options a transcript adapter uses: transcript suffixes only, and a folder whose name matches
// a transcript's stem is not entered.
WalkOptions transcript_walk() {
    WalkOptions options;
    options.suffixes = TRANSCRIPT_SUFFIXES;
    options.prune_session_workdirs = true;
    return options;
}

// Whole folder names are matched: "Logs" and "log" are skipped while "my-logs" and "logsx" are
// kept. A skip at any depth drops everything beneath it.
TEST(FileWalk, SkippedFolderNamesAtAnyDepthOnly) {
    test::TempDir dir;
    for (const char* file :
         {"keep.jsonl", "Logs/a.jsonl", "deep/er/Cache/b.jsonl", "deep/node_modules/c.json",
          "deep/er/still/Code Cache/d.json", "GPUCache/e.json", "x/Service Worker/f.json",
          "my-logs/keep2.jsonl", "deep/er/logsx/keep3.json", "deep/Crashpad/g.json",
          "blob_storage/h.json", "Dictionaries/i.json", "CachedData/j.json", "log/k.json"}) {
        // "{}" keeps each file non-empty, so only the folder rules decide what is dropped.
        dir.write(file, "{}");
    }
    EXPECT_EQ(
        relative_set(iter_files({dir.path()}), dir.path()),
        (std::set<std::string>{"keep.jsonl", "my-logs/keep2.jsonl", "deep/er/logsx/keep3.json"}));
}

// `abc.jsonl` prunes `abc/`, and `DEF.jsonl` prunes `def/`. `notes.md` prunes nothing, and
// `other/` has no transcript beside it.
TEST(FileWalk, SessionFoldersBesideTranscriptsArePrunedOnlyWhenAsked) {
    test::TempDir dir;
    dir.write("abc.jsonl", "{}");
    dir.write("abc/subagents/agent-1.jsonl", "{}");
    dir.write("DEF.jsonl", "{}");
    dir.write("def/run.jsonl", "{}");  // the stem is compared case-folded
    dir.write("notes.md", "some notes");
    dir.write("notes/inner.jsonl", "{}");  // ".md" is not a transcript suffix
    dir.write("other/deeper.json", "{}");

    EXPECT_EQ(relative_set(iter_files({dir.path()}, transcript_walk()), dir.path()),
              (std::set<std::string>{"abc.jsonl", "DEF.jsonl", "notes/inner.jsonl",
                                     "other/deeper.json"}));
    // The general walk enters every folder and takes ".md" as well.
    EXPECT_EQ(relative_set(iter_files({dir.path()}), dir.path()),
              (std::set<std::string>{"abc.jsonl", "abc/subagents/agent-1.jsonl", "DEF.jsonl",
                                     "def/run.jsonl", "notes.md", "notes/inner.jsonl",
                                     "other/deeper.json"}));
}

// In the general walk `e.log` fails the suffix filter and `empty.jsonl` is dropped for being
// empty. `State.vscdb` is accepted despite its capital letter.
TEST(FileWalk, SuffixesSizesAndTheEditorStateStore) {
    test::TempDir dir;
    dir.write("a.JSONL", "{}");
    dir.write("b.ndjson", "{}");
    dir.write("c.txt", "text");
    dir.write("d.sqlite3", "x");
    dir.write("e.log", "x");
    dir.write("empty.jsonl", "");
    dir.write("ws/State.vscdb", "x");
    dir.write(".hidden.json", "{}");  // a hidden name is a name like any other
    EXPECT_EQ(relative_set(iter_files({dir.path()}), dir.path()),
              (std::set<std::string>{"a.JSONL", "b.ndjson", "c.txt", "d.sqlite3", "ws/State.vscdb",
                                     ".hidden.json"}));
    // A transcript adapter still reads the editor's state store.
    EXPECT_EQ(relative_set(iter_files({dir.path()}, transcript_walk()), dir.path()),
              (std::set<std::string>{"a.JSONL", "b.ndjson", "ws/State.vscdb", ".hidden.json"}));
}

// Explicit files come first, in the order given, even a `.log` file with time 0 and an empty one.
// The walked files are ranked by time, newest first.
TEST(FileWalk, ExplicitFilesFirstThenNewestFirst) {
    test::TempDir dir;
    const auto old_explicit = dir.write("history.log", "not an accepted suffix");
    const auto empty_explicit = dir.write("empty.jsonl", "");
    set_mtime(old_explicit, 0);
    for (int i = 0; i < 5; ++i) {
        const auto file = dir.write("walked/f" + std::to_string(i) + ".jsonl", "{}");
        set_mtime(file, 100 + (i * 7) % 5);  // 100, 102, 104, 101, 103
    }
    const auto same_time = dir.write("walked/tie.jsonl", "{}");
    set_mtime(same_time, 104);

    // Two explicit files plus six walked ones make 8.
    const auto out = iter_files({dir / "walked", old_explicit, empty_explicit});
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], old_explicit);
    EXPECT_EQ(out[1], empty_explicit);  // explicit files are taken whatever their size
    const std::vector<std::string> all = names(out);
    const std::vector<std::string> walked(all.begin() + 2, all.end());
    // f2 and tie share the newest time; their order is the listing order.
    EXPECT_EQ(std::set<std::string>(walked.begin(), walked.begin() + 2),
              (std::set<std::string>{"f2.jsonl", "tie.jsonl"}));
    // With times 104 (f2 and tie), 103, 102, 101 and 100, the four after the tie are f4, f1, f3
    // and f0.
    EXPECT_EQ(std::vector<std::string>(walked.begin() + 2, walked.end()),
              (std::vector<std::string>{"f4.jsonl", "f1.jsonl", "f3.jsonl", "f0.jsonl"}));

    // The explicit files alone fill a cap of 2, so no walked file is added; explicit files count
    // against `max_files`.
    WalkOptions two;
    two.max_files = 2;
    EXPECT_EQ(iter_files({dir / "walked", old_explicit, empty_explicit}, two),
              (std::vector<stdfs::path>{old_explicit, empty_explicit}));
}

TEST(FileWalk, OnlyTheNewestFilesUpToTheLimitAreHandedOn) {
    test::TempDir dir;
    // Folders list their files in no particular order; the ranking decides.
    for (int i = 0; i < 1600; ++i) {
        const auto file =
            dir.write("p" + std::to_string(i % 7) + "/s" + std::to_string(i) + ".jsonl", "{}");
        set_mtime(file, (i * 7919) % 1600);  // a permutation of 0..1599
    }
    const auto out = iter_files({dir.path()});
    ASSERT_EQ(out.size(), DEFAULT_MAX_FILES);
    std::int64_t previous = std::numeric_limits<std::int64_t>::max();
    for (const auto& path : out) {
        const auto status = file_status(path);
        ASSERT_TRUE(status);
        // Strictly less, because every time in the permutation is distinct.
        EXPECT_LT(status->mtime_ns, previous);
        previous = status->mtime_ns;
    }
    // The 100 oldest (times 0..99) are the ones left out.
    const auto oldest_kept = file_status(out.back());
    // i = 0 gives time 0 * 7919 % 1600 = 0, the oldest of all.
    const auto first_dropped = file_status(dir / "p0" / "s0.jsonl");  // time 0
    EXPECT_GT(oldest_kept->mtime_ns, first_dropped->mtime_ns);
}

// A file exactly at `MAX_FILE_BYTES` is taken, so the limit is inclusive. A named file over the
// limit is still returned, while a walked one goes only to `oversize`.
TEST(FileWalk, OversizedFilesAreListedWhenWalkedButTakenWhenNamed) {
    test::TempDir dir;
    const auto big = dir.write("tree/big.jsonl", "{");
    stdfs::resize_file(big, MAX_FILE_BYTES + 1);  // sparse: no disk space used
    const auto at_limit = dir.write("tree/at-limit.jsonl", "{");
    stdfs::resize_file(at_limit, MAX_FILE_BYTES);
    const auto named = dir.write("named/named.jsonl", "{");
    stdfs::resize_file(named, MAX_FILE_BYTES + 1);

    std::vector<stdfs::path> oversize;
    WalkOptions options;
    options.oversize = &oversize;
    // The tree twice: the big file is still listed once.
    const auto out = iter_files({named, dir / "tree", dir / "tree" / ".." / "tree"}, options);
    // The tree reached a second time through `..` adds nothing, so `at-limit.jsonl` appears once.
    EXPECT_EQ(out, (std::vector<stdfs::path>{named, dir / "tree" / "at-limit.jsonl"}));
    EXPECT_EQ(oversize, std::vector<stdfs::path>{big});
}

TEST(FileWalk, AnOversizedFileReachedSeveralWaysIsListedOnce) {
    test::TempDir dir;
    const auto big = dir.write("tree/big.jsonl", "{");
    stdfs::resize_file(big, MAX_FILE_BYTES + 1);
    // Each way in holds the same file under another path.
    stdfs::create_directory_symlink(dir / "tree", dir / "tree-link");
    stdfs::create_directory(dir / "links");
    stdfs::create_symlink(big, dir / "links" / "symbolic.jsonl");
    stdfs::create_directory(dir / "hard");
    stdfs::create_hard_link(big, dir / "hard" / "second-name.jsonl");

    const struct {
        const char* label;
        std::vector<stdfs::path> roots;
    } cases[] = {
        {"a folder and a link to it", {dir / "tree", dir / "tree-link"}},
        {"a folder and a link to the file", {dir / "tree", dir / "links"}},
        {"a folder and a hard link", {dir / "tree", dir / "hard"}},
        {"every way at once", {dir / "links", dir / "tree-link", dir / "hard", dir / "tree"}},
    };
    for (const auto& c : cases) {
        std::vector<stdfs::path> oversize;
        WalkOptions options;
        options.oversize = &oversize;
        // The tree holds only the big file, so nothing is returned in any case.
        EXPECT_TRUE(iter_files(c.roots, options).empty()) << c.label;
        ASSERT_EQ(oversize.size(), 1u) << c.label;
        // `equivalent` is used because the single listed path may be any of the ways in.
        EXPECT_TRUE(stdfs::equivalent(oversize[0], big)) << c.label;
    }
}

// The link into `outside` and the `loop` link back up are folder links, so neither is entered and
// `secret.jsonl` is never reached. A link to a file is taken; a dangling link is not.
TEST(FileWalk, LinksToFoldersAreNeverFollowed) {
    test::TempDir dir;
    dir.write("outside/secret.jsonl", "{}");
    dir.write("root/real/a.jsonl", "{}");
    const auto target = dir.write("outside/file.jsonl", "{}");
    stdfs::create_directory_symlink(dir / "outside", dir / "root" / "link");
    stdfs::create_directory_symlink(dir / "root", dir / "root" / "real" / "loop");
    stdfs::create_symlink(target, dir / "root" / "linked-file.jsonl");
    stdfs::create_symlink(dir / "missing.jsonl", dir / "root" / "dangling.jsonl");

    EXPECT_EQ(relative_set(iter_files({dir / "root"}), dir / "root"),
              (std::set<std::string>{"real/a.jsonl", "linked-file.jsonl"}));
    // A root that is itself a link to a folder is walked.
    stdfs::create_directory_symlink(dir / "root" / "real", dir / "named-link");
    // Only links met during the walk are skipped; a root that is a folder link is walked.
    EXPECT_EQ(names(iter_files({dir / "named-link"})), std::vector<std::string>{"a.jsonl"});
}

TEST(FileWalk, TheSameFileThroughTwoPathsIsTakenOnce) {
    test::TempDir dir;
    const auto file = dir.write("sessions/one.jsonl", "{}");
    stdfs::create_symlink(file, dir / "sessions" / "alias.jsonl");
    stdfs::create_directory(dir / "elsewhere");
    stdfs::create_symlink(file, dir / "elsewhere" / "two.jsonl");

    // Named, then walked twice (once through a folder holding a link to it).
    const auto out = iter_files(
        {file, dir / "sessions", dir / "elsewhere", dir / "sessions" / ".." / "sessions"});
    // The result keeps the path under which the file was first met, here the named one.
    EXPECT_EQ(out, std::vector<stdfs::path>{file});
}

// The first root holds exactly `MAX_SCANNED_FILES` candidates and exhausts the candidate budget.
// `second` is never walked, although its file is newer. `max_files` is set above the budget, so it
// does not set the count.
TEST(FileWalk, TheCandidateLimitStopsTheWalkButNotNamedFiles) {
    test::TempDir dir;
    // 20,000 old candidates in the first root (plus a too-large file and an
    // empty one, which are no candidates), then newer files in a second.
    for (std::size_t i = 0; i < MAX_SCANNED_FILES; ++i) {
        const auto file = dir.write(
            "first/d" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".json", "{}");
        set_mtime(file, 10);
    }
    dir.write("first/empty.json", "");
    const auto newer = dir.write("second/newer.json", "{}");
    set_mtime(newer, 1000);
    const auto named = dir.write("named.txt", "explicit");

    WalkOptions options;
    options.max_files = MAX_SCANNED_FILES + 10;
    const auto out = iter_files({dir / "first", dir / "second", named}, options);
    // All candidates from `first` plus the named file; named files fall outside the scan budget.
    EXPECT_EQ(out.size(), MAX_SCANNED_FILES + 1);
    EXPECT_EQ(out.front(), named);
    EXPECT_EQ(std::count(out.begin(), out.end(), newer), 0);
}

// `~` and `$HOME` expand to the same home. A glob keeps only what exists and skips `.hidden`,
// while a plain path is kept even when missing. The `.TOOL` spelling, the `$HOME` spelling and the
// glob that matches nothing add no root.
TEST(FileRoots, HintsAreExpandedGlobbedAndDeduplicated) {
    test::TempDir dir;
    test::ScopedEnv home("HOME", dir.path().string());
    // Unset, so the config folder adds no roots here.
    test::ScopedEnv claude("CLAUDE_CONFIG_DIR", std::nullopt);
    dir.write(".tool/workspaces/w1/chat.json", "{}");
    dir.write(".tool/workspaces/w2/chat.json", "{}");
    dir.write(".tool/workspaces/.hidden/chat.json", "{}");

    DetectedTool tool;
    tool.definition.id = "t";
    tool.definition.data_hints = {"~/.tool/history.jsonl", "~/.tool/workspaces/*/chat.json",
                                  "~/.TOOL/history.jsonl", "~/.tool/nothing-*/x.json",
                                  "$HOME/.tool/history.jsonl"};
    const auto roots = expanded_roots(tool);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0], dir / ".tool/history.jsonl");  // kept although missing
    std::set<stdfs::path> matches(roots.begin() + 1, roots.end());
    EXPECT_EQ(matches, (std::set<stdfs::path>{dir / ".tool/workspaces/w1/chat.json",
                                              dir / ".tool/workspaces/w2/chat.json"}));
}

// The claude adapter adds `projects` and `history.jsonl` under `CLAUDE_CONFIG_DIR`, after its
// hints. The hermes adapter adds `state.db` under `HERMES_HOME`, and other adapters add nothing.
TEST(FileRoots, ConfigFolderVariablesAddRoots) {
    test::TempDir dir;
    test::ScopedEnv claude("CLAUDE_CONFIG_DIR", (dir / "claude").string());
    test::ScopedEnv hermes("HERMES_HOME", (dir / "hermes").string());

    DetectedTool claude_tool;
    claude_tool.definition.adapter = "claude";
    claude_tool.definition.data_hints = {"/nowhere/projects"};
    EXPECT_EQ(expanded_roots(claude_tool),
              (std::vector<stdfs::path>{"/nowhere/projects", dir / "claude" / "projects",
                                        dir / "claude" / "history.jsonl"}));

    DetectedTool hermes_tool;
    hermes_tool.definition.adapter = "hermes";
    EXPECT_EQ(expanded_roots(hermes_tool), std::vector<stdfs::path>{dir / "hermes" / "state.db"});

    DetectedTool other;
    other.definition.adapter = "generic";
    EXPECT_TRUE(expanded_roots(other).empty());

    // An empty value counts as unset: only the hint remains.
    test::ScopedEnv empty("CLAUDE_CONFIG_DIR", "");
    EXPECT_EQ(expanded_roots(claude_tool), std::vector<stdfs::path>{"/nowhere/projects"});
}

}  // namespace
}  // namespace qv::discovery
