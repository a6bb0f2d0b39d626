#include "core/text/regex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/errors.h"

namespace qv::text {
namespace {

TEST(Regex, FindReportsByteOffsetsOfTheMatchAndItsGroups) {
    const Regex re(R"((\w+)=(\d+)?;)");
    const std::string text = "önce şifre=; sayı=42;";
    auto match = re.find(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(text, 0), "şifre=;");
    EXPECT_EQ(match->group(text, 1), "şifre");
    EXPECT_FALSE(match->groups[2].matched());
    EXPECT_EQ(match->group(text, 2), "");

    match = re.find(text, match->end());
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(text, 1), "sayı");
    EXPECT_EQ(match->group(text, 2), "42");
    EXPECT_FALSE(re.find(text, match->end()));
    EXPECT_FALSE(re.find(text, text.size() + 1));
}

TEST(Regex, WordsBoundariesAndCaseFollowUnicode) {
    // "ş" is a letter, so there is no word boundary between it and "a".
    EXPECT_FALSE(Regex(R"(\babc\b)").contains("şabc"));
    EXPECT_TRUE(Regex(R"(\babc\b)").contains("ş abc."));
    EXPECT_TRUE(Regex("ÇĞÖ", {.caseless = true}).contains("çğö"));
    // The Kelvin sign is a capital k to Unicode's case folding.
    EXPECT_TRUE(Regex("k", {.caseless = true}).contains("\u212A"));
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
    EXPECT_EQ(re.replace_all(text, "$1=#"), 2u);
    EXPECT_EQ(text, "a=#, b=#, c: x");

    std::string untouched = "nothing here";
    const char* before = untouched.data();
    EXPECT_EQ(re.replace_all(untouched, "$1"), 0u);
    EXPECT_EQ(untouched, "nothing here");
    EXPECT_EQ(untouched.data(), before);
}

TEST(Regex, ReplaceAllGrowsPastItsFirstGuessOfTheOutputSize) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "x ";
    EXPECT_EQ(Regex("x").replace_all(text, "a much longer replacement"), 2000u);
    EXPECT_EQ(text.size(), 2000u * (25 + 1));
    EXPECT_EQ(text.substr(0, 27), "a much longer replacement a");
}

TEST(Regex, InvalidUtf8InTheSubjectNeverMatchesAndNeverFails) {
    const Regex re(R"(\bkey\d+\b)");
    std::string text = "\xFF key12 \xC3 key7\xE2\x82";
    EXPECT_EQ(re.replace_all(text, "K"), 2u);
    EXPECT_EQ(text, "\xFF K \xC3 K\xE2\x82");
    EXPECT_FALSE(Regex(".").contains("\xFF\xFE"));
}

TEST(Regex, HittingTheBacktrackingLimitFailsLoudlyUnlessLifted) {
    const std::string text = "<" + std::string(12u << 20, 'a') + ">";
    EXPECT_THROW(Regex("<.*?>").contains(text), std::runtime_error);
    EXPECT_TRUE(Regex("<.*?>", {.unlimited = true}).contains(text));
}

TEST(Regex, BadPatternIsAValueErrorNamingTheOffset) {
    try {
        Regex bad("ab(c");
        FAIL() << "compiled";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("offset 4"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace qv::text
