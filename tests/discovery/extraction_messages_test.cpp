#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"
#include "discovery/extraction/messages.h"

namespace qv::discovery {
namespace {

json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value.ok()) << text;
    return value ? std::move(value).value() : json::Value();
}

ChatMessage event(std::string_view json, std::int64_t index = 0) {
    auto message = detail::message_from_event(parse(json), index);
    EXPECT_TRUE(message.has_value()) << json;
    return message ? *message : ChatMessage();
}

std::string roles(const std::vector<ChatMessage>& messages) {
    std::string out;
    for (const ChatMessage& m : messages) out += (out.empty() ? "" : ",") + m.role;
    return out;
}

std::string contents(const std::vector<ChatMessage>& messages) {
    std::string out;
    for (const ChatMessage& m : messages) out += (out.empty() ? "" : "|") + m.content;
    return out;
}

TEST(MessageFromEventTest, ClaudeCodeLine) {
    const ChatMessage m = event(
        R"({"parentUuid": null, "sessionId": "s1", "type": "assistant", "uuid": "u1",
            "timestamp": "2025-09-01T10:00:00.000Z",
            "message": {"id": "msg_1", "type": "message", "role": "assistant", "model": "claude-x",
                        "content": [{"type": "thinking", "thinking": "hmm"},
                                    {"type": "text", "text": "  Done. "}]}})",
        4);
    EXPECT_EQ(m.index, 4);
    EXPECT_EQ(m.role, "assistant");
    EXPECT_EQ(m.content, "hmm\nDone.");
    // The envelope's id is the message's own and wins over the event's.
    EXPECT_EQ(m.id, "msg_1");
    EXPECT_EQ(m.timestamp, "2025-09-01T10:00:00.000Z");
    EXPECT_EQ(m.model, "claude-x");
    EXPECT_EQ(m.tool_name, "");
    ASSERT_EQ(m.metadata.size(), 1u);
    EXPECT_EQ(m.metadata.find("event_type")->as_text(), "assistant");
    EXPECT_EQ(m.record_uid.size(), 32u);
}

TEST(MessageFromEventTest, RolesFromNestedPlacesAndTypes) {
    // The role under "author" as an object names it under "role".
    EXPECT_EQ(event(R"({"author": {"role": "assistant", "name": "x"}, "content": "hi"})").role,
              "assistant");
    // No role field: "type" holding "tool_result" makes a tool message.
    EXPECT_EQ(event(R"({"type": "tool_result", "content": "ok"})").role, "tool");
    // A role field that says nothing falls through to the type keys.
    EXPECT_EQ(event(R"({"role": "gemini", "kind": "Human", "text": "hi"})").role, "user");
    // Two envelopes deep ("data" inside "payload").
    EXPECT_EQ(event(R"({"payload": {"data": {"sender": "bot"}}, "text": "hi"})").role, "assistant");
    // Last resort: words in the event's own type.
    EXPECT_EQ(event(R"({"type": "shell_command_run", "text": "ls"})").role, "tool");
    EXPECT_EQ(event(R"({"type": "final_output", "text": "x"})").role, "assistant");
    EXPECT_EQ(event(R"({"type": "prompt_submitted", "text": "x"})").role, "user");
    EXPECT_EQ(event(R"({"type": "info", "text": "x"})").role, "unknown");
}

TEST(MessageFromEventTest, ContentAndFields) {
    // Content from the first container with text; the envelope is searched
    // after the event itself.
    const ChatMessage codex = event(
        R"({"timestamp": 1700000000, "type": "response_item",
            "payload": {"type": "message", "role": "user",
                        "content": [{"type": "input_text", "text": "fix it"}]}})");
    EXPECT_EQ(codex.role, "user");
    EXPECT_EQ(codex.content, "fix it");
    EXPECT_EQ(codex.timestamp, "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(codex.metadata.find("event_type")->as_text(), "response_item");
    // The event's own "message" text is the fallback content.
    EXPECT_EQ(event(R"({"role": "user", "message": " typed "})").content, "typed");
    // A model given as an object names itself by "id" or "name".
    EXPECT_EQ(event(R"({"role": "assistant", "text": "x", "model": {"name": "m1"}})").model, "m1");
    // A tool name only for tool messages.
    EXPECT_EQ(event(R"({"role": "tool", "name": "Bash", "result": "ok"})").tool_name, "Bash");
    EXPECT_EQ(event(R"({"role": "user", "name": "alice", "text": "x"})").tool_name, "");
    // A tool role found only in the last step (from the event's own type,
    // here an object) takes no tool name.
    const ChatMessage late =
        event(R"({"type": {"name": "run", "group": "command"}, "name": "ls", "text": "x"})");
    EXPECT_EQ(late.role, "tool");
    EXPECT_EQ(late.tool_name, "");
    // Ids in other spellings, as text.
    EXPECT_EQ(event(R"({"role": "user", "text": "x", "eventId": 17})").id, "17");
}

TEST(MessageFromEventTest, NoMessage) {
    for (const char* json :
         {R"("text")", "[1]", "{}", R"({"role": "user", "content": "   "})",
          R"({"role": "user", "content": null, "message": {"content": ""}})",
          R"({"type": "event_msg", "payload": {"type": "user_message", "message": "hi"}})"}) {
        EXPECT_FALSE(detail::message_from_event(parse(json), 0).has_value()) << json;
    }
}

TEST(ExtractMessagesTest, ChatBeatsALongerListOfTexts) {
    // (8·3 + 3·3 + 3) = 36 beats (0 + 0 + 10) = 10.
    std::string notes;
    for (int i = 0; i < 10; ++i)
        notes += std::string(i ? "," : "") + R"({"text": "note )" + std::to_string(i) + "\"}";
    const auto messages = extract_messages_from_json(parse(R"({"notes": [)" + notes + R"(],
        "messages": [{"role": "user", "content": "q"}, {"role": "assistant", "content": "a"},
                     {"role": "user", "content": "q2"}]})"));
    EXPECT_EQ(roles(messages), "user,assistant,user");
    EXPECT_EQ(messages[2].index, 2);
}

TEST(ExtractMessagesTest, FirstFoundWinsATie) {
    // Same score; the array under "messages" is walked before other members.
    auto messages =
        extract_messages_from_json(parse(R"({"other": [{"role": "user", "content": "b"}],
                                                         "messages": [{"role": "user", "content": "a"}]})"));
    EXPECT_EQ(contents(messages), "a");
    // An array is evaluated before the arrays inside it.
    messages = extract_messages_from_json(parse(
        R"([{"role": "user", "content": "outer", "items": [{"role": "user", "content": "inner"}]}])"));
    EXPECT_EQ(contents(messages), "outer");
    // The score's later parts decide between equal first parts.
    messages = extract_messages_from_json(parse(R"({"a": [{"role": "user", "content": "short"}],
                                                   "b": [{"role": "user", "content": "longer"}]})"));
    EXPECT_EQ(contents(messages), "longer");
}

TEST(ExtractMessagesTest, CharactersCountUpToTenThousandPerMessage) {
    // Both are capped at 10000 characters, so the first one found stays.
    const std::string big(12'000, 'x');
    const std::string bigger(20'000, 'y');
    const auto messages = extract_messages_from_json(
        parse(R"({"a": [{"role": "user", "content": ")" + big +
              R"("}], "b": [{"role": "user", "content": ")" + bigger + R"("}]})"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].content.size(), 12'000u);
}

TEST(ExtractMessagesTest, SingleObjectAndNothing) {
    auto messages = extract_messages_from_json(parse(R"({"role": "user", "content": "only me"})"));
    EXPECT_EQ(contents(messages), "only me");
    EXPECT_TRUE(extract_messages_from_json(parse(R"({"a": [1, 2], "b": {"c": null}})")).empty());
    EXPECT_TRUE(extract_messages_from_json(parse("42")).empty());
}

TEST(ExtractMessagesTest, ConsecutiveRepeatsOnly) {
    const auto messages = extract_messages_from_json(parse(R"([
        {"role": "user", "content": "a", "id": "1"}, {"role": "user", "content": "a", "id": "1"},
        {"role": "assistant", "content": "b"}, {"role": "user", "content": "a", "id": "1"}])"));
    EXPECT_EQ(contents(messages), "a|b|a");
    ASSERT_EQ(messages.size(), 3u);
    for (std::size_t i = 0; i < messages.size(); ++i)
        EXPECT_EQ(messages[i].index, static_cast<std::int64_t>(i));
}

TEST(ExtractMessagesTest, WalkBounds) {
    // Depth: the document is depth 0, values below depth 7 are not visited.
    auto nest = [](int levels) {
        std::string text = R"([{"role": "user", "content": "deep"}])";
        for (int i = 0; i < levels; ++i) text = R"({"x": )" + text + "}";
        return text;
    };
    EXPECT_EQ(contents(extract_messages_from_json(parse(nest(7)))), "deep");
    EXPECT_TRUE(extract_messages_from_json(parse(nest(8))).empty());

    // Arrays: every element counts in the sequence, but only the first 200
    // are walked into.
    auto list = [](int fillers) {
        std::string text = "[";
        for (int i = 0; i < fillers; ++i) text += "0,";
        return text + R"({"log": [{"role": "user", "content": "inside"}]}])";
    };
    EXPECT_EQ(contents(extract_messages_from_json(parse(list(199)))), "inside");
    EXPECT_TRUE(extract_messages_from_json(parse(list(200))).empty());

    // Objects: only the first 250 values are walked into.
    auto members = [](int fillers) {
        std::string text = "{";
        for (int i = 0; i < fillers; ++i) text += "\"f" + std::to_string(i) + "\": 0,";
        return text + R"("log": [{"role": "user", "content": "inside"}]})";
    };
    EXPECT_EQ(contents(extract_messages_from_json(parse(members(249)))), "inside");
    EXPECT_TRUE(extract_messages_from_json(parse(members(250))).empty());
    // ...except under the conversation keys, which are walked wherever they are.
    std::string late = members(300);
    late.replace(late.find("\"log\""), 5, "\"Messages\"");
    EXPECT_EQ(contents(extract_messages_from_json(parse(late))), "inside");
}

TEST(ExtractMessagesTest, LongArraysAreEvaluatedWhole) {
    std::string text = "[";
    for (int i = 0; i < 500; ++i) {
        text += std::string(i ? "," : "") + R"({"role": ")" + (i % 2 ? "assistant" : "user") +
                R"(", "content": "m)" + std::to_string(i) + "\"}";
    }
    const auto messages = extract_messages_from_json(parse(text + "]"));
    ASSERT_EQ(messages.size(), 500u);
    EXPECT_EQ(messages.back().content, "m499");
}

TEST(TitleTest, FirstUserMessage) {
    std::vector<ChatMessage> messages(3);
    messages[0].role = "system";
    messages[0].content = "You are helpful";
    messages[1].role = "user";
    messages[1].content = " \n ";
    messages[2].role = "user";
    messages[2].content = "  fix\tthe\n\n build  ";
    EXPECT_EQ(detail::title_from_messages(messages, "fallback"), "fix the build");
    messages[2].content = std::string(99, 'a') + " ğüşıöç";
    EXPECT_EQ(detail::title_from_messages(messages, "fallback"), std::string(99, 'a') + " \u2026");
    messages[2].content = std::string(100, 'b');
    EXPECT_EQ(detail::title_from_messages(messages, "fallback"), std::string(100, 'b'));
    messages[2].role = "assistant";
    EXPECT_EQ(detail::title_from_messages(messages, "fallback"), "fallback");
}

}  // namespace
}  // namespace qv::discovery
