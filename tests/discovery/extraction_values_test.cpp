#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"
#include "discovery/extraction/folded_keys.h"
#include "discovery/extraction/values.h"

namespace qv::discovery {
namespace {

json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? std::move(value).value() : json::Value();
}

TEST(FirstTest, FoldsKeysAndSkipsUnusableValues) {
    const json::Value object =
        parse(R"({"SessionID": "a", "title": "", "empty": null, "zero": 0, "no": false,
                                         "list": [], "map": {}})");
    const FoldedKeys view(object.as_object());
    ASSERT_NE(view.find("sessionId"), nullptr);
    EXPECT_EQ(view.find("SESSIONID")->as_text(), "a");
    // null and "" are skipped; 0, false, [] and {} count as present.
    EXPECT_EQ(view.first({"title", "empty", "zero"})->as_int(), 0);
    EXPECT_FALSE(view.first({"no"})->as_bool());
    EXPECT_TRUE(view.first({"list"})->is_array());
    EXPECT_TRUE(view.first({"map"})->is_object());
    EXPECT_EQ(view.first({"title", "empty", "missing"}), nullptr);
}

TEST(FirstTest, LaterKeyWinsWhenTwoFoldAlike) {
    const json::Value small = parse(R"({"Role": "user", "ROLE": "assistant"})");
    EXPECT_EQ(first(small.as_object(), {"role"})->as_text(), "assistant");
    // The same rule for large objects, which are looked up through an index.
    std::string text = "{";
    for (int i = 0; i < 40; ++i)
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += R"("Role": "user", "k99": 1, "rOlE": "tool"})";
    const json::Value large = parse(text);
    const FoldedKeys view(large.as_object());
    EXPECT_EQ(view.first({"role"})->as_text(), "tool");
    EXPECT_EQ(view.first({"K7"})->as_int(), 7);
}

TEST(FirstTest, FoldsBeyondAscii) {
    // Full case folding: "İ" folds to "i̇" and "ß" to "ss".
    const json::Value object = parse(R"({"STRASSE": 1, "İD": 2})");
    const FoldedKeys view(object.as_object());
    EXPECT_EQ(view.find("straße")->as_int(), 1);
    EXPECT_EQ(view.find("i\u0307d")->as_int(), 2);
    EXPECT_EQ(view.find("id"), nullptr);
}

TEST(TimestampTest, Forms) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {"null", ""},
        {R"("")", ""},
        {"1700000000", "2023-11-14T22:13:20+00:00"},
        // The same instant in milliseconds gives the same text.
        {"1700000000000", "2023-11-14T22:13:20+00:00"},
        {"1700000000123", "2023-11-14T22:13:20.123000+00:00"},
        {"1700000000.5", "2023-11-14T22:13:20.500000+00:00"},
        {"1700000000123.25", "2023-11-14T22:13:20.123250+00:00"},
        // 10^10 itself is still seconds; anything above is milliseconds.
        {"10000000000", "2286-11-20T17:46:40+00:00"},
        {"10000000001", "1970-04-26T17:46:40.001000+00:00"},
        {"0", "1970-01-01T00:00:00+00:00"},
        {"true", "1970-01-01T00:00:01+00:00"},
        {"-86400", "1969-12-31T00:00:00+00:00"},
        // Outside the years 1 to 9999: the number's own text.
        {"-99999999999", "-99999999999"},
        {"9223372036854775807", "9223372036854775807"},
        {"1e300", "1e+300"},
        // Texts stay exactly as written.
        {R"("2025-01-02 03:04:05")", "2025-01-02 03:04:05"},
        {R"("2025-10-11T08:00:00.123Z")", "2025-10-11T08:00:00.123Z"},
        {R"("1700000000")", "1700000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::timestamp(parse(c.json)), c.expected) << c.json;
}

TEST(NormalizeRoleTest, Table) {
    struct Case {
        const char* json;
        const char* role;
    };
    const Case cases[] = {
        {R"("user")", "user"},
        {R"("  Assistant ")", "assistant"},
        {R"("SYSTEM")", "system"},
        {R"("tool")", "tool"},
        {R"("human")", "user"},
        {R"("client")", "user"},
        {R"("prompt")", "user"},
        {R"("input")", "user"},
        {R"("ai")", "assistant"},
        {R"("bot")", "assistant"},
        {R"("model")", "assistant"},
        {R"("response")", "assistant"},
        {R"("output")", "assistant"},
        {R"("developer")", "system"},
        {R"("function")", "tool"},
        {R"("tool_result")", "tool"},
        {R"("Tool-Use")", "tool"},
        {R"("command")", "tool"},
        {R"("Assistant-Response")", "assistant"},
        {R"("model_response")", "assistant"},
        {R"("end_user")", "user"},
        {R"("HumanMessage")", "user"},
        {R"("system_prompt")", "system"},
        {R"("developer_note")", "system"},
        {R"("tool.execution_complete")", "tool"},
        {R"("function_call")", "tool"},
        {R"("command_output")", "tool"},
        // "user" is found before "tool" in the substring rules.
        {R"("user_tool")", "user"},
        {R"("gemini")", "unknown"},
        {R"("")", "unknown"},
        {"null", "unknown"},
        {"0", "unknown"},
        {"false", "unknown"},
        {"1", "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::normalize_role(parse(c.json)), c.role) << c.json;
}

TEST(ContentToTextTest, ScalarsAndParts) {
    EXPECT_EQ(detail::content_to_text(parse("null")), "");
    EXPECT_EQ(detail::content_to_text(parse(R"("  kept as is ")")), "  kept as is ");
    EXPECT_EQ(detail::content_to_text(parse("42")), "42");
    EXPECT_EQ(detail::content_to_text(parse("true")), "True");
    EXPECT_EQ(detail::content_to_text(parse("false")), "False");
    // Parts: blank ones dropped, the others trimmed and joined by line feeds.
    EXPECT_EQ(detail::content_to_text(parse(R"([{"type": "text", "text": " first "}, "  ", null, [],
                                               {"type": "text", "text": "second"}])")),
              "first\nsecond");
    // An empty text is no text: the part is shown as what it is.
    EXPECT_EQ(detail::content_to_text(parse(R"([{"text": ""}])")), "{\n  \"text\": \"\"\n}");
}

TEST(ContentToTextTest, ObjectsCollectPreferredKeysOnce) {
    // Each preferred key once, untrimmed, repeats of the same text left out.
    EXPECT_EQ(detail::content_to_text(
                  parse(R"({"summary": "s", "text": "t ", "content": "t ", "value": 7})")),
              "t \n7\ns");
    // Keys are looked up case-insensitively.
    EXPECT_EQ(detail::content_to_text(parse(R"({"Text": "hello"})")), "hello");
    // A tool call: its input has no preferred key and is shown as JSON,
    // without the identifier keys.
    EXPECT_EQ(
        detail::content_to_text(parse(R"({"id": "x", "UUID": "u", "parentId": "p", "parent_id": "q",
                                               "Hash": "h", "command": "ls", "güç": [1, 2]})")),
        "{\n  \"command\": \"ls\",\n  \"güç\": [\n    1,\n    2\n  ]\n}");
}

TEST(ContentToTextTest, DepthIsBounded) {
    // Text nine arrays deep is the deepest that is still read.
    std::string nine = std::string(9, '[') + "\"deep\"" + std::string(9, ']');
    EXPECT_EQ(detail::content_to_text(parse(nine)), "");
    std::string eight = std::string(8, '[') + "\"deep\"" + std::string(8, ']');
    EXPECT_EQ(detail::content_to_text(parse(eight)), "deep");
}

TEST(ContentToTextTest, LongJsonIsCut) {
    const std::string long_text(150'000, 'x');
    const std::string out = detail::content_to_text(parse(R"({"blob": ")" + long_text + R"("})"));
    ASSERT_EQ(out.size(), 100'000 + std::string("\n\u2026").size());
    EXPECT_EQ(out.substr(0, 14), "{\n  \"blob\": \"x");
    EXPECT_EQ(out.substr(100'000), "\n\u2026");
}

}  // namespace
}  // namespace qv::discovery
