// A large JSON document is read member by member, its long message arrays
// turned into messages as they are read. The search must find exactly what
// it finds in the whole parsed tree; the whole parse is the oracle here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "discovery/extraction/files.h"
#include "discovery/extraction/messages.h"
#include "discovery/extraction/searched_document.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;

// Every container bigger than this is read member by member, so small
// documents go the way large ones do.
constexpr std::size_t TINY_PIECES = 8;

std::vector<ChatMessage> searched_whole(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return {};
    return extract_messages_from_json(parsed.value());
}

std::string messages_text(const std::vector<ChatMessage>& messages) {
    std::string out;
    for (const ChatMessage& m : messages) {
        json::Value d = m.to_dict();
        // Drawn at random for each message; not part of what was read.
        d.as_object().erase("record_uid");
        out += json::write_canonical(d);
        out += '\n';
    }
    return out;
}

// The search over the document read in pieces of `piece_bytes` gives what
// it gives over the whole tree; a text that is no JSON is refused by both.
// False when the text was left to the whole parse.
bool expect_same_search(std::string_view text, std::size_t piece_bytes) {
    const bool parses = static_cast<bool>(json::parse(text));
    std::optional<detail::SearchedDocument> document =
        detail::read_searched_document(text, piece_bytes);
    if (!parses) {
        EXPECT_FALSE(document.has_value());
        return false;
    }
    if (!document) return false;
    EXPECT_EQ(messages_text(extract_messages_from_json(*document)),
              messages_text(searched_whole(text)));
    return true;
}

std::string turns(std::size_t count, std::string_view extra = "") {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ",\n ";
        out += R"({"role":")";
        out += i % 2 == 0 ? "user" : "assistant";
        out += R"(","content":"turn )" + std::to_string(i / 2) + '"';
        out += extra;
        out += '}';
    }
    return out + "]";
}

TEST(SearchedDocumentTest, FindsWhatTheWholeTreeGives) {
    const std::string long_turns = turns(450);
    const auto texts = [](int count, std::string_view element) {
        std::string out = "[";
        for (int i = 0; i < count; ++i) out += (i > 0 ? "," : "") + std::string(element);
        return out + "]";
    };
    const std::string parts = texts(300, R"({"text":"p"})");
    // More messages, but none of them a chat turn.
    const std::string notes = texts(600, R"({"kind":"note","text":"n"})");
    struct Case {
        const char* what;
        std::string text;
        bool in_pieces = true;
    };
    const Case cases[] = {
        {"a long array at the root", long_turns},
        {"under \"messages\"", R"({"title":"t","messages":)" + long_turns + "}"},
        {"nested below keys the search walks",
         R"( { "a" : { "b" : [ 1, { "history" : )" + long_turns + R"( } ] } } )"},
        {"repeats in a row after the kept elements",
         R"({"messages":)" + turns(250) +
             R"(, "more":[{"role":"user","content":"x"},)"
             R"({"role":"user","content":"x"}]})"},
        {"a long array the message reads as its text",
         R"({"role":"user","content":)" + parts + "}"},
        {"a long array inside an envelope",
         R"({"data":{"parts":)" + parts + R"(},"messages":)" + long_turns + "}"},
        {"elements past the walked ones holding arrays",
         R"({"messages":)" + turns(400, R"(,"events":[{"role":"tool","content":"e"}])") + "}"},
        {"a chattier array later wins", R"({"log":)" + notes + R"(,"chat":)" + long_turns + "}"},
        {"an element with envelopes and ids",
         "[" + std::string(R"({"type":"prompt","payload":{"message":{"text":"hi","id":7}}},)") +
             long_turns.substr(1)},
        {"escaped keys and texts",
         R"({"mess\u0061ges":)" + turns(300, R"(,"n\"ote":"a\\b\u00e7")") + "}"},
        {"numbers, literals and empty containers",
         R"({"x":[1,-2.5e3,true,false,null,{},[]],"messages":)" + long_turns + "}"},
        {"a repeated key", R"({"messages":[1],"messages":)" + long_turns + "}", false},
        {"trailing content", long_turns + " x", false},
        {"an unterminated array", long_turns.substr(0, long_turns.size() - 1), false},
        {"a missing comma", R"({"a":1 "messages":)" + long_turns + "}", false},
        {"a bad element",
         R"({"messages":[{"role":"user","content":"a"},tru,)" + long_turns.substr(1) + "}", false},
        {"deep nesting", std::string(600, '[') + std::string(600, ']'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expect_same_search(c.text, TINY_PIECES), c.in_pieces);
        EXPECT_EQ(expect_same_search(c.text, 64), c.in_pieces);
    }
}

TEST(SearchedDocumentTest, KeepsOnlyTheWalkedElementsOfALongArray) {
    const std::string text =
        R"({"title":"t","messages":)" + turns(5000) + R"(,"content":)" + turns(300) + "}";
    std::optional<detail::SearchedDocument> document =
        detail::read_searched_document(text, TINY_PIECES);
    ASSERT_TRUE(document.has_value());
    const json::Array& messages = document->root.as_object().find("messages")->as_array();
    EXPECT_EQ(messages.size(), detail::MAX_WALKED_ELEMENTS);
    ASSERT_EQ(document->sequences.size(), 1u);
    EXPECT_EQ(document->sequences.begin()->first, messages.data());
    EXPECT_EQ(document->sequences.begin()->second.messages.size(), 5000u);
    // Read as the root message's text: whole.
    EXPECT_EQ(document->root.as_object().find("content")->as_array().size(), 300u);

    const std::vector<ChatMessage> found = extract_messages_from_json(*document);
    ASSERT_EQ(found.size(), 5000u);
    EXPECT_EQ(found[4999].content, "turn 2499");
    EXPECT_EQ(found[4999].index, 4999);
}

// Every JSON history file of the fixtures and the corpus, read in pieces.
TEST(SearchedDocumentTest, ReadsEveryJsonHistoryFileAlike) {
    std::vector<stdfs::path> roots = {test::fixture("")};
    if (const auto corpus = test::corpus_dir()) roots.push_back(*corpus);
    std::size_t files = 0;
    std::size_t in_pieces = 0;
    for (const stdfs::path& root : roots) {
        for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || folded_suffix(entry.path()) != ".json") continue;
            const std::optional<std::string> text = detail::read_text(entry.path());
            if (!text) continue;
            SCOPED_TRACE(entry.path().string());
            in_pieces += expect_same_search(*text, TINY_PIECES) ? 1 : 0;
            ++files;
        }
    }
    EXPECT_GT(files, 20u);
    EXPECT_GT(in_pieces, files / 2);
}

// A file above the size read whole goes this way through the generic rules.
TEST(SearchedDocumentTest, LargeFileReadsAsBefore) {
    const test::TempDir dir;
    const std::string messages = turns(4'000, R"(,"note":")" + std::string(300, '.') + '"');
    ASSERT_GT(messages.size(), detail::WHOLE_DOCUMENT_BYTES);
    const stdfs::path path = dir.write(
        "chat.json", R"({"title":"Big one","sessionId":"s-1","messages":)" + messages + "}");
    DetectedTool tool;
    tool.definition.id = "bench";
    tool.definition.name = "Bench";
    const std::optional<Conversation> c = detail::file_to_conversation(path, tool);
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->messages.size(), 4'000u);
    EXPECT_EQ(c->title, "turn 0");
    EXPECT_EQ(c->metadata.find("sessionId")->as_text(), "s-1");
    EXPECT_EQ(messages_text(c->messages), messages_text(searched_whole(test::read_bytes(path))));
}

}  // namespace
}  // namespace qv::discovery
