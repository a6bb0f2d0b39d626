/*
 * Tests qv::text::Regex, a compiled pattern whose find returns byte offsets into UTF-8 text;
 * contains and an in-place replace_all are built on it. The cases cover group offsets, Unicode
 * word boundaries, case folding and spaces, and the line and dot options. They also cover
 * replacement references, the empty-match rule, start windows bounded by a last start or a
 * StartFinder, invalid UTF-8 subjects, the backtracking limit and compile errors.
 */
#include "core/text/regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "core/errors.h"

namespace qv::text {
namespace {

TEST(Regex, FindReportsByteOffsetsOfTheMatchAndItsGroups) {
    const Regex re(R"((\w+)=(\d+)?;)");
    // Offsets are in bytes: the text before the first match is 6 bytes but 5 characters, because ö
    // takes two.
    const std::string text = "önce şifre=; sayı=42;";
    auto match = re.find(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(text, 0), "şifre=;");
    EXPECT_EQ(match->group(text, 1), "şifre");
    // Group 2 took no part in the match, and group() then returns empty text rather than failing.
    EXPECT_FALSE(match->groups[2].matched());
    EXPECT_EQ(match->group(text, 2), "");

    match = re.find(text, match->end());
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(text, 1), "sayı");
    EXPECT_EQ(match->group(text, 2), "42");
    EXPECT_FALSE(re.find(text, match->end()));
    // A start past the end of the text gives no match rather than an error.
    EXPECT_FALSE(re.find(text, text.size() + 1));
}

TEST(Regex, WordsBoundariesAndCaseFollowUnicode) {
    // "ş" is a letter, so there is no word boundary between it and "a".
    EXPECT_FALSE(Regex(R"(\babc\b)").contains("şabc"));
    EXPECT_TRUE(Regex(R"(\babc\b)").contains("ş abc."));
    EXPECT_TRUE(Regex("ÇĞÖ", {.caseless = true}).contains("çğö"));
    // The Kelvin sign is a capital k to Unicode's case folding.
    EXPECT_TRUE(Regex("k", {.caseless = true}).contains("\u212A"));
    // U+3000, the ideographic space, counts as \s.
    EXPECT_TRUE(Regex(R"(a\sb)").contains("a\u3000b"));
}

TEST(Regex, OptionsForLinesAndDots) {
    EXPECT_FALSE(Regex("a.b").contains("a\nb"));
    EXPECT_TRUE(Regex("a.b", {.dot_all = true}).contains("a\nb"));
    EXPECT_FALSE(Regex("^b").contains("a\nb"));
    EXPECT_TRUE(Regex("^b", {.multiline = true}).contains("a\nb"));
}

TEST(Regex, ReplaceAllUsesGroupsAndLeavesTextWithoutMatchAlone) {
    const Regex re(R"((\w+):\s*\d+)");
    std::string text = "a: 1, b:22, c: x";
    // a: 1 and b:22 match; c: x has no digits after the colon and stays.
    EXPECT_EQ(re.replace_all(text, "$1=#"), 2u);
    EXPECT_EQ(text, "a=#, b=#, c: x");

    std::string untouched = "nothing here";
    const char* before = untouched.data();
    EXPECT_EQ(re.replace_all(untouched, "$1"), 0u);
    EXPECT_EQ(untouched, "nothing here");
    // With no match the string is not rebuilt, so its buffer address is unchanged.
    EXPECT_EQ(untouched.data(), before);
}

TEST(Regex, FindStopsTryingStartsAtTheLastStart) {
    const std::string text = "ab xab yab";
    for (const bool bounded : {false, true}) {
        const Regex re(R"(\w?ab)", {.bounded_start = bounded});
        // Only starts from 1 to 3 are tried: \w?ab fails at 1 and 2 and matches xab at 3. With a
        // last start of 2 there is no match.
        auto match = re.find(text, 1, 3);
        ASSERT_TRUE(match) << bounded;
        EXPECT_EQ(match->begin(), 3u) << bounded;
        EXPECT_FALSE(re.find(text, 1, 2)) << bounded;
        // A match may run past the last start.
        match = re.find(text, 6, 7);
        ASSERT_TRUE(match) << bounded;
        EXPECT_EQ(match->group(text, 0), "yab") << bounded;
        EXPECT_FALSE(re.find(text, 6, 6)) << bounded;
        // A last start before the first start leaves nothing to try.
        EXPECT_FALSE(re.find(text, 5, 4)) << bounded;
    }
}

TEST(Regex, ReplaceAllSearchesOnlyTheFindersWindows) {
    const Regex re(R"(\d+)", {.bounded_start = true});
    // Only numbers that begin right after a "#" are replaced.
    const StartFinder after_hash = [](std::string_view text,
                                      std::size_t from) -> std::optional<StartWindow> {
        // Searching from one before from lets a # that sits just before the search position still
        // open a window.
        const std::size_t hash = from == 0 ? text.find('#') : text.find('#', from - 1);
        if (hash == std::string_view::npos) return std::nullopt;
        return StartWindow{hash + 1, hash + 1};
    };
    std::string text = "12 #34 5#6 #x7";
    // 34 and 6 follow a #, while 12 follows none. At #x7 the window is position 12, which holds x,
    // and bounded_start keeps the 7 at 13 from being tried.
    EXPECT_EQ(re.replace_all(text, "N", after_hash), 2u);
    EXPECT_EQ(text, "12 #N 5#N #x7");

    // A finder whose window lies before the search position cannot stall it.
    const StartFinder behind = [](std::string_view, std::size_t) -> std::optional<StartWindow> {
        return StartWindow{0, 0};
    };
    std::string digits = "1 2 3";
    // After the first 1 is replaced, the window at 0 lies behind the position. The run ends
    // instead of looping, so only one replacement is made.
    EXPECT_EQ(re.replace_all(digits, "N", behind), 1u);
    EXPECT_EQ(digits, "N 2 3");
}

TEST(Regex, ReplacementReferencesAndEmptyMatches) {
    std::string text = "k=v; a=";
    // ${key} and $2 name groups, ${2} is the same group in braces, and $$ is a literal dollar. In
    // a= the optional second group is unmatched and adds nothing.
    EXPECT_EQ(Regex(R"((?<key>\w)=(\w)?)").replace_all(text, "${key}:$2${2}$$"), 2u);
    EXPECT_EQ(text, "k:vv$; a:$");

    // After an empty match the next one may not be empty at the same place.
    text = "axxb";
    // The matches are empty at 0, xx at 1..3, empty at 3 before b, and empty at the end.
    EXPECT_EQ(Regex("x*").replace_all(text, "-"), 4u);
    EXPECT_EQ(text, "-a--b-");
    text = "çğ";
    // The empty pattern matches at character boundaries, not bytes: ç and ğ are two bytes each but
    // give only 3 places.
    EXPECT_EQ(Regex("").replace_all(text, "."), 3u);
    EXPECT_EQ(text, ".ç.ğ.");

    for (const char* bad : {"$", "$x", "${1", "$3", "${name}"}) {
        std::string subject = "ab";
        // Each bad reference throws before the subject changes: a lone $, $ before a non-digit, an
        // unclosed brace, a group past 2 and an unknown name.
        EXPECT_THROW(Regex("(a)(b)").replace_all(subject, bad), ValueError) << bad;
        EXPECT_EQ(subject, "ab");
    }
}

TEST(Regex, ReplaceAllGrowsPastItsFirstGuessOfTheOutputSize) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "x ";
    EXPECT_EQ(Regex("x").replace_all(text, "a much longer replacement"), 2000u);
    // Each 1-byte x becomes 25 bytes, so 2000 pairs of x and a blank grow to 2000 × 26 bytes.
    EXPECT_EQ(text.size(), 2000u * (25 + 1));
    EXPECT_EQ(text.substr(0, 27), "a much longer replacement a");
}

TEST(Regex, InvalidUtf8InTheSubjectNeverMatchesAndNeverFails) {
    const Regex re(R"(\bkey\d+\b)");
    // Invalid and truncated bytes sit next to valid words; both keys are still replaced and the
    // invalid bytes are kept as they were.
    std::string text = "\xFF key12 \xC3 key7\xE2\x82";
    EXPECT_EQ(re.replace_all(text, "K"), 2u);
    EXPECT_EQ(text, "\xFF K \xC3 K\xE2\x82");
    EXPECT_FALSE(Regex(".").contains("\xFF\xFE"));
}

TEST(Regex, HittingTheBacktrackingLimitFailsLoudlyUnlessLifted) {
    // About 12 million a characters lie between < and >, so the lazy .*? must grow one character
    // at a time. By default this is expected to hit the limit and throw; unlimited lifts it.
    const std::string text = "<" + std::string(12u << 20, 'a') + ">";
    EXPECT_THROW(Regex("<.*?>").contains(text), std::runtime_error);
    EXPECT_TRUE(Regex("<.*?>", {.unlimited = true}).contains(text));
}

TEST(Regex, BadPatternIsAValueErrorNamingTheOffset) {
    try {
        Regex bad("ab(c");
        FAIL() << "compiled";
    } catch (const ValueError& e) {
        // Offset 4 is the byte length of the pattern, where the unclosed group is reported.
        EXPECT_NE(std::string(e.what()).find("offset 4"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qv::text
