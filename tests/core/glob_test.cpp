/*
 * Tests shell-style name matching and path globbing. match_name and a precompiled NamePattern are
 * run over one table of pattern and name pairs, so the two must agree row by row. has_glob_magic
 * is checked for the three wildcard characters. The GlobTree fixture builds a small tree with
 * hidden files and folders, a two-byte name and a folder holding only a dot file. It then compares
 * glob results as relative paths for the dot-name rules, bracket sets, "**" spanning, folder-only
 * middle parts, existence, listing order and folder links.
 */
#include "core/fs/glob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "core/fs/files.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

// One table row: expected is the answer both the free function and the compiled pattern must give.
struct NameCase {
    const char* pattern;
    const char* name;
    bool ignore_case;
    bool expected;
};

TEST(MatchName, FollowsShellPatternRules) {
    const NameCase cases[] = {
        {"*.exe", "code.exe", false, true},
        {"*.exe", "code.exe.bak", false, false},
        {"*", "", false, true},
        {"?", "", false, false},
        {"a?c", "abc", false, true},
        {"a?c", "ac", false, false},
        {"?.txt", "ç.txt", false, true},  // one character, two bytes
        {"[ab]x", "bx", false, true},
        {"[ab]x", "cx", false, false},
        {"[!a]b", "bb", false, true},
        {"[!a]b", "ab", false, false},
        {"[a-c]", "b", false, true},
        {"[c-a]", "b", false, false},  // a reversed range holds nothing
        {"[]]x", "]x", false, true},   // ']' first is a member
        {"[!]]x", "ax", false, true},
        {"[a-", "[a-", false, true},  // never closed: literal
        {"x[", "x[", false, true},
        {"[é]", "é", false, true},
        {"*a*b*", "xxaxxbxx", false, true},
        {"*a*b", "xxaxxbxx", false, false},
        {"CODE.EXE", "code.exe", false, false},
        {"CODE.EXE", "code.exe", true, true},
        {"STRASSE*", "straße.txt", true, true},  // full case folding
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(fs::match_name(c.pattern, c.name, c.ignore_case), c.expected)
            << c.pattern << " vs " << c.name << (c.ignore_case ? " (any case)" : "");
        // The pattern is compiled once per row, and the compiled form must give the same answer as
        // the direct match.
        const fs::NamePattern compiled(c.pattern, c.ignore_case);
        EXPECT_EQ(compiled.matches(c.name), c.expected) << c.pattern << " vs " << c.name;
    }
}

// Eight stars against 200 'a's with no 'b' give a backtracking matcher a huge number of splits to
// try, so the test finishes in time only if the matcher avoids that.
TEST(MatchName, StaysFastOnPathologicalPatterns) {
    // Exponential backtracking would take far longer than the test run.
    EXPECT_FALSE(fs::match_name("*a*a*a*a*a*a*a*a*b", std::string(200, 'a'), false));
}

TEST(HasGlobMagic, SeesStarQuestionMarkAndBracket) {
    EXPECT_TRUE(fs::has_glob_magic("a/*"));
    EXPECT_TRUE(fs::has_glob_magic("a?"));
    EXPECT_TRUE(fs::has_glob_magic("a[b]"));
    // Backslashes, spaces and parentheses are not wildcard characters, so an ordinary Windows path
    // reports no magic.
    EXPECT_FALSE(fs::has_glob_magic("C:\\Program Files\\x (86)\\y.exe"));
}

class GlobTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // Names such as sub/deeper/d.txt need their folders created by write, and empty/.keep
        // gives a folder whose only entry is hidden.
        for (const char* file :
             {"a.txt", "b.md", ".hidden.txt", "ç.txt", "sub/c.txt", "sub/deeper/d.txt",
              "sub/.secret/e.txt", ".dotdir/f.txt", "empty/.keep"}) {
            dir.write(file, "x");
        }
    }

    // Matches as paths relative to the tree, as a set: listing order is
    // whatever the file system gives.
    std::set<std::string> matches(const std::string& pattern) const {
        std::set<std::string> out;
        // The pattern is joined under the tree root, so glob returns paths under that root, and
        // they are made relative again for comparison.
        for (const stdfs::path& p : fs::glob(dir.path() / fs::path_from_text(pattern))) {
            // generic_string gives '/' separators on every platform, so the expected sets can be
            // written with '/'.
            out.insert(p.lexically_relative(dir.path()).generic_string());
        }
        return out;
    }

    test::TempDir dir;
};

TEST_F(GlobTree, WildcardsSkipNamesBeginningWithADot) {
    EXPECT_EQ(matches("*.txt"), (std::set<std::string>{"a.txt", "ç.txt"}));
    // Folders match too (sub, empty), but .hidden.txt and .dotdir do not.
    EXPECT_EQ(matches("*"), (std::set<std::string>{"a.txt", "b.md", "ç.txt", "sub", "empty"}));
    // The two-byte "ç" counts as the one character that '?' stands for.
    EXPECT_EQ(matches("?.txt"), (std::set<std::string>{"a.txt", "ç.txt"}));
}

TEST_F(GlobTree, APatternBeginningWithADotMatchesDotNames) {
    // The pattern has a single part, so only top-level dot names match, and .dotdir/f.txt is not
    // reached.
    EXPECT_EQ(matches(".*"), (std::set<std::string>{".hidden.txt", ".dotdir"}));
    EXPECT_EQ(matches("empty/.k*"), (std::set<std::string>{"empty/.keep"}));
}

TEST_F(GlobTree, BracketSets) {
    EXPECT_EQ(matches("[ab].*"), (std::set<std::string>{"a.txt", "b.md"}));
    // A negated set still does not match a leading dot: .hidden.txt and .dotdir stay out.
    EXPECT_EQ(matches("[!ab]*"), (std::set<std::string>{"ç.txt", "sub", "empty"}));
}

TEST_F(GlobTree, DoubleStarSpansAnyDepthButNoHiddenFolders) {
    // a.txt matches through zero levels, while sub/.secret/e.txt and .dotdir/f.txt are left out
    // because "**" does not descend into hidden folders.
    EXPECT_EQ(matches("**/*.txt"),
              (std::set<std::string>{"a.txt", "ç.txt", "sub/c.txt", "sub/deeper/d.txt"}));
    EXPECT_EQ(matches("sub/**/d.txt"), (std::set<std::string>{"sub/deeper/d.txt"}));
    // Zero levels count too.
    EXPECT_EQ(matches("sub/**/c.txt"), (std::set<std::string>{"sub/c.txt"}));
    // A trailing "**" yields the folder itself and every folder and file under it.
    EXPECT_EQ(matches("sub/**"),
              (std::set<std::string>{"sub", "sub/c.txt", "sub/deeper", "sub/deeper/d.txt"}));
    // "**/**" spans the same levels once.
    EXPECT_EQ(matches("**/**/d.txt"), (std::set<std::string>{"sub/deeper/d.txt"}));
}

TEST_F(GlobTree, WildcardsInTheMiddleMatchFoldersOnly) {
    EXPECT_EQ(matches("*/c.txt"), (std::set<std::string>{"sub/c.txt"}));
    EXPECT_EQ(matches("*/*/d.txt"), (std::set<std::string>{"sub/deeper/d.txt"}));
    // The trailing slash keeps only folders, which excludes the file sub/c.txt.
    EXPECT_EQ(matches("sub/*/"), (std::set<std::string>{"sub/deeper"}));
}

TEST_F(GlobTree, ReturnsOnlyExistingPaths) {
    EXPECT_TRUE(matches("nope/*").empty());
    EXPECT_TRUE(matches("nope/**").empty());
    EXPECT_TRUE(matches("sub/*/missing.txt").empty());
    EXPECT_TRUE(matches("*.none").empty());
    EXPECT_TRUE(fs::glob(dir.path() / "a.txt" / "*").empty());  // a file is no folder
}

TEST_F(GlobTree, ResultsKeepTheListingOrderOfTheFileSystem) {
    std::vector<std::string> listed;
    for (const auto& entry : stdfs::directory_iterator(dir.path())) {
        const std::string name = fs::path_text(entry.path().filename());
        // The expected list drops dot names the way "*" does, so the two lists can be compared
        // item by item in listing order.
        if (name.front() != '.') listed.push_back(name);
    }
    std::vector<std::string> globbed;
    for (const stdfs::path& p : fs::glob(dir.path() / "*"))
        globbed.push_back(fs::path_text(p.filename()));
    EXPECT_EQ(globbed, listed);
}

TEST_F(GlobTree, DoesNotFollowFolderLinksWhenSpanningLevels) {
    std::error_code ec;
    // The link points back at the tree root, so following it while spanning "**" would reach the
    // same files again without end.
    stdfs::create_directory_symlink(dir.path(), dir.path() / "sub" / "loop", ec);
    // Some platforms or permissions refuse to create a folder link, and then the test is skipped
    // rather than failed.
    if (ec) GTEST_SKIP() << "cannot create a folder link here";
    // d.txt is found once, through the real path only, because "**" does not enter the link.
    EXPECT_EQ(matches("**/d.txt"), (std::set<std::string>{"sub/deeper/d.txt"}));
    // The link itself is still an entry that a pattern can name.
    EXPECT_EQ(matches("sub/loop/a.txt"), (std::set<std::string>{"sub/loop/a.txt"}));
}

}  // namespace
}  // namespace qv
