/*
 * Tests find_on_search_path, which looks up a command along a separator-split search path under
 * given SearchPathRules, and system_search_path_rules. The fixture writes scripts into a temporary
 * folder. It also holds two rule sets: a POSIX one with ':', no extensions and require_executable
 * set, and a Windows-like one with ';', the extensions .EXE and .CMD and no executable check.
 */
#include "core/fs/search_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

class SearchPath : public ::testing::Test {
  protected:
    stdfs::path program(const std::string& relative, bool executable = true) const {
        const stdfs::path path = dir.write(relative, "#!/bin/sh\n");
        // Without execute permission the file exists, but rules that require an executable must
        // skip it.
        stdfs::permissions(path, executable ? stdfs::perms::owner_all
                                            : stdfs::perms::owner_read | stdfs::perms::owner_write);
        return path;
    }
    std::string folder(const std::string& name) const { return (dir / name).string(); }

    test::TempDir dir;
    fs::SearchPathRules posix{':', {}, true, false};
    fs::SearchPathRules windows{';', {".EXE", ".CMD"}, false, true};
};

TEST_F(SearchPath, TakesTheFirstFolderThatHoldsAnExecutable) {
    program("one/tool", false);
    stdfs::create_directories(dir / "two" / "tool");  // a folder is no program
    const stdfs::path wanted = program("three/tool");
    program("four/tool");
    const std::string path =
        folder("one") + ":" + folder("two") + ":" + folder("three") + ":" + folder("four");
    // one's file is not executable and two's tool is a folder, so three is taken before four.
    EXPECT_EQ(fs::find_on_search_path("tool", path, posix), wanted);
}

TEST_F(SearchPath, SkipsEmptyEntriesAndReportsNothingWhenAbsent) {
    const stdfs::path wanted = program("bin/tool");
    // Empty entries before and after the folder do not stop the search.
    EXPECT_EQ(fs::find_on_search_path("tool", "::" + folder("bin") + ":", posix), wanted);
    EXPECT_TRUE(fs::find_on_search_path("absent-tool", folder("bin"), posix).empty());
    EXPECT_TRUE(fs::find_on_search_path("", folder("bin"), posix).empty());
    EXPECT_TRUE(fs::find_on_search_path("tool", "", posix).empty());
}

TEST_F(SearchPath, ChecksACommandWithAFolderAsItStands) {
    const stdfs::path wanted = program("bin/tool");
    // A name with a folder in it is checked as it stands, even with an empty search path, and a
    // missing file gives nothing.
    EXPECT_EQ(fs::find_on_search_path(wanted.string(), "", posix), wanted);
    EXPECT_TRUE(
        fs::find_on_search_path((dir / "bin" / "nothing").string(), folder("bin"), posix).empty());
}

TEST_F(SearchPath, WindowsRulesTryEachExtensionInEachFolder) {
    // The Windows rules need no execute permission, so these files count.
    program("a/tool.CMD", false);
    program("b/tool.EXE", false);
    // The first entry is wrapped in quotes, which must not stop it being searched.
    const std::string path = "\"" + folder("a") + "\";" + folder("b");
    // Folder order decides before extension order: a holds only tool.CMD and comes first, and
    // reversing the folders finds tool.EXE.
    EXPECT_EQ(fs::find_on_search_path("tool", path, windows), dir / "a" / "tool.CMD");
    EXPECT_EQ(fs::find_on_search_path("tool", folder("b") + ";" + folder("a"), windows),
              dir / "b" / "tool.EXE");
    // A name that already carries a listed extension is taken as it is.
    program("c/run.exe", false);
    EXPECT_EQ(fs::find_on_search_path("run.exe", folder("c"), windows), dir / "c" / "run.exe");
#ifndef _WIN32
    // Extensions are appended as written; this file system tells case apart.
    EXPECT_TRUE(fs::find_on_search_path("run", folder("c"), windows).empty());
#endif
}

TEST(SystemSearchPathRules, MatchTheSystem) {
    const fs::SearchPathRules rules = fs::system_search_path_rules();
#ifdef _WIN32
    EXPECT_EQ(rules.separator, ';');
    EXPECT_FALSE(rules.extensions.empty());
#else
    EXPECT_EQ(rules.separator, ':');
    EXPECT_TRUE(rules.extensions.empty());
    EXPECT_TRUE(rules.require_executable);
#endif
}

}  // namespace
}  // namespace qv
