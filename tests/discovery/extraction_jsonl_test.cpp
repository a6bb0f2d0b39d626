/*
 * Tests the JSON-lines parser. parse_jsonl_text splits text at line boundaries, keeps each line
 * that parses as a message event, numbers the kept messages from zero, and gathers metadata from
 * the first usable value of a fixed set of keys. When no single line is a message, it searches the
 * text as one document instead. JsonLinesReader takes the same text fed in pieces and returns the
 * result from finish(); a strict reader marks itself failed on bad UTF-8.
 */
#include <gtest/gtest.h>

#include <string>

#include "discovery/extraction/jsonl.h"

namespace qv::discovery {
namespace {

// Builds a record by plain concatenation with no escaping, so arguments must hold no quote or
// backslash; bytes such as U+2028 land raw inside the string, which the separator test relies on.
std::string line(std::string_view role, std::string_view content) {
    return std::string(R"({"role": ")") + std::string(role) + R"(", "content": ")" +
           std::string(content) + "\"}";
}

std::string contents(const std::vector<ChatMessage>& messages) {
    std::string out;
    // Joins contents with '|' so a failed assertion shows every parsed message in order; an empty
    // vector gives an empty string.
    for (const ChatMessage& m : messages) out += (out.empty() ? "" : "|") + m.content;
    return out;
}

TEST(JsonLinesTest, EveryLineBoundarySplits) {
    // Eleven boundaries separate twelve records (m0 to m10, then last); a boundary that failed to
    // split would merge two records into one unparseable line and drop the count below 12.
    const char* boundaries[] = {"\n",   "\r\n", "\r",       "\v",           "\f",          "\x1c",
                                "\x1d", "\x1e", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    std::string text;
    int n = 0;
    for (const char* boundary : boundaries) {
        text += line("user", "m" + std::to_string(n++));
        text += boundary;
    }
    text += line("assistant", "last");
    const JsonLines result = parse_jsonl_text(text);
    ASSERT_EQ(result.messages.size(), 12u) << contents(result.messages);
    EXPECT_EQ(result.messages[10].content, "m10");
    EXPECT_EQ(result.messages[11].content, "last");
    for (std::size_t i = 0; i < result.messages.size(); ++i) {
        // Each index equals the message's position, so the kept messages are numbered without
        // gaps.
        EXPECT_EQ(result.messages[i].index, static_cast<std::int64_t>(i));
    }
}

TEST(JsonLinesTest, BadLinesAreSkipped) {
    const std::string text = "\n   \n" + line("user", "a") +
                             "\n{\"role\": \"user\", \"content\": \n" + "not json at all\n\t" +
                             line("assistant", "b") + "  \n[1, 2,]\n42\n\"text\"\n" +
                             "{\"role\": NaN}\n\xFF\xFE garbage\n" + line("user", "c");
    const JsonLines result = parse_jsonl_text(text);
    EXPECT_EQ(contents(result.messages), "a|b|c");
    // "c" sits on a much later input line yet gets index 2, because indices count kept messages
    // rather than input lines.
    EXPECT_EQ(result.messages[2].index, 2);
}

TEST(JsonLinesTest, MetadataFirstUsableValueWins) {
    const std::string text =
        R"({"cwd": "", "model": 0, "title": false, "role": "user", "content": "a"})"
        "\n"
        R"({"CWD": "/work/p", "session_id": "s1", "SessionId": "S2", "workspace": "/w"})"
        "\n"
        R"({"cwd": "/other", "title": "T", "model": {"id": "m"}, "session_id": "s9"})";
    const JsonLines result = parse_jsonl_text(text);
    const json::Object& meta = result.metadata;
    // The six keys are session_id, sessionId, cwd, workspace, title and model. The empty string, 0
    // and false on the first line are not usable and are passed over, and later values such as
    // "/other" and "s9" lose to earlier ones.
    ASSERT_EQ(meta.size(), 6u);
    // In the fixed key order, under the keys as spelled there.
    EXPECT_EQ(meta.key_at(0), "session_id");
    EXPECT_EQ(meta.find("session_id")->as_text(), "s1");
    EXPECT_EQ(meta.find("sessionId")->as_text(), "S2");
    // The value came from "CWD" but is stored and found under "cwd".
    EXPECT_EQ(meta.find("cwd")->as_text(), "/work/p");
    EXPECT_EQ(meta.find("workspace")->as_text(), "/w");
    EXPECT_EQ(meta.find("title")->as_text(), "T");
    EXPECT_TRUE(meta.find("model")->is_object());
}

TEST(JsonLinesTest, NoMessageLinesFallBackToTheDocumentSearch) {
    // No line is a message event on its own, but together they hold one.
    const std::string text = R"({"title": "Saved chat", "messages": [)" + line("user", "q") + "," +
                             line("assistant", "a") + "]}\n" + R"({"$set": {"lastUpdated": "x"}})" +
                             "\n";
    const JsonLines result = parse_jsonl_text(text);
    EXPECT_EQ(contents(result.messages), "q|a");
    EXPECT_EQ(result.metadata.find("title")->as_text(), "Saved chat");
    // Lines that parse but hold no message, and empty text, both give no messages.
    EXPECT_TRUE(parse_jsonl_text("{\"a\": 1}\n[]\n").messages.empty());
    EXPECT_TRUE(parse_jsonl_text("").messages.empty());
}

TEST(JsonLinesTest, SeparatorInsideAStringKeepsTheRecord) {
    // JSON writers need not escape U+2028, U+2029 and U+0085; a record with
    // one inside a string is not lost to the split.
    const std::string text = line("user", "first\xE2\x80\xA8second") + "\n" +
                             line("assistant",
                                  "a\xC2\x85"
                                  "b\xE2\x80\xA9"
                                  "c") +
                             "\n" + line("user", "z");
    const JsonLines result = parse_jsonl_text(text);
    ASSERT_EQ(result.messages.size(), 3u);
    EXPECT_EQ(result.messages[0].content, "first\xE2\x80\xA8second");
    EXPECT_EQ(result.messages[1].content,
              "a\xC2\x85"
              "b\xE2\x80\xA9"
              "c");
    // Between whole records the separator still splits.
    const JsonLines split =
        parse_jsonl_text(line("user", "x") + "\xE2\x80\xA8" + line("user", "y"));
    EXPECT_EQ(contents(split.messages), "x|y");
}

TEST(JsonLinesTest, PiecesGiveWhatTheWholeTextGives) {
    // Lines, CR LF pairs and multi-byte separators cut anywhere.
    const std::string text = line("user", "ğüş\xE2\x80\xA8içinde") + "\r\n" +
                             line("assistant", "b") + "\xE2\x80\xA9" + line("user", "c") + "\r" +
                             "broken {\n" +
                             R"({"session_id": "s", "role": "tool", "content": "d"})";
    const JsonLines whole = parse_jsonl_text(text);
    ASSERT_EQ(contents(whole.messages), "ğüş\xE2\x80\xA8içinde|b|c|d");
    // Piece sizes 1, 2, 3 and 7 cut the CR LF pair and the three-byte separators at different
    // offsets; a lenient reader accepts every piece.
    for (const std::size_t size : {1u, 2u, 3u, 7u}) {
        JsonLinesReader reader;
        for (std::size_t i = 0; i < text.size(); i += size) {
            EXPECT_TRUE(reader.feed(std::string_view(text).substr(i, size)));
        }
        const JsonLines pieces = reader.finish();
        EXPECT_EQ(contents(pieces.messages), contents(whole.messages)) << size;
        EXPECT_EQ(pieces.metadata, whole.metadata);
    }
}

TEST(JsonLinesTest, ReaderCanInsistOnUtf8) {
    JsonLinesReader strict(true);
    EXPECT_TRUE(strict.feed(line("user", "a") + "\n"));
    // Once a fed line is bad UTF-8, feed returns false and failed() reports it.
    EXPECT_FALSE(strict.feed(line("user", "b\xFF") + "\n"));
    EXPECT_TRUE(strict.failed());
    // The last line is checked when it ends the text.
    JsonLinesReader tail(true);
    // A lone lead byte with no newline after it, so nothing is checked until finish ends the line.
    EXPECT_TRUE(tail.feed(line("user", "\xC3")));
    tail.finish();
    EXPECT_TRUE(tail.failed());
    // Without the demand such a line is just a line that does not parse.
    JsonLinesReader lenient;
    EXPECT_TRUE(lenient.feed(line("user", "b\xFF") + "\n" + line("user", "c")));
    // The lenient reader drops the line with the bad byte and still keeps the record after it.
    EXPECT_EQ(contents(lenient.finish().messages), "c");
}

}  // namespace
}  // namespace qv::discovery
