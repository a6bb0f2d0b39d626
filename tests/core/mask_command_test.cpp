#include <gtest/gtest.h>

#include <string>

#include "core/text/unicode.h"
#include "support/test_support.h"

namespace qv {
namespace {

// Key-shaped strings are assembled so that no scanner takes this file for a
// leaked credential.
const std::string KEY = "sk-" + std::string(24, 'a') + "B3";
const std::string TOKEN = "ghp_" + std::string(30, 'x');

TEST(MaskCommand, WritesTheMaskedTextAsItIs) {
    const std::string input = "Merhaba İstanbul!\r\napi_key = " + KEY + "\nBearer " +
                              std::string(20, 'z') + "\n\nson satır, satır sonu yok";
    const test::CommandResult result = test::run_program("quenvarro", {"mask"}, input);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "Merhaba İstanbul!\r\napi_key = [MASKELENDİ:SECRET]\nBearer [MASKELENDİ:TOKEN]\n\n"
              "son satır, satır sonu yok");
}

TEST(MaskCommand, CountPrintsOnlyTheNumberOfRedactions) {
    struct Case {
        std::string input;
        std::string out;
    };
    const Case cases[] = {
        {"", "0\n"},
        {"hiçbir sır yok\n", "0\n"},
        // The key is masked first, then the setting around its marker.
        {"api_key = " + KEY + "\n", "2\n"},
        {TOKEN + " " + TOKEN + " postgres://u:p@h/db", "3\n"},
    };
    for (const Case& c : cases) {
        const test::CommandResult result =
            test::run_program("quenvarro", {"mask", "--count"}, c.input);
        EXPECT_EQ(result.exit_code, 0) << c.input << result.err;
        EXPECT_EQ(result.out, c.out) << c.input;
    }
}

TEST(MaskCommand, InputThatIsNotUtf8IsDecodedNotRefused) {
    // Not UTF-8, but Windows-1254: 0xFE is "ş" and 0xFD is "ı".
    test::CommandResult result =
        test::run_program("quenvarro", {"mask"}, "password: abcdefgh \xFE\xFD " + TOKEN + "\n");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "password: [MASKELENDİ:SECRET] şı [MASKELENDİ:GITHUB_TOKEN]\n");

    // UTF-16 with a byte-order mark.
    std::string utf16 = "\xFF\xFE";
    for (char c : "token " + TOKEN) {
        utf16 += c;
        utf16 += '\0';
    }
    result = test::run_program("quenvarro", {"mask"}, utf16);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "token [MASKELENDİ:GITHUB_TOKEN]");

    // Broken and cut-off sequences come out as valid text all the same, with
    // the secret between them masked.
    result = test::run_program("quenvarro", {"mask"}, "\xC3\x81\x8D\xE2\x82 " + TOKEN + " \xF0");
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(text::is_valid_utf8(result.out)) << result.out;
    EXPECT_NE(result.out.find(" [MASKELENDİ:GITHUB_TOKEN] "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("ghp_"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace qv
