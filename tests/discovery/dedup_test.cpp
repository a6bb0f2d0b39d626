/*
 * Tests two things about duplicate handling. First, conversation_fingerprint must be the stable_id
 * of four parts: source path, title, message count as decimal text, and the first 500 characters
 * of the first message. Second, deduplicate keeps the first conversation of each fingerprint in
 * input order, while deduplicate_sessions keeps alike-opening sessions that carry different ids
 * and drops the repeated one.
 */
#include "discovery/cache/dedup.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ids/ids.h"

namespace qv::discovery {
namespace {

// Only the first message holds `first`; the others hold "more". So `count` shows up in the
// fingerprint only through the message count.
Conversation chat(std::string source, std::string title, std::string first, int count = 1) {
    Conversation c;
    c.source_path = std::move(source);
    c.title = std::move(title);
    for (int i = 0; i < count; ++i) {
        ChatMessage m;
        m.content = i == 0 ? first : "more";
        c.messages.push_back(m);
    }
    return c;
}

TEST(FingerprintTest, Parts) {
    // There are two messages, so the count part is "2", and only 500 of the 600 'x' are taken.
    const Conversation c = chat("/p/a.jsonl", "Başlık", std::string(600, 'x'), 2);
    EXPECT_EQ(detail::conversation_fingerprint(c),
              stable_id({"/p/a.jsonl", "Başlık", "2", std::string(500, 'x')}));
    // Characters, not bytes.
    Conversation turkish = chat("", "", "");
    std::string long_text;
    // "ğ" is two bytes in UTF-8, so the 500-character cut is 1000 bytes; a byte cut would end
    // after 250 characters.
    for (int i = 0; i < 600; ++i) long_text += "ğ";
    turkish.messages[0].content = long_text;
    std::string first_500;
    for (int i = 0; i < 500; ++i) first_500 += "ğ";
    EXPECT_EQ(detail::conversation_fingerprint(turkish), stable_id({"", "", "1", first_500}));
    Conversation empty;
    // With no messages the count part is "0" and the text part is empty.
    EXPECT_EQ(detail::conversation_fingerprint(empty), stable_id({"", "", "0", ""}));
}

TEST(DeduplicateTest, FirstCopyStays) {
    std::vector<Conversation> input;
    input.push_back(chat("/a", "T", std::string(500, 'x') + "tail one"));
    input.push_back(chat("/b", "T", "other"));
    // Same path, title, count and first 500 characters: a duplicate.
    input.push_back(chat("/a", "T", std::string(500, 'x') + "tail two"));
    // This matches the first entry except for the title, so it stays.
    input.push_back(chat("/a", "T2", std::string(500, 'x')));
    // Same path, title and first message, but a count of 2 instead of 1, so it stays too.
    input.push_back(chat("/a", "T", std::string(500, 'x'), 2));
    // The first copy's uid is read before `input` is moved away, so the test can tell it from the
    // dropped later copy.
    const std::string first_uid = input[0].record_uid;
    const auto kept = detail::deduplicate(std::move(input));
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].record_uid, first_uid);
    EXPECT_EQ(kept[1].source_path, "/b");
    EXPECT_EQ(kept[2].title, "T2");
    EXPECT_EQ(kept[3].messages.size(), 2u);
}

TEST(DeduplicateTest, SessionsOfOneSourceThatOpenAlikeAreKept) {
    // Two sessions of one store that open with the same prompt and differ
    // later, and one of them read a second time.
    std::vector<Conversation> input;
    // "s1" appears twice; all three share path, title, count and first message.
    for (const char* id : {"s1", "s2", "s1"}) {
        Conversation c = chat("/store.db", "hello", "hello", 2);
        c.id = id;
        input.push_back(std::move(c));
    }
    const auto kept = detail::deduplicate_sessions(std::move(input));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, "s1");
    EXPECT_EQ(kept[1].id, "s2");
}

}  // namespace
}  // namespace qv::discovery
