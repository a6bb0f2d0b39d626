// What simdjson cannot read and the exact reader does: integers of any
// width, lone surrogate escapes, floats beyond a double, and the place and
// kind of every fault.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "core/json/exact_parse.h"
#include "core/json/parse.h"
#include "core/json/value.h"
#include "core/json/write.h"

namespace qv::json {
namespace {

const std::string& far() {
    // White space in front moves a text past the tape limit, down the
    // on-demand route, without changing what it says.
    static const std::string lead(Parser::TAPE_LIMIT + 1, ' ');
    return lead;
}

Value parse_ok(std::string_view text, ParseMode mode = ParseMode::forgiving) {
    auto result = parse(text, mode);
    EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().message);
    return result.ok() ? result.value() : Value();
}

// Whole numbers have no fixed width: a record holding a 21-digit number must
// not be dropped, nor may 2^63 .. 2^64-1 turn into floats.
TEST(JsonWideIntegers, AreKeptExactlyAndWrittenBackByteForByte) {
    const char* const numbers[] = {
        "123456789012345678901",
        "-123456789012345678901",
        "9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775809",
        "100000000000000000000000000000000000000000000000000000000000000000000000001",
    };
    Parser parser;
    for (const char* number : numbers) {
        const std::string text = std::string(R"({"n":)") + number + R"(,"a":[)" + number + "]}";
        // The long route for two numbers: it costs a second megabyte-sized read.
        const bool both_routes = number == numbers[0] || number == numbers[2];
        for (const std::string& lead : {std::string(), both_routes ? far() : std::string()}) {
            for (ParseMode mode : {ParseMode::forgiving, ParseMode::strict}) {
                auto result = parser.parse(lead + text, mode);
                ASSERT_TRUE(result.ok()) << number << ": " << result.error().message;
                const Value& n = *result.value().find("n");
                EXPECT_EQ(n.kind(), Kind::integer) << number;
                EXPECT_TRUE(n.is_big_int()) << number;
                EXPECT_EQ(n.int_text(), number);
                EXPECT_FALSE(n.to_int64().has_value());
                EXPECT_THROW(static_cast<void>(n.as_int()), std::out_of_range);
                EXPECT_EQ(write_canonical(result.value()),
                          std::string(R"({"a":[)") + number + R"(],"n":)" + number + "}");
                EXPECT_EQ(write_one_line(n), number);
                EXPECT_EQ(write_indented(n), number);
                EXPECT_EQ(n, result.value().find("a")->as_array()[0]);
            }
        }
    }
    // Equal only to the same integer: never to a float, a neighbour or text.
    const Value big = parse_ok("18446744073709551616");
    EXPECT_EQ(big, *Value::integer_from_digits("00018446744073709551616"));
    EXPECT_NE(big, parse_ok("18446744073709551617"));
    EXPECT_NE(big, parse_ok("1.8446744073709552e+19"));
    EXPECT_NE(big, Value("18446744073709551616"));
    EXPECT_NE(parse_ok("9223372036854775808"), parse_ok("-9223372036854775808"));
    // The 64-bit range stays on the fast path.
    EXPECT_EQ(parse_ok("-9223372036854775808").to_int64(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_FALSE(parse_ok("-9223372036854775808").is_big_int());
    EXPECT_EQ(parse_ok("-0"), Value(0));
}

TEST(JsonWideIntegers, ComeFromDigitsAndUnsignedNumbers) {
    EXPECT_EQ(Value::integer_from_digits("-000"), Value(0));
    EXPECT_EQ(Value::integer_from_digits("42"), Value(42));
    for (const char* bad : {"", "-", "+5", "1e5", " 1", "1.0", "--1"})
        EXPECT_FALSE(Value::integer_from_digits(bad).has_value()) << bad;
    const Value max_unsigned(std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(max_unsigned.is_big_int());
    EXPECT_EQ(max_unsigned.int_text(), "18446744073709551615");
    EXPECT_EQ(Value(std::uint64_t{7}), Value(7));
    EXPECT_FALSE(Value(std::uint64_t{7}).is_big_int());
    // Moves and copies keep the digits; the kind is that of an integer.
    Value moved = *Value::integer_from_digits("123456789012345678901234567890");
    const Value copy = moved;
    moved = Value("text");
    EXPECT_EQ(copy.big_int_digits(), "123456789012345678901234567890");
    EXPECT_TRUE(copy.is_int());
    EXPECT_TRUE(copy.is_number());
    EXPECT_STREQ(kind_name(copy.kind()), "int");
    EXPECT_THROW(static_cast<void>(Value(2.5).big_int_digits()), std::bad_variant_access);
    // A value stays as small as it was: the digits share the text's place.
    static_assert(sizeof(Value) <= 40);
}

// A history line with an emoji cut in half must not be lost: the forgiving
// mode keeps it, with U+FFFD for the lone half. The strict mode reads the
// program's own files, whose writers only ever write UTF-8, which cannot
// hold a lone half: there it is an error.
TEST(JsonLoneSurrogates, AreReplacedWhenForgivingAndRefusedWhenStrict) {
    const struct {
        const char* text;
        const char* forgiving;
    } cases[] = {
        {R"(["\ud800"])", "[\"\uFFFD\"]"},
        {R"(["\udc00x"])", "[\"\uFFFDx\"]"},
        {R"(["a\ud83d"])", "[\"a\uFFFD\"]"},
        {R"(["\ud800\u0041"])", "[\"\uFFFDA\"]"},
        {R"(["\ud800\ud800\udc00"])", "[\"\uFFFD\U00010000\"]"},
        {R"({"\udfff":1})", "{\"\uFFFD\":1}"},
    };
    Parser parser;
    for (const auto& c : cases) {
        const bool both_routes = &c == &cases[0] || &c == &cases[4];
        for (const std::string& lead : {std::string(), both_routes ? far() : std::string()}) {
            auto forgiving = parser.parse(lead + c.text);
            ASSERT_TRUE(forgiving.ok()) << c.text << ": " << forgiving.error().message;
            EXPECT_EQ(write_canonical(forgiving.value()), c.forgiving) << c.text;
            auto strict = parser.parse(lead + c.text, ParseMode::strict);
            ASSERT_FALSE(strict.ok()) << c.text;
            EXPECT_NE(strict.error().message.find("unpaired surrogate \\u"), std::string::npos)
                << strict.error().message;
        }
    }
    // A whole pair is one character in both modes.
    EXPECT_EQ(parse_ok(R"("\ud83d\ude00")", ParseMode::strict), Value("\U0001F600"));
}

// The failure says what is wrong and where, not one text for every fault.
TEST(JsonFailures, SayWhatIsWrongAndWhere) {
    const struct {
        std::string text;
        const char* message;
        std::size_t offset;
    } cases[] = {
        {R"({"a": [1, 2)",
         "the text ends before the array that begins at line 1, column 7 is closed", 11},
        {"{\n  \"a\": {\"b\": 1}\n",
         "the text ends before the object that begins at line 1, column 1 is closed", 18},
        {"{} x", "unexpected 'x' after the JSON value at line 1, column 4", 3},
        {"[1]\n]", "unexpected ']' after the JSON value at line 2, column 1", 4},
        {R"(["abc)", "the text ends inside the string that begins at line 1, column 2", 1},
        {R"([1, 2,])", "a comma before ']' ends the array without an item at line 1, column 6", 5},
        {R"({"a" 1})", "expected ':' after the member name, found '1' at line 1, column 6", 5},
        {R"({"a":1 "b":2})",
         "expected ',' or '}' after an object member, found '\"' at line 1, column 8", 7},
        {R"([1 2])", "expected ',' or ']' after an array item, found '2' at line 1, column 4", 3},
        {R"({1:2})", "expected a member name in double quotes, found '1' at line 1, column 2", 1},
        {"[NaN]", "NaN is not a JSON number at line 1, column 2", 1},
        {"[-Infinity]", "-Infinity is not a JSON number at line 1, column 2", 1},
        {"[Infinity]", "Infinity is not a JSON number at line 1, column 2", 1},
        {"[tru]", "invalid literal (expected \"true\") at line 1, column 2", 1},
        {"[01]",
         "a number must not begin with the digit 0 followed by more digits at line 1, column 2", 1},
        {"[1.]", "expected a digit after the decimal point at line 1, column 4", 3},
        {"[1e+]", "expected a digit in the exponent at line 1, column 5", 4},
        {"[-]", "expected a digit after '-' at line 1, column 2", 1},
        {"[+1]", "expected a JSON value, found '+' at line 1, column 2", 1},
        {"[1e400]", "number 1e400 is beyond the range of a double at line 1, column 2", 1},
        {R"(["\x"])", R"(invalid escape \x in a string at line 1, column 3)", 2},
        {R"(["\u12"])", "\\u must be followed by four hexadecimal digits at line 1, column 3", 2},
        {"[\"a\tb\"]",
         "control character U+0009 in a string (it must be written as an escape) at line 1, "
         "column 4",
         3},
        {"[\"\xC3\xA7\xC3\"]", "invalid UTF-8 in a string at line 1, column 4", 4},
        {"[\xC3\xA7]", "expected a JSON value, found U+00E7 at line 1, column 2", 1},
        {"", "no JSON value: the text is empty", 0},
        {" \n ", "no JSON value: the text holds only white space", 3},
        {R"({"schema":1,"schema":2})", "repeated key \"schema\" at line 1, column 13", 12},
    };
    const std::string lines(Parser::TAPE_LIMIT + 1, '\n');
    Parser parser;
    for (const auto& c : cases) {
        auto result = parser.parse(c.text, ParseMode::strict);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error().message, c.message) << c.text;
        EXPECT_EQ(result.error().offset, c.offset) << c.text;
        // Some of the texts after many line feeds, down the other route: the
        // same fault, further on.
        if ((&c - cases) % 4 != 0 || c.text.empty() || c.text.front() == ' ') continue;
        auto large = parser.parse(lines + c.text, ParseMode::strict);
        ASSERT_FALSE(large.ok()) << c.text;
        EXPECT_EQ(large.error().offset, lines.size() + c.offset) << c.text;
    }
}

// A number beyond the range of a double is refused, unless the reader asks
// for an infinity (to refuse as a model error of its own); one too small to
// tell from zero is zero.
TEST(JsonFloats, BeyondTheRangeOfADouble) {
    Parser parser;
    for (const std::string& lead : {std::string(), far()}) {
        EXPECT_FALSE(parser.parse(lead + "[1e400]").ok());
        auto infinite =
            parser.parse(lead + "[1e400, -1.5E+999, 1e-400, -0.0001e-999]",
                         ParseOptions{.mode = ParseMode::strict, .overflow_to_infinity = true});
        ASSERT_TRUE(infinite.ok()) << infinite.error().message;
        const Array& a = infinite.value().as_array();
        EXPECT_EQ(a[0].as_float(), std::numeric_limits<double>::infinity());
        EXPECT_EQ(a[1].as_float(), -std::numeric_limits<double>::infinity());
        EXPECT_EQ(a[2].as_float(), 0.0);
        EXPECT_TRUE(std::signbit(a[3].as_float()));
        auto tiny = parser.parse(lead + "[1e-400]");
        ASSERT_TRUE(tiny.ok());
        EXPECT_EQ(write_canonical(tiny.value()), "[0.0]");
    }
}

// The exact reader is taken only where simdjson refuses a text, so the two
// must agree on every text simdjson can judge: mutations of a valid document
// (bytes dropped, doubled or replaced by JSON's own characters) are read by
// both, which must accept and refuse the same texts and read the same values.
TEST(JsonExactReader, AgreesWithSimdjsonOnMutatedDocuments) {
    const std::string seed =
        R"({"a":[1,-2,3.5e-3,true,false,null,"x\"y\\z\u00e7\n"],"b":{"c":{},"d":[]},)"
        R"("e":"Merhaba dünya","f":-0.0,"g":12345678901234567,"h":[[[]]],"i":"\ud83d\ude00"})";
    const std::string alphabet = "{}[],:\"\\0123456789-+.eEtrufalsn u\xC3\xA7";
    std::mt19937 random(12);
    Parser parser;
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
                case 0:
                    text.erase(at, 1);
                    break;
                case 1:
                    text.insert(at, 1, text[at]);
                    break;
                default:
                    text[at] = alphabet[random() % alphabet.size()];
            }
        }
        for (ParseMode mode : {ParseMode::forgiving, ParseMode::strict}) {
            auto fast = parser.parse(text, mode);
            auto exact = detail::parse_exact(text, ParseOptions{.mode = mode});
            // Where simdjson refuses, the parser's answer is the exact
            // reader's by construction; compare only where it read the text.
            if (!fast.ok()) continue;
            ASSERT_TRUE(exact.ok()) << text << ": " << exact.error().message;
            EXPECT_EQ(write_canonical(fast.value()), write_canonical(exact.value())) << text;
            ++accepted;
        }
        // And the other way: what the exact reader refuses, simdjson refuses.
        auto exact = detail::parse_exact(text, {});
        if (!exact.ok()) {
            simdjson::dom::parser raw;
            const simdjson::padded_string padded(text);
            EXPECT_NE(raw.parse(padded).error(), simdjson::SUCCESS)
                << text << ": " << exact.error().message;
        }
    }
    EXPECT_GT(accepted, 200);
}

}  // namespace
}  // namespace qv::json
