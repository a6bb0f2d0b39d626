#include "core/security/redaction.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/json/value.h"

namespace qv::security {
namespace {

// Key-shaped strings are assembled here rather than written out, so that no
// scanner mistakes the test source for a leaked credential.
std::string run(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::string BODY20 = run("aB3_", 5);         // 20 characters, key alphabet
const std::string ALNUM20 = run("aB3x", 5);        // 20 letters and digits
const std::string AWS16 = run("AB12", 4);          // 16 upper-case letters and digits
const std::string TOKEN30 = run("aZ9.-_~+/=", 3);  // 30 bearer-token characters
const std::string JWT = "eyJ" + run("hbGci", 3) + "." + run("eyJzd", 3) + "." + run("SflKx", 2);

struct Case {
    const char* name;
    std::string input;
    std::string output;
    std::size_t count;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(redact_secrets(c.input), c.output) << c.name;
        EXPECT_EQ(count_redactions(c.input), c.count) << c.name;
        // Masking its own output changes nothing more.
        EXPECT_EQ(redact_secrets(c.output), c.output) << c.name;
    }
}

TEST(Redaction, TextWithoutSecretsComesBackIdentical) {
    const std::vector<std::string> texts = {
        "",
        "Merhaba, bu projede İstanbul'daki sunucuyu nasıl yapılandırırım?",
        "```cpp\nint main() { return 0; }\n```",
        "sk-short ghp_tooShort AKIA123 Bearer abc eyJabc.def.ghi",
        "password = 1234567 ve secret: kısa",  // values of 7 characters
        "password_hash = abcdefghijkl",        // no word boundary after the name
        "postgres:// -----BEGIN PRIVATE KEY----- without an end",
        "\xFF\xFE invalid bytes stay as they are \xC3",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(redact_secrets(text), text);
        EXPECT_EQ(count_redactions(text), 0u);
    }
}

TEST(Redaction, PrivateKeyBlocksOfEveryKindBecomeOneMarker) {
    const std::string key_lines = "MIIEpAIBAAKCAQEA" + BODY20 + "\nsk-" + BODY20 + "\n";
    std::vector<Case> cases;
    for (const char* kind : {"RSA ", "EC ", "OPENSSH ", "DSA ", "", "rsa ", "openssh "}) {
        const std::string lower = std::string(kind);
        cases.push_back({kind,
                         "önce\n-----begin " + lower + "private key-----\n" + key_lines +
                             "-----END " + lower + "PRIVATE KEY-----\nsonra",
                         "önce\n[MASKELENDİ:PRIVATE_KEY]\nsonra", 1});
    }
    cases.push_back({"kinds of the markers differ",
                     "-----BEGIN RSA PRIVATE KEY-----\nabc\n-----END EC PRIVATE KEY-----",
                     "[MASKELENDİ:PRIVATE_KEY]", 1});
    cases.push_back({"two blocks end at their nearest end marker",
                     "-----BEGIN PRIVATE KEY-----\na\n-----END PRIVATE KEY----- arada "
                     "-----BEGIN EC PRIVATE KEY-----\nb\n-----END EC PRIVATE KEY-----",
                     "[MASKELENDİ:PRIVATE_KEY] arada [MASKELENDİ:PRIVATE_KEY]", 2});
    cases.push_back({"an unended block after an ended one",
                     "-----BEGIN PRIVATE KEY-----\na\n-----END PRIVATE KEY-----\n-----BEGIN "
                     "PRIVATE KEY-----\nb",
                     "[MASKELENDİ:PRIVATE_KEY]\n-----BEGIN PRIVATE KEY-----\nb", 1});
    cases.push_back({"a public key is no secret",
                     "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----",
                     "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----", 0});
    expect_cases(cases);
}

TEST(Redaction, PrivateKeyBlockOfManyMegabytesIsStillOneMatch) {
    const std::string text = "önce -----BEGIN PRIVATE KEY-----\n" + std::string(12u << 20, 'A') +
                             "\n-----END PRIVATE KEY----- sonra";
    EXPECT_EQ(redact_secrets(text), "önce [MASKELENDİ:PRIVATE_KEY] sonra");
}

TEST(Redaction, VendorKeysAndTokens) {
    expect_cases({
        {"openai", "anahtar: sk-" + BODY20 + " tamam", "anahtar: [MASKELENDİ:OPENAI_KEY] tamam", 1},
        {"openai project", "sk-proj-" + BODY20, "[MASKELENDİ:OPENAI_KEY]", 1},
        {"openai service account", "(sk-svcacct-" + BODY20 + ")", "([MASKELENDİ:OPENAI_KEY])", 1},
        {"openai 15 characters", "sk-" + BODY20.substr(0, 15), "sk-" + BODY20.substr(0, 15), 0},
        {"openai is case-sensitive", "SK-" + BODY20, "SK-" + BODY20, 0},
        {"anthropic in lower case goes to the earlier rule", "sk-ant-api03-" + BODY20,
         "[MASKELENDİ:OPENAI_KEY]", 1},
        {"anthropic in other letter case", "SK-Ant-" + BODY20, "[MASKELENDİ:ANTHROPIC_KEY]", 1},
        {"github personal", "ghp_" + ALNUM20, "[MASKELENDİ:GITHUB_TOKEN]", 1},
        {"github other kinds",
         "gho_" + ALNUM20 + " ghu_" + ALNUM20 + " ghs_" + ALNUM20 + " ghr_" + ALNUM20,
         "[MASKELENDİ:GITHUB_TOKEN] [MASKELENDİ:GITHUB_TOKEN] [MASKELENDİ:GITHUB_TOKEN] "
         "[MASKELENDİ:GITHUB_TOKEN]",
         4},
        {"github 19 characters", "ghp_" + ALNUM20.substr(1), "ghp_" + ALNUM20.substr(1), 0},
        {"github unknown kind", "ghx_" + ALNUM20, "ghx_" + ALNUM20, 0},
        {"aws long-term", "id=AKIA" + AWS16 + ".", "id=[MASKELENDİ:AWS_ACCESS_KEY].", 1},
        {"aws temporary", "ASIA" + AWS16, "[MASKELENDİ:AWS_ACCESS_KEY]", 1},
        {"aws with a 17th character", "AKIA" + AWS16 + "Z", "AKIA" + AWS16 + "Z", 0},
        {"aws in lower case", "akia" + AWS16, "akia" + AWS16, 0},
        {"jwt", "token " + JWT + " bitti", "token [MASKELENDİ:JWT] bitti", 1},
        {"anthropic 15 characters", "SK-ANT-" + BODY20.substr(0, 15),
         "SK-ANT-" + BODY20.substr(0, 15), 0},
        {"anthropic glued to a word", "x" + std::string("SK-ANT-") + BODY20,
         "x" + std::string("SK-ANT-") + BODY20, 0},
        {"jwt with a short signature", JWT.substr(0, JWT.size() - 3), JWT.substr(0, JWT.size() - 3),
         0},
        {"jwt without the header start", "eyX" + JWT.substr(3), "eyX" + JWT.substr(3), 0},
        {"jwt glued to a word", "_" + JWT, "_" + JWT, 0},
    });
}

TEST(Redaction, BearerTokensWhateverTheSpacingAndCase) {
    expect_cases({
        {"header", "Authorization: Bearer " + TOKEN30, "Authorization: Bearer [MASKELENDİ:TOKEN]",
         1},
        {"case and spacing", "bEaReR \t\n " + TOKEN30 + "\"", "Bearer [MASKELENDİ:TOKEN]\"", 1},
        {"18 characters", "Bearer " + TOKEN30.substr(0, 18), "Bearer [MASKELENDİ:TOKEN]", 1},
        {"17 characters", "Bearer " + TOKEN30.substr(0, 17), "Bearer " + TOKEN30.substr(0, 17), 0},
        {"no boundary before the word", "xBearer " + TOKEN30, "xBearer " + TOKEN30, 0},
    });
}

TEST(Redaction, WhiteSpaceOfBearerAndSettingsMaySpanLines) {
    expect_cases({
        {"bearer", "Bearer\r\n  " + TOKEN30 + "\n", "Bearer [MASKELENDİ:TOKEN]\n", 1},
        {"setting", "password\n:\n  abcdefgh\n", "password\n:\n  [MASKELENDİ:SECRET]\n", 1},
    });
}

TEST(Redaction, SecretSettingsKeepTheirNameAndSeparator) {
    expect_cases({
        {"plain", "password: hunter2!x", "password: [MASKELENDİ:SECRET]", 1},
        {"quoted value loses its quotes", "PASSWORD = \"hunter2!x\";",
         "PASSWORD = [MASKELENDİ:SECRET];", 1},
        {"single quotes", "client-secret='abcdefgh'", "client-secret=[MASKELENDİ:SECRET]", 1},
        {"names",
         "api_key=abcdefgh apiKey:abcdefgh access-token = abcdefgh auth_token:abcdefgh "
         "passwd=abcdefgh",
         "api_key=[MASKELENDİ:SECRET] apiKey:[MASKELENDİ:SECRET] access-token = "
         "[MASKELENDİ:SECRET] "
         "auth_token:[MASKELENDİ:SECRET] passwd=[MASKELENDİ:SECRET]",
         5},
        {"value ends at a comma", "{secret: abcdefghij, user: ali}",
         "{secret: [MASKELENDİ:SECRET], user: ali}", 1},
        {"7 characters", "password=abcdefg", "password=abcdefg", 0},
        {"a key as the value is masked twice", "api_key = sk-" + BODY20,
         "api_key = [MASKELENDİ:SECRET]", 2},
    });
}

TEST(Redaction, DatabaseUrlsUpToTheNextBlankOrQuote) {
    expect_cases({
        {"in a sentence", "Bağlantı postgresql://ali:gizli@db.local:5432/app adresinde.",
         "Bağlantı [MASKELENDİ:DATABASE_URL] adresinde.", 1},
        {"quoted", "url = \"mongodb+srv://u:p@x.net/db\"", "url = \"[MASKELENDİ:DATABASE_URL]\"",
         1},
        {"angle brackets and letter case", "<REDIS://h:6379/0> <MySQL://root@h/db>",
         "<[MASKELENDİ:DATABASE_URL]> <[MASKELENDİ:DATABASE_URL]>", 2},
        {"postgres", "postgres://h/db\nnext", "[MASKELENDİ:DATABASE_URL]\nnext", 1},
        {"unknown scheme", "postgresx://h/db sqlite://x", "postgresx://h/db sqlite://x", 0},
        {"glued to a word", "xredis://h:6379", "xredis://h:6379", 0},
    });
}

TEST(Redaction, BoundariesAndCaseFollowUnicode) {
    expect_cases({
        // Turkish letters are word characters, so they break a boundary.
        {"letter after", "AKIA" + AWS16 + "ş", "AKIA" + AWS16 + "ş", 0},
        {"letter before", "çAKIA" + AWS16, "çAKIA" + AWS16, 0},
        {"punctuation is a boundary", "«AKIA" + AWS16 + "»", "«[MASKELENDİ:AWS_ACCESS_KEY]»", 1},
        // The key alphabet is ASCII even where the rule ignores case: the
        // Kelvin sign would otherwise pass for a k and extend the key.
        {"kelvin sign", "SK-ANT-" + run("a", 16) + "\u212A", "SK-ANT-" + run("a", 16) + "\u212A",
         0},
        {"unicode white space", "Bearer\u00A0" + TOKEN30, "Bearer [MASKELENDİ:TOKEN]", 1},
        // The long s and the Kelvin sign are an s and a k to Unicode's case
        // folding, so the case-insensitive prefixes and names take them.
        {"long s and kelvin sign in a key prefix", "\u017F\u212A-ANT-" + BODY20,
         "[MASKELENDİ:ANTHROPIC_KEY]", 1},
        {"long s in a setting name", "pa\u017F\u017Fword: abcdefgh",
         "pa\u017F\u017Fword: [MASKELENDİ:SECRET]", 1},
        {"kelvin sign in a setting name", "access_to\u212Aen\u00A0= abcdefgh",
         "access_to\u212Aen\u00A0= [MASKELENDİ:SECRET]", 1},
        {"long s in a scheme", "PO\u017FTGRE\u017FQL://h/db", "[MASKELENDİ:DATABASE_URL]", 1},
    });
}

// Names matched without regard to case take the Turkish İ and ı for i, as
// Unicode case matching does; white space is the Unicode set, with U+001C to
// U+001F. The explicit classes of key material stay ASCII.
TEST(Redaction, TurkishCaseFormsAndInformationSeparators) {
    expect_cases({
        {"dotted capital I in a setting", "APİ_KEY: abcdefgh", "APİ_KEY: [MASKELENDİ:SECRET]", 1},
        {"dotless i in a setting", "apı_key: abcdefgh", "apı_key: [MASKELENDİ:SECRET]", 1},
        {"client secret, dotted", "CLİENT_SECRET=abcdefgh", "CLİENT_SECRET=[MASKELENDİ:SECRET]", 1},
        {"client secret, dotless", "clıent_secret=abcdefgh", "clıent_secret=[MASKELENDİ:SECRET]",
         1},
        {"scheme", "REDİS://h:6379/0 sonra", "[MASKELENDİ:DATABASE_URL] sonra", 1},
        {"private key markers", "-----BEGİN PRİVATE KEY-----\nabc\n-----END PRıVATE KEY-----",
         "[MASKELENDİ:PRIVATE_KEY]", 1},
        {"unit separator after Bearer", "Bearer\x1f" + TOKEN30, "Bearer [MASKELENDİ:TOKEN]", 1},
        {"file separator before the colon", "password\x1c: abcdefgh",
         "password\x1c: [MASKELENDİ:SECRET]", 1},
        {"a separator ends the value", "password=abcdefgh\x1dsonra",
         "password=[MASKELENDİ:SECRET]\x1dsonra", 1},
        {"a separator ends a url", "mysql://root@h/db\x1eson", "[MASKELENDİ:DATABASE_URL]\x1eson",
         1},
        // Still ASCII: the long s is no token character, the Kelvin sign no
        // letter of an AWS key.
        {"long s in a bearer token", "Bearer " + TOKEN30.substr(0, 17) + "\u017F",
         "Bearer " + TOKEN30.substr(0, 17) + "\u017F", 0},
        {"kelvin sign in an aws key", "AKIA" + AWS16.substr(0, 15) + "\u212A",
         "AKIA" + AWS16.substr(0, 15) + "\u212A", 0},
        // Other letters keep their meaning: no i in "passwd".
        {"dotless i is no other letter", "passwıd=abcdefgh", "passwıd=abcdefgh", 0},
    });
}

// A run of token characters is tried from its first start at a word
// boundary only; starts without a boundary, and starts in later runs, are
// still found.
TEST(Redaction, JwtStartsInOneRunOfTokenCharacters) {
    const std::string seg2 = "." + run("eyJzd", 3);
    const std::string seg3 = "." + run("SflKx", 2);
    expect_cases({
        {"a start without a boundary before one with it",
         "xeyJ" + run("a", 12) + "-eyJ" + run("b", 12) + seg2 + seg3,
         "xeyJ" + run("a", 12) + "-[MASKELENDİ:JWT]", 1},
        {"the first start takes the whole run", "-eyJaaa-eyJ" + run("c", 20) + seg2 + seg3,
         "-[MASKELENDİ:JWT]", 1},
        {"a run of starts without a dot, then a token", run("-eyJ", 5000) + " " + JWT,
         run("-eyJ", 5000) + " [MASKELENDİ:JWT]", 1},
        {"starts whose first segment is too short",
         run("-eyJ", 3) + ".abcdefghijkl.abcdefghij " + JWT,
         run("-eyJ", 3) + ".abcdefghijkl.abcdefghij [MASKELENDİ:JWT]", 1},
    });
}

TEST(Redaction, SecretsNextToInvalidBytesAreStillMasked) {
    expect_cases({{"invalid bytes", "\xFF ghp_" + ALNUM20 + " \xC3",
                   "\xFF [MASKELENDİ:GITHUB_TOKEN] \xC3", 1}});
}

TEST(Redaction, ManyReplacementsInOneLongText) {
    std::string text;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        text += "satır ghp_" + ALNUM20 + "\n";
        expected += "satır [MASKELENDİ:GITHUB_TOKEN]\n";
    }
    EXPECT_EQ(redact_secrets(text), expected);
    EXPECT_EQ(count_redactions(text), 3000u);
}

// Every rule in order over the whole text, replacing all its matches: what
// masking means, without the shortcuts that make it fast.
std::pair<std::string, std::size_t> mask_rule_by_rule(std::string text) {
    std::size_t count = 0;
    for (const RedactionRule& rule : RULES())
        count += rule.pattern.replace_all(text, rule.replacement);
    return {std::move(text), count};
}

// Long texts made of pieces that exercise the search shortcuts and the
// places where long texts are cut: secrets of every kind, secrets and
// settings whose white space spans lines, the Unicode forms of prefixes,
// private-key blocks longer than a piece, dashes, separators, "://", invalid
// bytes and line ends of every kind.
TEST(Redaction, LongTextsAreMaskedExactlyAsRuleByRule) {
    const std::vector<std::string> pieces = {
        "Merhaba dünya, İstanbul'da hava güzel.",
        "auto x = std::map<int, int>{}; // -- not a -ant- key\n",
        "sk-" + BODY20,
        "sk-ant-" + BODY20,
        "\u017Fk-Ant-" + BODY20,
        "ghp_" + ALNUM20,
        "AKIA" + AWS16,
        "Bearer",
        TOKEN30,
        JWT,
        "password",
        "pa\u017F\u017Fword",
        "api-key",
        ":",
        "=",
        " = ",
        "\"hunter2hunter2\"",
        "abcdefghij",
        "postgres://u:p@h/db",
        "https://example.org/yol?x=1",
        "-----BEGIN RSA PRIVATE KEY-----",
        "-----END RSA PRIVATE KEY-----",
        "-----begin private key-----\n" + std::string(70000, 'Q') + "\n-----END PRIVATE KEY-----",
        "|---|---|",
        "\n",
        "\r\n",
        "\n\n\n",
        " ",
        "\t",
        "\u00A0",
        "\u3000",
        "\xFF",
        "\xC3",
        "ş",
        "y",
        "t",
        "n",
        "d",
        "r",
        std::string(3000, 'x') + "\n",
        std::string(2000, ' '),
        "-eyJ",
        "eyJ",
        "xeyJ",
        ".",
        "\x1f",
        "\x1c",
        "APİ_KEY",
        "clıent_secret",
        "İ",
        "ı",
        "é",
        "-----BEGİN PRİVATE KEY-----",
        "REDİS://",
    };
    std::mt19937 random(20240501);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 6; ++round) {
        std::string text;
        while (text.size() < (std::size_t{600} << 10)) text += pieces[pick(random)];
        const auto [expected, expected_count] = mask_rule_by_rule(text);
        const std::string masked = redact_secrets(text);
        EXPECT_EQ(masked.size(), expected.size()) << "round " << round;
        EXPECT_TRUE(masked == expected) << "round " << round;
        EXPECT_EQ(count_redactions(text), expected_count) << "round " << round;
    }
}

// Long texts are masked in pieces cut at line feeds. Here every other line
// feed lies inside a match, wherever the cut would fall.
TEST(Redaction, LongTextsAreNotCutInsideMatchesThatSpanLines) {
    const std::vector<std::string> lines = {
        "Bearer\n" + TOKEN30 + " .\n",       "password\n= abcdefgh .\n", "password:\n abcdefgh .\n",
        "\u017Fecret \r\n:\t\nabcdefgh .\n", "api_key =\n abcdefgh .\n", "api_key\n: abcdefgh .\n",
        "access_token\n: abcdefgh .\n",
    };
    for (const std::string& line : lines) {
        for (std::size_t shift = 0; shift < line.size(); shift += 5) {
            std::string text(shift, 'x');
            while (text.size() < (std::size_t{140} << 10)) text += line;
            const auto [expected, expected_count] = mask_rule_by_rule(text);
            EXPECT_TRUE(redact_secrets(text) == expected) << line << " shifted by " << shift;
            EXPECT_EQ(count_redactions(text), expected_count) << line << " shifted by " << shift;
        }
    }
}

TEST(Redaction, ValuesAreMaskedInTheirTextForm) {
    EXPECT_EQ(redact_secrets(json::Value()), "");
    EXPECT_EQ(count_redactions(json::Value()), 0u);
    EXPECT_EQ(redact_secrets(json::Value(42)), "42");
    EXPECT_EQ(redact_secrets(json::Value("ghp_" + ALNUM20)), "[MASKELENDİ:GITHUB_TOKEN]");
    EXPECT_EQ(count_redactions(json::Value("ghp_" + ALNUM20)), 1u);
}

TEST(Redaction, StructureKeepsShapeAndKeysAndMasksOnlyTexts) {
    json::Object inner{{"ghp_" + ALNUM20, "password: abcdefghi"}};
    json::Object object{
        {"password", "sk-" + BODY20},
        {"items", json::Array{"Bearer " + TOKEN30, 7, 2.5, true, nullptr, json::Array{}}},
        {"inner", inner},
        {"n", 3}};
    const json::Value masked = redact_structure(json::Value(object));

    ASSERT_TRUE(masked.is_object());
    const json::Object& out = masked.as_object();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out.key_at(0), "password");
    EXPECT_EQ(out.key_at(1), "items");
    EXPECT_EQ(out.key_at(2), "inner");
    EXPECT_EQ(out.key_at(3), "n");
    EXPECT_EQ(out.value_at(0), json::Value("[MASKELENDİ:OPENAI_KEY]"));
    EXPECT_EQ(out.value_at(1), json::Value(json::Array{"Bearer [MASKELENDİ:TOKEN]", 7, 2.5, true,
                                                       nullptr, json::Array{}}));
    EXPECT_TRUE(out.value_at(1).as_array()[2].is_float());
    const json::Object& inner_out = out.value_at(2).as_object();
    EXPECT_EQ(inner_out.key_at(0), "ghp_" + ALNUM20);
    EXPECT_EQ(inner_out.value_at(0), json::Value("password: [MASKELENDİ:SECRET]"));
    EXPECT_EQ(out.value_at(3), json::Value(3));

    EXPECT_EQ(redact_structure(json::Value(1.5)), json::Value(1.5));
    EXPECT_EQ(redact_structure(json::Value()), json::Value());
}

TEST(Redaction, StructureRefusesNestingBeyondTheLimit) {
    auto wrap = [](json::Value inner) {
        json::Array array;
        array.push_back(std::move(inner));
        return json::Value(std::move(array));
    };
    json::Value deep = "x";
    for (int i = 0; i < 512; ++i) deep = wrap(std::move(deep));
    EXPECT_NO_THROW(redact_structure(deep));
    deep = wrap(std::move(deep));
    EXPECT_THROW(redact_structure(deep), ValueError);
}

TEST(Redaction, RulesRunInTheirOrderWithTurkishMarkers) {
    std::vector<std::string> labels;
    for (const RedactionRule& rule : RULES()) {
        labels.push_back(rule.label);
        // "İ" is U+0130, capital I with dot above.
        EXPECT_NE(rule.replacement.find("[MASKELEND\xC4\xB0:"), std::string::npos) << rule.label;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"PRIVATE_KEY", "OPENAI_KEY", "ANTHROPIC_KEY",
                                                "GITHUB_TOKEN", "AWS_ACCESS_KEY", "BEARER_TOKEN",
                                                "JWT", "GENERIC_SECRET", "DATABASE_URL"}));
}

TEST(Redaction, AnyThreadMayMask) {
    const std::string text = "password: abcdefghi ghp_" + ALNUM20;
    const std::string expected = "password: [MASKELENDİ:SECRET] [MASKELENDİ:GITHUB_TOKEN]";
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) wrong[t] += redact_secrets(text) != expected ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace qv::security
