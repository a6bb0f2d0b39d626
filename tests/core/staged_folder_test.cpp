/*
 * Tests StagedFolder, which builds a folder's contents in a hidden staging folder beside the
 * target and moves it into place on commit. It also tests leftover-temporary cleanup and file
 * permissions in write_file_atomic, and line-ending conversion in with_line_endings. ended_process
 * forks a child that exits at once and reaps it, giving an id known not to be running.
 */
#include "core/fs/staged_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/fs/temporaries.h"
#include "core/fs/text_files.h"
#include "support/test_support.h"

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> names_in(const stdfs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparison.
    std::sort(names.begin(), names.end());
    return names;
}

// The id of a process that has ended (and been waited for).
pid_t ended_process() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

TEST(StagedFolder, IsInvisibleUntilCommittedAndThenWhole) {
    test::TempDir dir;
    const stdfs::path target = dir / "Paket";
    {
        StagedFolder folder(target);
        folder.write_file("conversations/001-a.md", "a");
        folder.write_file("HANDOFF.md", "h");
        const stdfs::path source = dir.write("source.json", "{}");
        folder.copy_file(source, "conversations/001-a.json");
        EXPECT_FALSE(stdfs::exists(target));
        EXPECT_EQ(folder.staging().parent_path(), dir.path());
        // The staging folder lies in the target's parent, and its name starts with a dot, the
        // target's name and another dot.
        EXPECT_EQ(folder.staging().filename().string().rfind(".Paket.", 0), 0u);
        folder.commit();
    }
    // After commit only the target and the test's own source file remain; the staging folder is
    // gone.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Paket", "source.json"}));
    EXPECT_EQ(test::read_bytes(target / "conversations" / "001-a.json"), "{}");
    EXPECT_EQ(test::read_bytes(target / "HANDOFF.md"), "h");
}

TEST(StagedFolder, AFailureBeforeCommitLeavesNothing) {
    test::TempDir dir;
    try {
        StagedFolder folder(dir / "Paket");
        folder.write_file("a.md", "a");
        throw std::runtime_error("writing failed");
    } catch (const std::runtime_error&) {
    }
    // Destroying an uncommitted folder removes its staging folder, so the parent is left empty.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(StagedFolder, RefusesPathsOutsideItAndNeverReplacesATarget) {
    test::TempDir dir;
    StagedFolder folder(dir / "Paket");
    // Parent steps, absolute paths, empty paths and dot components are all refused, even a dot in
    // the middle.
    for (const char* bad : {"../escape.md", "a/../../escape.md", "/tmp/abs.md", "", ".", "a/./b"}) {
        EXPECT_THROW(folder.write_file(bad, "x"), ValueError) << bad;
    }
    EXPECT_FALSE(stdfs::exists(dir / "escape.md"));

    stdfs::create_directory(dir / "Paket");  // appeared meanwhile, even empty
    // Commit throws instead of merging into or replacing a target that already exists, and the
    // existing folder keeps its contents.
    EXPECT_THROW(folder.commit(), stdfs::filesystem_error);
    EXPECT_TRUE(stdfs::is_empty(dir / "Paket"));
}

TEST(Temporaries, LeftoversOfEndedProcessesAreRemovedOthersKept) {
    test::TempDir dir;
    const stdfs::path target = dir / "out.zip";
    // Leftover names take the form .<target>.<pid>-<8 characters>.tmp; this one names an ended
    // process.
    const std::string dead = ".out.zip." + std::to_string(ended_process()) + "-abcdefgh.tmp";
    // The test's parent process is still running, so its recent leftover must be kept.
    const std::string alive = ".out.zip." + std::to_string(::getppid()) + "-abcdefgh.tmp";
    const std::string old_alive = ".out.zip." + std::to_string(::getppid()) + "-zyxwvuts.tmp";
    const std::string other = ".other.zip." + std::to_string(ended_process()) + "-abcdefgh.tmp";
    dir.write(dead, "partial");
    dir.write(alive, "being written");
    dir.write(old_alive, "a day and more");
    // Backdated by 25 hours: although its process is alive, this leftover is missing from the
    // expected list and so must be removed.
    stdfs::last_write_time(dir / old_alive,
                           stdfs::file_time_type::clock::now() - std::chrono::hours(25));
    // This leftover belongs to another target, and the notes file lacks the pid part, so both are
    // kept.
    dir.write(other, "not ours");
    dir.write(".out.zip.notes.tmp", "not a temporary's name");
    // A leftover staging folder of an ended process, with content inside, is removed as well.
    stdfs::create_directories(
        dir / (".out.zip." + std::to_string(ended_process()) + "-folder00.tmp") / "conversations");

    // Writing the target is what triggers the cleanup of its leftovers in the same folder.
    write_file_atomic(target, "new", FileAccess::usual);
    std::vector<std::string> kept = {other, ".out.zip.notes.tmp", alive, "out.zip"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(dir.path()), kept);
    EXPECT_EQ(test::read_bytes(target), "new");
}

TEST(WriteFileAtomic, OwnStateIsPrivateOutputsGetTheUsualPermissions) {
    test::TempDir dir;
    // The umask is set to 022 so the usual permissions come out as 0644; the default access gives
    // 0600.
    const mode_t mask = ::umask(022);
    write_file_atomic(dir / "state.json", "{}");
    write_file_atomic(dir / "report.md", "# r", FileAccess::usual);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "state.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir / "report.md").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(TextFiles, LineFeedsTakeTheLineEndingButCarriageReturnsAreNotDoubled) {
    struct Case {
        std::string text;
        std::string crlf;
    };
    // Each \n becomes the line ending unless a \r comes just before it, and a lone \r stays. So
    // \n, \r\n, \r\r\n, \n give \r\n, \r\n, \r\r\n, \r\n.
    for (const Case& c : std::vector<Case>{{"", ""},
                                           {"a\nb\n", "a\r\nb\r\n"},
                                           {"a\r\nb", "a\r\nb"},
                                           {"\n\r\n\r\r\n\n", "\r\n\r\n\r\r\n\r\n"},
                                           {"lone\rcr", "lone\rcr"}}) {
        EXPECT_EQ(with_line_endings(c.text, "\r\n"), c.crlf) << c.text;
        // With \n as the ending, every text comes back unchanged.
        EXPECT_EQ(with_line_endings(c.text, "\n"), c.text);
    }
}

}  // namespace
}  // namespace qv::fs
