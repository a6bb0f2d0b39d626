#include "ui/chat_preview.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/unicode.h"

namespace qv::ui {
namespace {

ChatMessage message(std::string role, std::string content, std::string timestamp = {}) {
    ChatMessage m;
    m.role = std::move(role);
    m.content = std::move(content);
    m.timestamp = std::move(timestamp);
    return m;
}

Conversation chat_of(std::vector<ChatMessage> messages) {
    Conversation c;
    c.title = "Başlık";
    c.messages = std::move(messages);
    return c;
}

std::string without_note(const std::string& text) {
    const std::string note(PREVIEW_TRUNCATED_NOTE);
    if (text.size() >= note.size() &&
        text.compare(text.size() - note.size(), note.size(), note) == 0)
        return text.substr(0, text.size() - note.size());
    return text;
}

bool has_note(const std::string& text) { return without_note(text) != text; }

std::size_t count_blocks(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("▌ "); at != std::string::npos; at = text.find("▌ ", at + 1))
        ++count;
    return count;
}

TEST(ChatPreview, BlocksCarryRoleTimestampAndTrimmedContent) {
    const Conversation chat = chat_of({
        message("user", "  Merhaba\n\n", "2025-01-01T10:00:00Z"),
        message("", "yanıt"),
        message("assistant", " \n\t "),
    });
    EXPECT_EQ(build_chat_preview_text(chat),
              "▌ user · 2025-01-01T10:00:00Z\n  Merhaba\n\n"
              "▌ unknown\nyanıt\n\n"
              "▌ assistant");
}

TEST(ChatPreview, ThirtyOneMessagesShowThirtyBlocksAndTheNote) {
    std::vector<ChatMessage> messages;
    for (int i = 0; i < 31; ++i) messages.push_back(message("user", "mesaj " + std::to_string(i)));
    const std::string text = build_chat_preview_text(chat_of(messages));
    EXPECT_TRUE(has_note(text));
    EXPECT_EQ(count_blocks(text), 30u);
    EXPECT_NE(text.find("mesaj 29"), std::string::npos);
    EXPECT_EQ(text.find("mesaj 30"), std::string::npos);
    // Exactly thirty: no note.
    messages.pop_back();
    EXPECT_FALSE(has_note(build_chat_preview_text(chat_of(messages))));
}

TEST(ChatPreview, ALongFirstMessageIsCutAtTheCharacterLimit) {
    // Two-byte letters: the limit counts characters, not bytes.
    std::string content;
    for (int i = 0; i < 9000; ++i) content += "ş";
    const Conversation chat = chat_of({message("user", content), message("assistant", "sonra")});
    const std::string text = build_chat_preview_text(chat);
    ASSERT_TRUE(has_note(text));
    const std::string body = without_note(text);
    EXPECT_EQ(text::code_point_length(body), PREVIEW_MAX_CHARS);
    EXPECT_EQ(body.substr(0, std::string("▌ user\nşş").size()), "▌ user\nşş");
    EXPECT_EQ(count_blocks(text), 1u);
    EXPECT_EQ(text.find("sonra"), std::string::npos);
}

TEST(ChatPreview, TheTextBeforeTheNoteNeverExceedsTheLimit) {
    // Block lengths chosen so that a block fills the budget exactly, one
    // leaves it at zero, and one overflows by a single character.
    struct Case {
        std::size_t max_chars;
        std::vector<std::string> contents;
        bool truncated;
    };
    // "▌ user\n" is 7 characters; a block is 7 plus its content.
    const Case cases[] = {
        {10, {"abc"}, false},        // exactly 10
        {10, {"abcd"}, true},        // 11: cut to 10
        {12, {"abc", "x"}, true},    // 10 and a separator: nothing left for the second
        {21, {"abc", "xy"}, false},  // 10 + 2 + 9 fills the budget exactly
        {20, {"abc", "xy"}, true},   // one short
        {6, {"abc"}, true},          // the head alone fills the budget
        {7, {""}, false},            // a blank content leaves the head, 6 characters
    };
    for (const Case& c : cases) {
        std::vector<ChatMessage> messages;
        for (const std::string& content : c.contents) messages.push_back(message("user", content));
        const std::string text = build_chat_preview_text(chat_of(messages), 30, c.max_chars);
        EXPECT_EQ(has_note(text), c.truncated) << c.max_chars << " " << text;
        EXPECT_LE(text::code_point_length(without_note(text)), c.max_chars) << text;
    }
    EXPECT_EQ(build_chat_preview_text(chat_of({message("user", "abcd")}), 30, 10),
              "▌ user\nabc" + std::string(PREVIEW_TRUNCATED_NOTE));
    EXPECT_EQ(build_chat_preview_text(chat_of({message("user", "abc")}), 30, 8),
              "▌ user\na" + std::string(PREVIEW_TRUNCATED_NOTE));
    EXPECT_EQ(build_chat_preview_text(chat_of({message("user", "abc")}), 30, 7),
              "▌ user\n" + std::string(PREVIEW_TRUNCATED_NOTE));
}

// The marked words of a hit preview, as text.
std::vector<std::string> marked(const HitPreview& preview) {
    std::vector<std::string> out;
    for (const auto& [begin, end] : preview.marks) {
        out.push_back(preview.text.substr(begin, end - begin));
    }
    return out;
}

TEST(ChatPreview, AHitPreviewStartsBeforeTheFirstHitAndMarksOnlyMessageTexts) {
    const Conversation chat =
        chat_of({message("user", "soru user"), message("assistant", "ara ara"),
                 message("user", "bir şey"), message("assistant", "İzmir user'ı arar")});
    // A hit in the first message: the whole preview, no lead; the role in
    // the head is not a hit.
    HitPreview first = build_hit_preview(chat, 0, "user");
    EXPECT_EQ(first.text, build_chat_preview_text(chat));
    EXPECT_EQ(marked(first), (std::vector<std::string>{"user", "user"}));

    // Further down: one message of context, the skipped ones said.
    HitPreview later = build_hit_preview(chat, 3, "izmir ara");
    EXPECT_EQ(later.text,
              "… 2 önceki mesaj gösterilmiyor\n\n▌ user\nbir şey\n\n▌ assistant\n"
              "İzmir user'ı arar");
    EXPECT_EQ(marked(later), (std::vector<std::string>{"İzmir", "arar"}));

    // Limits hold from where the preview starts.
    HitPreview bounded = build_hit_preview(chat, 2, "ara", 1, 8000);
    EXPECT_TRUE(has_note(bounded.text));
    EXPECT_EQ(count_blocks(bounded.text), 1U);
    EXPECT_EQ(marked(bounded), (std::vector<std::string>{"ara", "ara"}));
}

TEST(ChatPreview, EmptyConversationAndCaptions) {
    Conversation chat = chat_of({});
    EXPECT_EQ(build_chat_preview_text(chat), "");
    chat.messages = {message("user", "a"), message("assistant", "b")};
    chat.source_tool_name = "Codex";
    chat.source_path = "/tmp/a.jsonl";
    EXPECT_EQ(chat_preview_heading(chat), "Başlık · 2 mesaj");
    EXPECT_EQ(conversation_caption(chat), "Codex · 2 mesaj · /tmp/a.jsonl");
    // A pasted conversation has no source path: no separator at the end.
    chat.source_path.clear();
    EXPECT_EQ(conversation_caption(chat), "Codex · 2 mesaj");
    chat.source_tool_name.clear();
    chat.source_path = "/tmp/b.md";
    EXPECT_EQ(conversation_caption(chat), "2 mesaj · /tmp/b.md");
}

}  // namespace
}  // namespace qv::ui
