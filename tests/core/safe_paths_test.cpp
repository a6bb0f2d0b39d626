/*
 * Tests sanitize_filename, which turns a title or JSON value into one file-name component, and
 * safe_join, which joins sanitised parts below a root resolved through links. The tables show the
 * rules. Forbidden and control characters become underscores, runs of blanks collapse to one, and
 * blanks, dots and underscores are stripped from the ends. Bare device names get a leading
 * underscore, long names are cut by code points, and an empty result falls back to sohbet or the
 * given fallback.
 */
#include "core/security/safe_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/json/value.h"
#include "core/text/unicode.h"
#include "support/test_support.h"

namespace qv::security {
namespace {

namespace stdfs = std::filesystem;

TEST(SanitizeFilename, CasesFromTitlesToFileNames) {
    struct Case {
        std::string input;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"Proje planı", "Proje planı"},
        {"a/b:c", "a_b_c"},
        {"<>:\"/\\|?*x", "x"},  // all become "_", which the ends lose
        {"satır\tbir\nsatır\r\x01iki", "satır_bir_satır__iki"},
        {" ._ Başlık ._ ", "Başlık"},
        {"a  \u00A0\u3000 b", "a b"},
        {". . .  ..", "sohbet"},
        {"", "sohbet"},
        {"___", "sohbet"},
        {"con", "_con"},
        {"_CoN_", "_CoN"},
        {"LPT9", "_LPT9"},
        {"nul ", "_nul"},
        {"CON.txt", "CON.txt"},
        {"COM10", "COM10"},
        {"COM0", "COM0"},
        // Cutting must not leave a bare device name behind.
        {"CON " + std::string(86, '.') + "x", "_CON"},
    };
    // In the last case, 4 + 86 + 1 = 91 code points are cut to 90, dropping x. Stripping the
    // trailing dots and blank leaves CON, which then gets its underscore.
    for (const Case& c : cases) EXPECT_EQ(sanitize_filename(c.input), c.output) << c.input;
}

TEST(SanitizeFilename, LongTitlesAreCutToWholeCharactersWithoutTrailingBlankOrDot) {
    std::string title;
    for (int i = 0; i < 40; ++i) title += "çok uzun. ";
    // 40 repeats of 10 code points give 400, far over the default limit of 90.
    ASSERT_EQ(text::code_point_length(title), 400u);
    const std::string name = sanitize_filename(title);
    EXPECT_LE(text::code_point_length(name), 90u);
    EXPECT_TRUE(text::is_valid_utf8(name));
    EXPECT_NE(name.back(), ' ');
    EXPECT_NE(name.back(), '.');
    // The name is a prefix of the title, so the cut fell on a character boundary and nothing else
    // changed.
    EXPECT_EQ(name, title.substr(0, name.size()));

    const std::string plain(200, 'a');
    EXPECT_EQ(sanitize_filename(plain), std::string(90, 'a'));
    // The third argument limits code points, not bytes, so three two-byte letters give 6 bytes.
    EXPECT_EQ(sanitize_filename("çğıöşü", "x", 3), "çğı");
    // Cut to 5, the name is abc. followed by a blank; stripping the trailing blank and dot leaves
    // abc.
    EXPECT_EQ(sanitize_filename("abc. defgh", "x", 5), "abc");
    // A limit of 0 leaves nothing, so the fallback is used.
    EXPECT_EQ(sanitize_filename("... abc", "x", 0), "x");
}

TEST(SanitizeFilename, FallbackIsUsedAsGiven) {
    // The fallback is not sanitised: con gets no underscore and a/b keeps its slash.
    EXPECT_EQ(sanitize_filename("..", "con"), "con");
    EXPECT_EQ(sanitize_filename("  ", "a/b"), "a/b");
    // A null JSON value gives the default fallback, a number is written as text, and a string is
    // sanitised like a title.
    EXPECT_EQ(sanitize_filename(json::Value()), "sohbet");
    EXPECT_EQ(sanitize_filename(json::Value(), "boş"), "boş");
    EXPECT_EQ(sanitize_filename(json::Value(42)), "42");
    EXPECT_EQ(sanitize_filename(json::Value("a:b")), "a_b");
}

TEST(SafeJoin, PartsAreSanitisedAndStayBelowTheRoot) {
    test::TempDir dir;
    const stdfs::path root = stdfs::canonical(dir.path());
    EXPECT_EQ(safe_join(root), root);
    EXPECT_EQ(safe_join(root, {"Proje", "Başlık: 1"}), root / "Proje" / "Başlık_ 1");
    EXPECT_EQ(safe_join(root, {".."}), root / "sohbet");
    // Slashes inside a part become underscores, giving .._.._etc_passwd; stripping the ends leaves
    // one name below the root.
    EXPECT_EQ(safe_join(root, {"../../etc/passwd"}), root / "etc_passwd");
    EXPECT_EQ(safe_join(root, {"/etc"}), root / "etc");
    // Windows forms of absolute and parent paths.
    EXPECT_EQ(safe_join(root, {"C:\\Windows\\System32"}), root / "C__Windows_System32");
    EXPECT_EQ(safe_join(root, {"D:"}), root / "D");
    EXPECT_EQ(safe_join(root, {"\\\\server\\share"}), root / "server_share");
    // Separators inside a part become underscores and only the ends are stripped, so the .. in the
    // middle of a/../../b stays as text.
    EXPECT_EQ(safe_join(root, {"..\\..\\x", "a/../../b"}), root / "x" / "a_.._.._b");
    EXPECT_EQ(safe_join(root, {"", ".", "CON"}), root / "sohbet" / "sohbet" / "_CON");
    // The root is made canonical: a trailing separator is dropped, and a .. after folders that do
    // not exist still removes the last one.
    EXPECT_EQ(safe_join(dir.path() / "", {"a"}), root / "a");
    EXPECT_EQ(safe_join(root / "not" / "there" / "..", {"a"}), root / "not" / "a");
}

TEST(SafeJoin, RootIsResolvedThroughLinks) {
    test::TempDir dir;
    const stdfs::path real = stdfs::canonical(dir.path());
    stdfs::create_directory(real / "real");
    stdfs::create_directory_symlink(real / "real", real / "alias");
    EXPECT_EQ(safe_join(real / "alias", {"x"}), real / "real" / "x");
}

TEST(SafeJoin, LinkLeadingOutOfTheRootIsBlocked) {
    test::TempDir dir;
    const stdfs::path base = stdfs::canonical(dir.path());
    stdfs::create_directory(base / "root");
    stdfs::create_directory(base / "outside");
    stdfs::create_directory_symlink(base / "outside", base / "root" / "escape");
    stdfs::create_directory_symlink(base / "root", base / "root" / "inside");

    // A link that resolves to the root itself is allowed and leads to root/x.
    EXPECT_EQ(safe_join(base / "root", {"inside", "x"}), base / "root" / "x");
    try {
        // A link out of the root is refused with a ValueError carrying this fixed message.
        safe_join(base / "root", {"escape", "x"});
        FAIL() << "joined through a link out of the root";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Güvensiz çıktı yolu engellendi.");
    }
}

}  // namespace
}  // namespace qv::security
