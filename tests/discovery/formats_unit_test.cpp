/*
 * Unit tests for the detection layer. ShapeProbe sorts a file's head into text, JSON object, JSON
 * array or JSON Lines, and notes the keys of its first records. The registry turns down shapes no
 * reader claims, so the generic rules take them. ConversationBuilder applies the rules for
 * dropping duplicates, placing reasoning and falling back on titles and times. The remaining tests
 * cover small helpers and the JSON Lines reader. The tests share one tool, declared here and
 * defined further down.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/registry.h"
#include "discovery/formats/shape_probe.h"
#include "support/test_support.h"

namespace qv::discovery::formats {
namespace {

// Declared ahead so the probe tests can call it; the definition below gives a tool with id "t".
DetectedTool tool();

// Wraps of_head so that a row supplies only head text; complete says whether the head is the whole
// file.
ShapeProbe probe(std::string head, bool complete = true, const char* name = "x.json") {
    return ShapeProbe::of_head(name, std::move(head), complete);
}

TEST(ShapeProbeTest, TellsTheLayoutsApart) {
    struct Row {
        const char* head;
        bool complete;
        ShapeProbe::Layout layout;
        std::size_t records;
    };
    // The rows show that a leading BOM and tabs still give an object. An array counts only its
    // object elements, so the trailing 3 leaves two records. A head cut inside its first line
    // counts as one object rather than as lines.
    const Row rows[] = {
        {"# Title\n\ntext", true, ShapeProbe::Layout::text, 0},
        {"", true, ShapeProbe::Layout::text, 0},
        {"{\"a\": 1}\n", true, ShapeProbe::Layout::json_object, 1},
        {"\xEF\xBB\xBF{\n\t\"a\": 1\n}", true, ShapeProbe::Layout::json_object, 1},
        {"[{\"role\": \"user\"}, {\"role\": \"assistant\"}, 3]", true,
         ShapeProbe::Layout::json_array, 2},
        {"{\"a\": 1}\n{\"b\": 2}\n", true, ShapeProbe::Layout::json_lines, 2},
        // A head that ends inside its first line reads as one document.
        {"{\"type\": \"user\", \"message\": {\"content\": \"very long", false,
         ShapeProbe::Layout::json_object, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.head);
        const ShapeProbe p = probe(row.head, row.complete);
        EXPECT_EQ(p.layout(), row.layout);
        EXPECT_EQ(p.records().size(), row.records);
    }
}

TEST(ShapeProbeTest, NotesKeysShortTextsAndTheKeysOfMemberObjects) {
    // The 200-character value is dropped as too long, yet the key after it is still found, so the
    // scan goes on past a value it does not keep.
    const ShapeProbe p =
        probe(R"({"type": "response_item", "escaped": "a\"b", "n": -1.5e3, "ok": true, )"
              R"("payload": {"role": "user", "content": [1, {"x": 2}]}, )"
              R"("history": [{"message": {}, "contextItems": []}, {"other": 1}], )"
              R"("long": ")" +
              std::string(200, 'x') + R"(", "last": "seen"})");
    ASSERT_EQ(p.records().size(), 1u);
    const ShapeProbe::Record& r = p.records().front();
    EXPECT_EQ(r.text("type"), "response_item");
    EXPECT_TRUE(r.find("escaped")->is_text);
    EXPECT_EQ(r.text("escaped"), "");  // escaped texts are not kept
    EXPECT_TRUE(r.has("n") && r.has("ok"));
    // Only the direct keys of a member object count, so "x", which sits inside the content array,
    // is not a child of payload.
    EXPECT_TRUE(r.find("payload")->has_child("role"));
    EXPECT_TRUE(r.find("payload")->has_child("content"));
    EXPECT_FALSE(r.find("payload")->has_child("x"));
    EXPECT_TRUE(r.find("history")->has_child("contextItems"));
    EXPECT_FALSE(r.find("history")->has_child("other"));  // the first element only
    EXPECT_EQ(r.text("long"), "");
    EXPECT_EQ(r.text("last"), "seen");
}

TEST(ShapeProbeTest, BrokenAndCutHeadsNeverReadPastTheirEnd) {
    // Each prefix of a document, and some garbage: no crash, no read past
    // the end (the sanitizers watch), keys seen so far are kept.
    const std::string doc =
        R"({"sessionId": "s", "parentUuid": null, "type": "user", "message": {"content": "a\\b\"c"}})";
    // The key and its value close within the first 18 bytes, so every prefix longer than 20 must
    // already hold sessionId.
    for (std::size_t n = 0; n <= doc.size(); ++n) {
        const ShapeProbe p = probe(doc.substr(0, n), n == doc.size());
        if (n > 20) {
            EXPECT_TRUE(p.records().front().has("sessionId")) << n;
        }
    }
    // Malformed heads only have to come back without failing; their results are not checked.
    for (const char* garbage : {"{{{{", "[[[[", "{\"a\" 1}", "{\"a\": }", "[}", "{\"\\", "\"x\""}) {
        (void)probe(garbage);
    }
    // Nesting far deeper than any real file still gives json_array, from an unfinished head.
    std::string deep(10000, '[');
    EXPECT_EQ(probe(deep, false).layout(), ShapeProbe::Layout::json_array);
}

TEST(ShapeProbeTest, ReadsOnlyTheHeadOfAFile) {
    test::TempDir dir;
    // Doubling the line until the file is at least three times HEAD_BYTES makes sure of_file reads
    // only the head, marks it incomplete and stops at MAX_RECORDS.
    std::string big = "{\"display\": \"x\", \"timestamp\": 1, \"project\": \"/p\"}\n";
    while (big.size() < 3 * ShapeProbe::HEAD_BYTES) big += big;
    const auto path = dir.write("history.jsonl", big);
    const auto p = ShapeProbe::of_file(path);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->complete());
    EXPECT_EQ(p->head().size(), ShapeProbe::HEAD_BYTES);
    EXPECT_EQ(p->records().size(), ShapeProbe::MAX_RECORDS);
    // A two-byte file fits the head and is complete; a missing path and a directory give no probe.
    EXPECT_TRUE(ShapeProbe::of_file(dir.write("small.json", "{}"))->complete());
    EXPECT_FALSE(ShapeProbe::of_file(dir / "missing.json"));
    EXPECT_FALSE(ShapeProbe::of_file(dir.path()));
}

// A file up to WHOLE_FILE_BYTES is read whole, once: when no reader knows
// it, the generic rules read it from those bytes and give exactly what
// they give when they open it themselves, whatever its encoding; the head
// the readers see stays the first HEAD_BYTES.
TEST(ShapeProbeTest, ASmallFileIsReadOnceAndGivesTheSameConversation) {
    test::TempDir dir;
    std::string lines;
    // This text runs at least 4000 bytes past the head, but stays under WHOLE_FILE_BYTES, so it is
    // still held whole.
    while (lines.size() < ShapeProbe::HEAD_BYTES + 4000)
        lines += "{\"role\":\"user\",\"content\":\"déjà vu, 函数 ok\"}\n";
    std::string large = lines;
    while (large.size() <= ShapeProbe::WHOLE_FILE_BYTES) large += lines;
    // UTF-16LE bytes: the FF FE mark, then each ASCII character followed by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (const char ch : std::string_view(R"([{"role":"user","content":"hi"}])")) {
        utf16 += ch;
        utf16 += '\0';
    }
    const struct {
        const char* name;
        std::string bytes;
        bool whole;
    } cases[] = {
        {"chat.jsonl", "{\"role\":\"user\",\"content\":\"hi there\"}\n", true},
        {"past-head.jsonl", lines, true},
        {"past-whole.jsonl", large, false},
        {"bom.jsonl", "\xEF\xBB\xBF{\"role\":\"user\",\"content\":\"hi\"}\n", true},
        // Windows-1254 text, not UTF-8.
        {"turkish.jsonl", "{\"role\":\"user\",\"content\":\"\xFE\xF0\xFD\"}\n", true},
        {"chat.json", R"({"title":"T","messages":[{"role":"user","content":"hi"}]})", true},
        {"utf16.json", utf16, true},
        {"notes.md", "# Notes\n\nSome notes about a chat, long enough.\n", true},
        {"short.txt", "too short", true},
        {"broken.json", "{\"messages\": [", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write(c.name, c.bytes);
        const std::optional<ShapeProbe> p = ShapeProbe::of_file(path);
        ASSERT_TRUE(p);
        // None of these shapes belongs to a registered reader, which is what sends them to the
        // generic rules.
        ASSERT_FALSE(FormatRegistry::shipped().recognise(*p));
        EXPECT_EQ(p->whole_file().has_value(), c.whole);
        if (c.whole) {
            EXPECT_EQ(*p->whole_file(), c.bytes);
        }
        EXPECT_LE(p->head().size(), ShapeProbe::HEAD_BYTES);
        // complete holds exactly when the whole file fits in HEAD_BYTES.
        EXPECT_EQ(p->complete(), c.bytes.size() <= ShapeProbe::HEAD_BYTES);
        ASSERT_TRUE(p->status());
        EXPECT_EQ(p->status()->size, static_cast<std::int64_t>(c.bytes.size()));
        // The first call reuses the bytes the probe kept; the second opens the file itself. The
        // two must agree whatever the encoding.
        std::optional<Conversation> once = generic_conversation(path, p, tool());
        std::optional<Conversation> twice = detail::file_to_conversation(path, tool());
        // Every conversation and message made gets a record id of its own.
        for (std::optional<Conversation>* read : {&once, &twice}) {
            if (*read) {
                (*read)->record_uid.clear();
                for (ChatMessage& m : (*read)->messages) m.record_uid = RecordUid();
            }
        }
        EXPECT_EQ(once, twice);
        // Text too short and JSON cut off after an opening bracket give no conversation.
        const bool gives = std::string_view(c.name) != "short.txt" &&
                           std::string_view(c.name) != "broken.json";
        EXPECT_EQ(once.has_value(), gives);
    }
}

TEST(ShapeProbeTest, UnknownShapesAreLeftToTheGenericRules) {
    // Role/content objects, arrays of them, a messages wrapper and prose are all left to the
    // generic rules.
    for (const char* head :
         {R"({"role": "user", "content": "hi"})", R"([{"role": "user", "content": "hi"}])",
          R"({"messages": [{"role": "user", "content": "hi"}]})",
          "Just some notes about a chat, long enough."}) {
        EXPECT_FALSE(FormatRegistry::shipped().recognise(probe(head, true, "chat.json"))) << head;
    }
}

DetectedTool tool() {
    DetectedTool t;
    t.definition.id = "t";
    t.definition.name = "T";
    return t;
}

TEST(ConversationBuilderTest, FaithfulRules) {
    const DetectedTool t = tool();
    ConversationBuilder b(t, "test-format");
    b.title("<think>\nhmm</think>  Stored\n title ");
    b.session_id("s1");
    b.system("<environment>x</environment>", "2025-01-01T00:00:01Z");
    b.user("  first prompt  ", "2025-01-01T00:00:02Z");
    b.user("first prompt", "2025-01-01T00:00:02Z");  // logged twice
    b.user("   ", "2025-01-01T00:00:03Z");           // blank: no message
    b.reasoning("think a");
    b.reasoning("think b");
    b.tool("", "call", "2025-01-01T00:00:04Z");
    b.tool("Read", "same output", "2025-01-01T00:00:05Z");
    b.tool("Read", "same output", "2025-01-01T00:00:05Z");  // two results, two calls
    b.reasoning("late thought");
    b.assistant("answer", "2025-01-01T00:00:06Z", "m-1");
    b.reasoning("trailing");
    b.user("next", "2025-01-01T00:00:07Z");
    auto c = std::move(b).finish("/tmp/x.jsonl", "fallback", std::nullopt);
    ASSERT_TRUE(c);
    // Trace: the system message is 0. The trimmed prompt is 1; its repeat and the blank prompt add
    // nothing. The unnamed tool is 2, named "tool" and given the reasoning that came before it.
    // The two Read results are 3 and 4. The answer is 5, and it also takes the reasoning that
    // arrives after it. "next" is 6.
    ASSERT_EQ(c->messages.size(), 7u);
    EXPECT_EQ(c->messages[1].content, "first prompt");
    EXPECT_EQ(c->messages[2].tool_name, "tool");
    EXPECT_EQ(c->messages[2].metadata.find("reasoning")->as_text(), "think a\n\nthink b");
    EXPECT_EQ(c->messages[3].metadata.size(), 0u);
    EXPECT_EQ(c->messages[5].metadata.find("reasoning")->as_text(), "late thought\n\ntrailing");
    EXPECT_EQ(c->messages[6].metadata.size(), 0u);
    // The think block is dropped and the inner whitespace is collapsed to a single space.
    EXPECT_EQ(c->title, "Stored title");
    // The start and the update come from the first and last message times, and the model comes
    // from the answer.
    EXPECT_EQ(c->started_at, "2025-01-01T00:00:01Z");
    EXPECT_EQ(c->updated_at, "2025-01-01T00:00:07Z");
    EXPECT_EQ(c->model, "m-1");
    // The format is the first metadata key.
    EXPECT_EQ(c->metadata.key_at(0), "format");
    EXPECT_EQ(c->metadata.find("native_session_id")->as_text(), "s1");
    for (std::size_t i = 0; i < c->messages.size(); ++i)
        EXPECT_EQ(c->messages[i].index, static_cast<std::int64_t>(i));
}

TEST(ConversationBuilderTest, TitlesAndTimesFallBack) {
    const DetectedTool t = tool();
    {
        ConversationBuilder b(t, "f");
        // A think block never closed leaves nothing for a title.
        b.title("<think>only thinking, never closed");
        b.started_at("2024-01-01T00:00:00Z");
        b.system("injected text is never the title");
        b.assistant("an answer");
        // With no user prompt and system text never used, the title falls back. The file time of 0
        // becomes the update time, the epoch, since no message is dated.
        auto c = std::move(b).finish("/tmp/a.jsonl", "fallback", 0);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->title, "fallback");
        EXPECT_EQ(c->started_at, "2024-01-01T00:00:00Z");
        EXPECT_EQ(c->updated_at, "1970-01-01T00:00:00+00:00");  // the file's time
    }
    {
        ConversationBuilder b(t, "f");
        b.user(std::string(150, 'x') + " end");
        auto c = std::move(b).finish("/tmp/a.jsonl", "fallback", std::nullopt);
        // A prompt is cut to 100 characters plus an ellipsis when it becomes the title; with no
        // file time the update stays empty.
        EXPECT_EQ(c->title, std::string(100, 'x') + "\u2026");
        EXPECT_TRUE(c->updated_at.empty());
    }
    ConversationBuilder empty(t, "f");
    empty.system("   ");
    // A blank system message is no message, so finish gives nothing.
    EXPECT_FALSE(std::move(empty).finish("/tmp/a.jsonl", "x", std::nullopt));
}

TEST(ConversationBuilderTest, ConversationsOfOneSourceHaveTheirOwnIds) {
    const DetectedTool t = tool();
    // All ids share one path, so they differ only by the session id or key given.
    auto make = [&](const char* session, const char* key) {
        ConversationBuilder b(t, "f");
        if (*session != '\0') b.session_id(session);
        if (*key != '\0') b.key(key);
        b.user("same");
        return std::move(b).finish("/tmp/history.jsonl", "x", std::nullopt)->id;
    };
    EXPECT_NE(make("a", ""), make("b", ""));
    EXPECT_NE(make("", "/project/one"), make("", "/project/two"));
    EXPECT_EQ(make("a", ""), make("a", ""));
}

TEST(ConversationBuilderTest, Helpers) {
    // Every think block is removed and the spaces left around it collapse to one.
    EXPECT_EQ(clean_title("a <think>x</think>b<think>y</think> c"), "a b c");
    // Percent escapes are decoded as UTF-8; a slash before a drive letter is dropped; a plain path
    // passes through; a bad escape is kept as written.
    EXPECT_EQ(path_from_uri("file:///home/d%C3%BC/x%20y"), "/home/dü/x y");
    EXPECT_EQ(path_from_uri("file:///c%3A/Users/x"), "c:/Users/x");
    EXPECT_EQ(path_from_uri("/plain/path"), "/plain/path");
    EXPECT_EQ(path_from_uri("file:///bad%zz"), "/bad%zz");
    // The inner text is returned trimmed only when the trimmed input is wholly the tag pair; any
    // text after the close gives nothing.
    EXPECT_EQ(enclosed(" <task>\n do it \n</task> ", "<task>", "</task>"), "do it");
    EXPECT_FALSE(enclosed("<task>x</task> more", "<task>", "</task>"));
}

// Lines reach the readers whole and trimmed wherever the read blocks cut
// them, each with at least its own bytes readable.
TEST(JsonLinesInputTest, LinesAcrossBlocksAreHandedOnWhole) {
    const test::TempDir dir;
    // The file opens with a UTF-8 BOM, which must not reach the first line.
    std::string text = "\xEF\xBB\xBF";
    std::vector<std::string> expected;
    // Lines of many lengths, so that some end just before a block's end,
    // some exactly on it and some run across it.
    for (std::size_t i = 0; text.size() < (std::size_t{5} << 20) / 2; ++i) {
        // Lines are added until the text reaches 2.5 MiB.
        std::string line = "{\"n\":" + std::to_string(i) + ",\"t\":\"" +
                           std::string(i % 97 == 0 ? 300'000 : i % 1000, 'x') + "\"}";
        // Every third line carries leading spaces and a CRLF that the reader must trim away.
        text += i % 3 == 0 ? "  " + line + "\r\n" : line + "\n";
        // Blank and whitespace-only lines are inserted, and none of them is handed on.
        if (i % 5 == 0) text += " \r\n\n";
        expected.push_back(std::move(line));
    }
    text += "{\"last\":true}";  // no line end
    expected.emplace_back("{\"last\":true}");
    const auto path = dir.write("lines.jsonl", text);

    std::vector<std::string> lines;
    bool readable_ok = true;
    ASSERT_TRUE(for_each_json_line(path, [&](std::string_view line, std::size_t readable) {
        // readable is how many bytes may be read from the line's start, and it must cover at least
        // the line.
        readable_ok = readable_ok && readable >= line.size();
        lines.emplace_back(line);
    }));
    EXPECT_TRUE(readable_ok);
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != expected[i]) {
            ADD_FAILURE() << "line " << i << " differs";
            break;
        }
    }
    // The parsing reader reads the same lines.
    std::size_t records = 0;
    // read_json_lines parses each line and must see the same number of records.
    ASSERT_TRUE(read_json_lines(path, [&](json::Value&) { ++records; }));
    EXPECT_EQ(records, expected.size());
}

}  // namespace
}  // namespace qv::discovery::formats
