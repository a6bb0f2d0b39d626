/*
 * Tests the JSON value type, its parser and its writers. Values keep integers, floats, booleans,
 * null and text apart, and objects keep insertion order while still finding members by key. The
 * parser is run in forgiving and strict modes and on both sides of Parser::TAPE_LIMIT, which
 * decides the route it takes through a text. The writers are checked for float formatting,
 * canonical key order and escaping, indented and one-line layouts, and round trips. The
 * compatibility check is checked for the path it names to a non-finite float, its nesting bound
 * and the copy it returns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/json/parse.h"
#include "core/json/value.h"
#include "core/json/write.h"

namespace qv::json {
namespace {

// On failure it records a test failure and returns a null Value, so the calling test can go on to
// its other checks.
Value parse_ok(std::string_view text, ParseMode mode = ParseMode::forgiving) {
    auto result = parse(text, mode);
    EXPECT_TRUE(result.ok()) << text << ": " << (result.ok() ? "" : result.error().message);
    return result.ok() ? result.value() : Value();
}

TEST(JsonValue, KeepsKindsApart) {
    const Value v = parse_ok(R"([1, 1.0, true, null, "1"])");
    const Array& a = v.as_array();
    EXPECT_EQ(a[0].kind(), Kind::integer);
    EXPECT_EQ(a[1].kind(), Kind::floating);
    EXPECT_EQ(a[2].kind(), Kind::boolean);
    EXPECT_EQ(a[3].kind(), Kind::null);
    EXPECT_EQ(a[4].kind(), Kind::text);
    // Equality takes the kind into account: integer 1 differs from float 1.0 and from true.
    EXPECT_FALSE(a[0] == a[1]);
    EXPECT_FALSE(a[0] == a[2]);
    // Object equality does not depend on member order.
    EXPECT_TRUE(parse_ok(R"({"a":1,"b":[2]})") == parse_ok(R"({"b":[2],"a":1})"));
}

TEST(JsonValue, IntegersCoverTheSigned64BitRange) {
    const Value v = parse_ok("[-9223372036854775808, 9223372036854775807]");
    EXPECT_EQ(v.as_array()[0].as_int(), std::numeric_limits<std::int64_t>::min());
    // Canonical output keeps both ends of the 64-bit range exactly.
    EXPECT_EQ(write_canonical(v), "[-9223372036854775808,9223372036854775807]");
}

TEST(JsonValue, AssigningAPartOfAValueToItKeepsThePart) {
    Value v = parse_ok(R"([{"a":[1,"long enough to live on the heap"]}])");
    // The right-hand side lives inside v, so the assignment must take the part before the old
    // contents of v are released, and the test checks that the part survives.
    v = std::move(v.as_array()[0]);
    v = *v.find("a");
    EXPECT_EQ(write_canonical(v), R"([1,"long enough to live on the heap"])");
    v = std::move(v.as_array()[1]);
    // The new text is cut from v's own text, which emplace_text replaces.
    v.emplace_text(std::string_view(v.as_text()).substr(5));
    EXPECT_EQ(v.as_text(), "enough to live on the heap");
    v = 2.5;
    EXPECT_TRUE(v.is_float());
    // Once v holds a float, as_int throws instead of converting.
    EXPECT_THROW(static_cast<void>(v.as_int()), std::exception);
    const Value copy = v;
    EXPECT_EQ(copy, Value(2.5));
}

TEST(JsonObject, KeepsInsertionOrderAndReplacesInPlace) {
    Object o;
    o.set("b", 1);
    o.set("a", 2);
    // Setting an existing key replaces its value where it stands, so "b" stays first with the
    // value 3.
    o.set("b", 3);
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o.key_at(0), "b");
    EXPECT_EQ(o.value_at(0).as_int(), 3);
    // insert_new returns false for a key that is already present.
    EXPECT_FALSE(o.insert_new("a", 9));
    EXPECT_TRUE(o.erase("b"));
    // After the erase, the remaining member "a" moves up to position 0.
    EXPECT_EQ(o.key_at(0), "a");
    EXPECT_EQ(o.find("b"), nullptr);
}

TEST(JsonObject, LargeObjectsFindEveryMemberAfterGrowthAndErase) {
    Object o;
    // 5000 members make the object grow many times, and every seventh key is then looked up.
    for (int i = 0; i < 5000; ++i) o.set("key" + std::to_string(i), i);
    for (int i = 0; i < 5000; i += 7) ASSERT_EQ(o.find("key" + std::to_string(i))->as_int(), i);
    EXPECT_TRUE(o.erase("key10"));
    EXPECT_EQ(o.find("key10"), nullptr);
    EXPECT_EQ(o.find("key4999")->as_int(), 4999);
    const Object copy = o;
    EXPECT_EQ(copy.find("key2500")->as_int(), 2500);
    // key10 was erased before the copy, so position 10 of the copy now holds key11.
    EXPECT_EQ(copy.key_at(10), "key11");
}

TEST(JsonParse, RepeatedKeysAreForgivenOrRefusedByMode) {
    const Value v = parse_ok(R"({"a":1,"b":2,"a":3})");
    ASSERT_EQ(v.as_object().size(), 2u);
    // A repeated key keeps its first position but takes the last value, here 3.
    EXPECT_EQ(v.as_object().key_at(0), "a");
    EXPECT_EQ(v.find("a")->as_int(), 3);

    auto strict = parse(R"({"schema":"x","schema":"x"})", ParseMode::strict);
    ASSERT_FALSE(strict.ok());
    EXPECT_NE(strict.error().message.find("repeated key \"schema\""), std::string::npos);
}

TEST(JsonParse, RefusesWhatIsNotJsonInBothModes) {
    // 600 nested arrays exceed the parser's nesting bound, and the message for this row must
    // contain "deep".
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"[\"\xC3\x28\"]", "UTF-8"},
        {"[NaN]", ""},
        {"[Infinity]", ""},
        {"[-Infinity]", ""},
        {"{} {}", ""},
        {"", ""},
        {"[1,]", ""},
        {deep, "deep"},
    };
    // Past the size limit the parser takes its other way through the text.
    const std::string far(Parser::TAPE_LIMIT + 1, ' ');
    for (const auto& c : cases) {
        for (const std::string& lead : {std::string(), far}) {
            // Behind leading white space a byte-order mark is no longer at the start, so the
            // expected message would not fit, and that row runs only without the lead.
            if (!lead.empty() && c.text.rfind("\xEF\xBB\xBF", 0) == 0) continue;
            for (ParseMode mode : {ParseMode::forgiving, ParseMode::strict}) {
                auto result = parse(lead + c.text, mode);
                ASSERT_FALSE(result.ok()) << c.text.substr(0, 20);
                // An empty expected text is found in any message, so those rows check only that
                // the text is refused.
                EXPECT_NE(result.error().message.find(c.expected), std::string::npos)
                    << result.error().message;
            }
        }
    }
}

// Small inputs go through simdjson's tape, large ones through its on-demand
// walk; white space in front moves a text past the limit without changing
// what it says, so both ways must agree on every text.
TEST(JsonParse, SmallAndLargeInputsAgree) {
    const std::string far(Parser::TAPE_LIMIT + 1, ' ');
    const char* texts[] = {
        R"({"a":1,"b":[true,false,null],"c":{"d":"e\u00e7\n"},"a":2.5})",
        R"([-9223372036854775808, 9223372036854775807, 9223372036854775808, 1e400])",
        R"([0, -0, 0.0, -0.0, 1E2, 1.5e-7, 18446744073709551615, 1e-400])",
        R"([123456789012345678901, -98765432109876543210, {"k": 1e2}])",
        R"(["\ud800", "\udc00x", "\ud83d\ude00"])",
        R"("a string on its own")",
        "42",
        "true",
        "null",
        R"({"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,"k11":11,"k12":12,"k5":0})",
        R"({"é":"\ud83d\ude00","":""})",
        "{} {}",
        "[1,]",
        "nul",
        "[\"\x01\"]",
        "[\"\\x\"]",
        "{\"a\":}",
        "",
    };
    Parser parser;
    for (const char* text : texts) {
        for (ParseMode mode : {ParseMode::forgiving, ParseMode::strict}) {
            auto small = parser.parse(text, mode);
            // The same text behind TAPE_LIMIT + 1 spaces takes the other route, and the invalid
            // texts in the list check that both routes refuse the same things.
            auto large = parser.parse(far + text, mode);
            ASSERT_EQ(small.ok(), large.ok()) << text;
            if (small.ok()) {
                EXPECT_EQ(write_canonical(small.value()), write_canonical(large.value())) << text;
            }
        }
    }
    // Integers past the signed range are integers to both modes, kept exactly.
    for (const std::string& text :
         {std::string("[9223372036854775808]"), far + "[9223372036854775808]"}) {
        for (ParseMode mode : {ParseMode::forgiving, ParseMode::strict}) {
            auto result = parser.parse(text, mode);
            ASSERT_TRUE(result.ok()) << result.error().message;
            // 9223372036854775808 is 2^63, one past the largest int64, so it becomes a wide
            // integer on both routes.
            EXPECT_TRUE(result.value().as_array()[0].is_big_int());
            EXPECT_EQ(write_canonical(result.value()), "[9223372036854775808]");
        }
    }
}

TEST(JsonParse, ReusedParserHandlesManyInputs) {
    Parser parser;
    for (int i = 0; i < 100; ++i) {
        auto r = parser.parse("{\"n\":" + std::to_string(i) + "}");
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.value().find("n")->as_int(), i);
    }
    EXPECT_FALSE(parser.parse("{").ok());
    // After a failed parse, the same parser still reads a new text with a long run of leading
    // spaces.
    EXPECT_TRUE(parser.parse(std::string(100000, ' ') + "[]").ok());
}

TEST(JsonWrite, FloatsUseTheShortestRoundTripForm) {
    // Whole values keep ".0" so they read back as floats, and exponents carry a sign and at least
    // two digits. 0.0001 is written plainly while 0.00001 switches to an exponent, and
    // 12345678901234567 is not a double, so it prints as the nearest one, 1.2345678901234568e+16.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1e-7, "1e-07"},
        {1e16, "1e+16"},
        {100.0, "100.0"},
        {-0.0, "-0.0"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.0, "1.0"},
        {123456789012345.0, "123456789012345.0"},
        {1234567890123456.0, "1234567890123456.0"},
        {12345678901234567.0, "1.2345678901234568e+16"},
        {2.5e300, "2.5e+300"},
        {0.1, "0.1"},
        {-1.5, "-1.5"},
        {3.14159, "3.14159"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123.456, "123.456"},
        {0.5, "0.5"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_float(c.value, out);
        EXPECT_EQ(out, c.text);
    }
    // NaN and infinity have no JSON form, so the writers throw ValueError, and they do so for a
    // nested one as well.
    EXPECT_THROW(write_canonical(Value(std::nan(""))), ValueError);
    EXPECT_THROW(write_indented(Value(Array{Value(INFINITY)})), ValueError);
}

TEST(JsonWrite, CanonicalSortsByCodePointAndEscapesOnlyWhatItMust) {
    Object o;
    o.set("b", "ğüşİı\t\x01/\x7F\"\\");
    o.set("a", Array{});
    o.set("\xC3\xA9", Object{});  // é sorts after ASCII
    o.set("B", 1);
    // "B" (0x42) sorts before "a" (0x61), and é after all ASCII. Only the tab, U+0001, the quote
    // and the backslash are escaped; '/', DEL and the non-ASCII letters stay raw.
    EXPECT_EQ(write_canonical(o),
              "{\"B\":1,\"a\":[],\"b\":\"ğüşİı\\t\\u0001/\x7F\\\"\\\\\",\"é\":{}}");
    EXPECT_EQ(write_canonical(Value("\b\f\n\r\x1f")), "\"\\b\\f\\n\\r\\u001f\"");
}

TEST(JsonWrite, IndentedAndOneLineKeepInsertionOrder) {
    const Value v = parse_ok(R"({"z":[1,{"k":"ç"}],"a":{},"e":[]})");
    EXPECT_EQ(write_indented(v, 2),
              "{\n  \"z\": [\n    1,\n    {\n      \"k\": \"ç\"\n    }\n  ],\n  \"a\": {},\n  "
              "\"e\": []\n}");
    // The one-line form puts a space after each ':' and ',' and keeps insertion order.
    EXPECT_EQ(write_one_line(v), R"({"z": [1, {"k": "ç"}], "a": {}, "e": []})");
    // A scalar ignores the indent width.
    EXPECT_EQ(write_indented(Value(1), 4), "1");
}

TEST(JsonWrite, CanonicalRoundTripIsIdentity) {
    const std::string text =
        R"({"a":[1,-2,0.5,1e+16,true,false,null],"b":{"c":"\u0000x","d":-0.0},"é":"\"quoted\""})";
    const Value v = parse_ok(text, ParseMode::strict);
    const std::string canonical = write_canonical(v);
    // The text is already canonical (sorted keys, no spaces, shortest floats, -0.0 kept), so
    // writing it back gives the same bytes.
    EXPECT_EQ(canonical, text);
    EXPECT_TRUE(parse_ok(canonical) == v);
}

TEST(JsonCompat, NamesThePlaceOfANonFiniteFloat) {
    const struct {
        Value value;
        const char* root;
        const char* message;
    } cases[] = {
        {Object{{"a", Value(NAN)}}, "$", "Non-finite float at $.a is not JSON-compatible"},
        {Object{{"a b", Array{1, Value(INFINITY)}}}, "$.message.metadata",
         "Non-finite float at $.message.metadata[\"a b\"][1] is not JSON-compatible"},
        {Object{{"123", Value(NAN)}}, "$", "Non-finite float at $[\"123\"] is not JSON-compatible"},
        {Object{{"çağrı_1", Value(NAN)}}, "$",
         "Non-finite float at $.çağrı_1 is not JSON-compatible"},
        {Object{{"_x", Object{{"q\"", Value(NAN)}}}}, "$",
         "Non-finite float at $._x[\"q\\\"\"] is not JSON-compatible"},
        {Value(-INFINITY), "$.tool", "Non-finite float at $.tool is not JSON-compatible"},
    };
    for (const auto& c : cases) {
        try {
            // The root starts the path. Keys that are plain names, including non-ASCII letters and
            // a leading underscore, follow a dot; "123", "a b" and a key holding a quote go in
            // brackets with JSON escaping.
            check_json_compatible(c.value, c.root);
            ADD_FAILURE() << "expected a failure for " << c.message;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(JsonCompat, RefusesNestingBeyondTheBoundAndCopiesOtherwise) {
    Value deep = Array{};
    // Each pass wraps the value in one more array, which gives 601 levels, past the bound.
    for (int i = 0; i < 600; ++i) deep = Array{std::move(deep)};
    EXPECT_THROW(check_json_compatible(deep), ValueError);

    const Object shared{{"x", 1}};
    Object o{{"a", shared}, {"b", shared}};
    // The result is a separate copy: changing x under "a" in the copy leaves "b" in the copy and
    // the original o unchanged.
    Value copy = ensure_json_compatible(Value(o));
    copy.as_object().find("a")->as_object().set("x", 2);
    EXPECT_EQ(copy.find("b")->find("x")->as_int(), 1);
    EXPECT_EQ(o.find("a")->find("x")->as_int(), 1);
}

}  // namespace
}  // namespace qv::json
