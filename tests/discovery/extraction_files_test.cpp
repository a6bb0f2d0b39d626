/*
 * Exercises the file-level extraction helpers. read_text decodes bytes through a chain of encoding
 * fallbacks, and file_to_conversation turns one file into a Conversation, or nothing, according to
 * its suffix. The legacy-export readers parse the program's own export document, and file_status
 * reports a file's size and nanosecond modification time. Every format file_to_conversation reads
 * goes through the same whole-file decoding, so the encoding cases reappear for JSON Lines. Each
 * test writes its inputs into a TempDir, and claude() supplies a fixed tool whose id and name
 * appear in the conversations produced and feed into their stable ids.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/ids/ids.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/text/unicode.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/files.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

// Only id and name are set: file_to_conversation copies them into source_tool_id and
// source_tool_name and hashes the id into the conversation id.
DetectedTool tool_named(std::string id, std::string name) {
    DetectedTool tool;
    tool.definition.id = std::move(id);
    tool.definition.name = std::move(name);
    return tool;
}

// A function-local static, built once and shared by every test.
const DetectedTool& claude() {
    static const DetectedTool tool = tool_named("claude-code", "Claude Code");
    return tool;
}

// Each call overwrites the same sample file, so the cases run one after another in a single
// directory; an empty result becomes a visible marker instead of an empty string.
std::string read_decoded(const TempDir& dir, std::string_view bytes) {
    const auto path = dir.write("sample.txt", bytes);
    return detail::read_text(path).value_or("<unreadable>");
}

TEST(ReadTextTest, DecodingFallbacks) {
    const TempDir dir;
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // One case per fallback: byte-order marks, UTF-16 recognised by NUL bytes, single-byte code
    // pages, and replacement of bytes no code page defines.
    const Case cases[] = {
        {"UTF-8", "Türkçe ğış", "Türkçe ğış"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFİyi", "İyi"},
        {"UTF-16LE with a byte-order mark", std::string("\xFF\xFE\x30\x01y\0i\0", 8), "İyi"},
        {"UTF-16BE with a byte-order mark", std::string("\xFE\xFF\x01\x30\0y\0i", 8), "İyi"},
        // Without a mark: little-endian, recognised by its NUL bytes.
        {"UTF-16LE without a mark", std::string("\xE7\0a\0y\0", 6), "çay"},
        // Even length, no NUL: a single-byte code page, not UTF-16 garbage.
        {"Windows-1254, even length", "\xDD\xFEte \xE7\xFD\xF0", "İşte çığ"},
        {"Windows-1254, odd length", "ba\xFE", "baş"},
        // 0x8E is undefined in Windows-1254 but "Ž" in Windows-1252.
        {"Windows-1252",
         "\x8E"
         "ab",
         "Žab"},
        // 0x81 is undefined in both: replaced.
        {"undecodable",
         "a\x81"
         "b",
         "a\uFFFD"
         "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_decoded(dir, c.bytes), c.text) << c.what;
    // A missing file gives an empty optional, not an empty string.
    EXPECT_FALSE(detail::read_text(dir / "missing.txt").has_value());
}

TEST(FileToConversationTest, MarkdownNeedsTwentyCharacters) {
    const TempDir dir;
    // 19 characters between blanks: not a conversation.
    EXPECT_FALSE(detail::file_to_conversation(dir.write("short.md", "\n  abcdefghijğklmnoprs  \n"),
                                              claude()));
    // Twenty characters once the surrounding blanks are trimmed, counting the multibyte letter as
    // one; the upper-case suffix is still taken as Markdown.
    const auto path = dir.write("notes.MD", "\n  abcdefghijğklmnoprst \n");
    const auto c = detail::file_to_conversation(path, claude());
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->messages.size(), 1u);
    // The whole trimmed text becomes a single user message with no metadata of its own.
    EXPECT_EQ(c->messages[0].role, "user");
    EXPECT_EQ(c->messages[0].content, "abcdefghijğklmnoprst");
    EXPECT_TRUE(c->messages[0].metadata.empty());
    EXPECT_EQ(c->title, "abcdefghijğklmnoprst");
    // Conversation metadata for a text file holds only the format, the suffix in lower case.
    EXPECT_EQ(json::write_one_line(json::Value(c->metadata)), R"({"format": ".md"})");
    // A .txt file qualifies the same way once it is long enough: here 25 characters.
    EXPECT_TRUE(detail::file_to_conversation(dir.write("plain.txt", std::string(25, 'x')), claude())
                    .has_value());
}

TEST(FileToConversationTest, JsonDocument) {
    const TempDir dir;
    const auto path = dir.write("chat.json", R"({
        "model": "gpt-x", "Title": "Stored title", "cwd": "/home/u/proj", "workspace": "/ignored",
        "sessionId": "abc", "id": 7, "session_id": null,
        "messages": [{"role": "system", "content": "rules"},
                     {"role": "user", "content": "  How do I\n build?  "},
                     {"role": "assistant", "content": "make"}]})");
    const auto c = detail::file_to_conversation(path, claude());
    ASSERT_TRUE(c.has_value());
    // The title comes from the first user turn, trimmed and with the inner newline and spaces
    // collapsed to one space, not from the stored Title key.
    EXPECT_EQ(c->title, "How do I build?");
    // cwd takes priority over workspace for workspace_path; workspace stays only in metadata.
    EXPECT_EQ(c->workspace_path, "/home/u/proj");
    EXPECT_EQ(c->model, "gpt-x");
    EXPECT_EQ(c->source_tool_id, "claude-code");
    EXPECT_EQ(c->source_tool_name, "Claude Code");
    EXPECT_EQ(c->source_path, fs::path_text(path));
    // No start time is taken from the document, and the system turn is kept among the three
    // messages.
    EXPECT_EQ(c->started_at, "");
    EXPECT_EQ(c->messages.size(), 3u);
    // "format" first, then the keys in their fixed order as spelled there.
    EXPECT_EQ(
        json::write_one_line(json::Value(c->metadata)),
        R"({"format": ".json", "id": 7, "sessionId": "abc", "title": "Stored title", "cwd": "/home/u/proj", )"
        R"("workspace": "/ignored", "model": "gpt-x"})");
    // The id hashes the tool id, the resolved path and two session slots: sessionId fills the
    // fourth, while the null session_id leaves the third empty.
    const std::string resolved = fs::path_text(stdfs::weakly_canonical(path));
    EXPECT_EQ(c->id, stable_id({"claude-code", resolved, std::nullopt, "abc"}));
}

TEST(FileToConversationTest, TitleFallbacksAndIdentity) {
    const TempDir dir;
    // No user turn: the stored title, else the file name without its suffix.
    auto c = detail::file_to_conversation(
        dir.write("a.b.json",
                  R"({"title": "Kept", "messages": [{"role": "assistant", "content": "hi"}]})"),
        claude());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->title, "Kept");
    // JSON Lines with no user turn and no title: only the last suffix is dropped from the name,
    // giving a.b.
    c = detail::file_to_conversation(
        dir.write("a.b.jsonl", R"({"role": "assistant", "content": "hi"})"), claude());
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->title, "a.b");
    EXPECT_EQ(c->workspace_path, "");

    // The id follows the resolved file, not the path text used to reach it.
    const auto real =
        dir.write("real/log.ndjson", R"({"role": "user", "content": "hi", "session_id": "s"})");
    // The alias directory links to real, giving a second path text for the same file.
    stdfs::create_directory_symlink(dir / "real", dir / "alias");
    const auto direct = detail::file_to_conversation(real, claude());
    const auto linked = detail::file_to_conversation(dir / "alias" / "log.ndjson", claude());
    ASSERT_TRUE(direct && linked);
    EXPECT_EQ(direct->id, linked->id);
    // source_path keeps the path text as given, while the id uses the canonical one, with
    // session_id in the third slot.
    EXPECT_EQ(linked->source_path, fs::path_text(dir / "alias" / "log.ndjson"));
    EXPECT_EQ(direct->id,
              stable_id({"claude-code", fs::path_text(stdfs::canonical(real)), "s", std::nullopt}));
    // Changing only the tool changes the id.
    EXPECT_NE(direct->id, detail::file_to_conversation(real, tool_named("codex", "Codex"))->id);
}

TEST(FileToConversationTest, UpdatedAtIsTheModificationTime) {
    const TempDir dir;
    const auto path = dir.write("t.jsonl", R"({"role": "user", "content": "hi"})");
    using namespace std::chrono;
    // Whole seconds print with no fraction; the 250 ms offset below prints six fractional digits,
    // and both carry a +00:00 offset.
    const auto moment = sys_days{2024y / March / 5} + 6h + 7min + 8s;
    stdfs::last_write_time(path, file_clock::from_sys(moment));
    EXPECT_EQ(detail::file_to_conversation(path, claude())->updated_at,
              "2024-03-05T06:07:08+00:00");
    stdfs::last_write_time(path, file_clock::from_sys(moment + 250ms));
    EXPECT_EQ(detail::file_to_conversation(path, claude())->updated_at,
              "2024-03-05T06:07:08.250000+00:00");
}

TEST(FileToConversationTest, FilesThatGiveNothing) {
    const TempDir dir;
    const std::string message = R"({"role": "user", "content": "hello there"})";
    // Each of these gives an empty optional: an empty file, a missing one, an unrecognised .log
    // suffix, malformed JSON, JSON with no message structure, blank text and a directory.
    EXPECT_FALSE(detail::file_to_conversation(dir.write("empty.jsonl", ""), claude()));
    EXPECT_FALSE(detail::file_to_conversation(dir / "missing.jsonl", claude()));
    EXPECT_FALSE(detail::file_to_conversation(dir.write("chat.log", message), claude()));
    EXPECT_FALSE(
        detail::file_to_conversation(dir.write("broken.json", "{\"role\": \"user\", "), claude()));
    EXPECT_FALSE(
        detail::file_to_conversation(dir.write("nothing.json", R"({"a": [1, 2]})"), claude()));
    EXPECT_FALSE(
        detail::file_to_conversation(dir.write("blank.txt", std::string(40, ' ')), claude()));
    EXPECT_FALSE(detail::file_to_conversation(dir / ".", claude()));
    // The program's own legacy export is imported elsewhere, not read as one chat.
    EXPECT_FALSE(detail::file_to_conversation(
        dir.write("export.json",
                  R"({"schema": "quenvarro.export.v1", "conversations": [], "messages": [)" +
                      message + "]}"),
        claude()));
    // Larger than the limit: not even read (a sparse file costs no disk).
    const auto big = dir.write("big.jsonl", message + "\n");
    // One byte over MAX_FILE_BYTES, so the size check alone rejects the file.
    stdfs::resize_file(big, static_cast<std::uintmax_t>(MAX_FILE_BYTES) + 1);
    EXPECT_FALSE(detail::file_to_conversation(big, claude()));
}

TEST(FileToConversationTest, LongLineInALargeFile) {
    // 90 MiB with one 50 MiB line among ordinary ones.
    const TempDir dir;
    const auto path = dir / "huge.jsonl";
    {
        std::string text;
        // About 91 MiB reserved up front so the repeated appends do not keep reallocating a 90 MiB
        // string.
        text.reserve(91u << 20);
        const std::string filler(1000, 'f');
        std::size_t lines = 0;
        // Roughly 20 MiB of ordinary lines, then the 50 MiB line, then more ordinary lines up to
        // 90 MiB; lines numbers every question so each content differs.
        while (text.size() < (20u << 20)) {
            text += R"({"type": "user", "message": {"role": "user", "content": "q)" +
                    std::to_string(lines++) + " " + filler + "\"}}\n";
        }
        text += R"({"type": "assistant", "message": {"role": "assistant", "content": ")";
        text.append(50u << 20, 'L');
        text += "\"}}\n";
        while (text.size() < (90u << 20)) {
            text += R"({"type": "user", "message": {"role": "user", "content": "q)" +
                    std::to_string(lines++) + " " + filler + "\"}}\n";
        }
        fs::write_file(path, text);
    }
    const auto c = detail::file_to_conversation(path, claude());
    ASSERT_TRUE(c.has_value());
    std::size_t longest = 0;
    for (const ChatMessage& m : c->messages) longest = std::max(longest, m.content.size());
    // The 50 MiB content arrives whole, not cut at a read-block boundary.
    EXPECT_EQ(longest, 50u << 20);
    // Each ordinary line is about 1 KiB, so some 70 MiB of them yields far more than 35,000
    // messages.
    EXPECT_GT(c->messages.size(), 35'000u);
    // Indices run from 0 to size minus one across the whole file.
    EXPECT_EQ(c->messages.back().index, static_cast<std::int64_t>(c->messages.size()) - 1);
}

TEST(FileToConversationTest, JsonLinesEncodings) {
    const TempDir dir;
    const std::string text = std::string(R"({"role": "user", "content": "Günaydın"})") + "\n" +
                             R"({"role": "assistant", "content": "İyi günler"})" + "\n";
    // Joins every message content with a trailing bar; a file that gives nothing returns an empty
    // string.
    auto read = [&](std::string_view name, std::string_view bytes) {
        const auto c = detail::file_to_conversation(dir.write(name, bytes), claude());
        std::string out;
        if (c) {
            for (const ChatMessage& m : c->messages) out += m.content + "|";
        }
        return out;
    };
    EXPECT_EQ(read("plain.jsonl", text), "Günaydın|İyi günler|");
    EXPECT_EQ(read("bom.jsonl", "\xEF\xBB\xBF" + text), "Günaydın|İyi günler|");
    // Not UTF-8: the whole file is decoded first, as for every other file.
    std::string utf16 = "\xFF\xFE";
    // Re-encodes as little-endian UTF-16 by writing each code point's low and then high byte,
    // which works here only because every code point fits in 16 bits.
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = text::next_code_point(text, pos);
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(read("wide.jsonl", utf16), "Günaydın|İyi günler|");
    // The same greeting in single-byte code-page bytes, not valid UTF-8 and without a mark.
    const std::string turkish = "{\"role\": \"user\", \"content\": \"G\xFCnayd\xFDn\"}\n";
    EXPECT_EQ(read("cp1254.jsonl", turkish), "Günaydın|");
    // A stray byte late in the file decides for the whole file, as it does
    // for every other file: here Windows-1254 (read in blocks, the first
    // lines had already looked like UTF-8).
    EXPECT_EQ(read("late.jsonl", text + std::string(3u << 20, ' ') + "\n\xFD\n"),
              "G\u00C3\u00BCnayd\u00C4\u00B1n|\u00C4\u00B0yi g\u00C3\u00BCnler|");
}

TEST(FileToConversationTest, LinesAcrossReadBlocks) {
    // The file is read in blocks of 1 MiB; a separator inside a string that
    // straddles a block boundary still keeps its record whole.
    const TempDir dir;
    std::string text = std::string(R"({"role": "user", "content": ")");
    // Pads the content so the text ends one byte short of the 1 MiB boundary; the three-byte
    // separator that follows then straddles it.
    text.append((1u << 20) - 1 - text.size(), 'a');
    // The record ends in a carriage return, and the next append starts with a line feed, forming a
    // CRLF line ending.
    text += "\xE2\x80\xA8tail\"}\r";
    text += "\n" + std::string(R"({"role": "assistant", "content": "next"})");
    const auto c = detail::file_to_conversation(dir.write("blocks.jsonl", text), claude());
    ASSERT_TRUE(c.has_value());
    ASSERT_EQ(c->messages.size(), 2u);
    // The separator stays inside the content instead of splitting the record.
    EXPECT_EQ(c->messages[0].content.substr(c->messages[0].content.size() - 7), "\xE2\x80\xA8tail");
    EXPECT_EQ(c->messages[1].content, "next");
}

TEST(LegacyExportTest, ConversationsAsStored) {
    Conversation original;
    original.id = "given-id";
    original.title = "Eski";
    original.selected = true;
    ChatMessage m;
    m.role = "user";
    m.content = "merhaba";
    original.messages.push_back(m);
    json::Object data{{"schema", "quenvarro.export.v1"},
                      {"conversations", json::Array{original.to_dict(), original.to_dict()}}};
    // Takes an already parsed document; both copies come back.
    const auto conversations = detail::conversations_from_legacy_export(json::Value(data));
    ASSERT_EQ(conversations.size(), 2u);
    // Read back exactly as stored, and the second copy keeps the same record uid.
    EXPECT_EQ(conversations[0], original);
    EXPECT_EQ(conversations[1].record_uid, original.record_uid);

    // Returns the ValueError message, or "no error" when the call succeeds.
    auto message_of = [](const json::Value& value) {
        try {
            detail::conversations_from_legacy_export(value);
        } catch (const ValueError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // A non-object and a wrong schema give the same message; a non-list conversations field gives
    // its own.
    EXPECT_EQ(message_of(json::Value(json::Array{})), "Expected an quenvarro.export.v1 object");
    EXPECT_EQ(message_of(json::Value(json::Object{{"schema", "quenvarro.export.v2"}})),
              "Expected an quenvarro.export.v1 object");
    EXPECT_EQ(message_of(json::Value(
                  json::Object{{"schema", "quenvarro.export.v1"}, {"conversations", "x"}})),
              "Legacy export conversations must be a list");
}

TEST(LegacyExportTest, FromFile) {
    const TempDir dir;
    Conversation c;
    c.title = "Kayıt";
    const std::string good = json::write_indented(json::Value(json::Object{
        {"schema", "quenvarro.export.v1"}, {"conversations", json::Array{c.to_dict()}}}));
    auto read = [&](std::string_view name, std::string_view bytes) {
        return detail::legacy_export_from_json_file(dir.write(name, bytes));
    };
    // The suffix check ignores case.
    const auto found = read("export.JSON", good);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].record_uid, c.record_uid);
    // With a byte-order mark, as editors save it.
    EXPECT_TRUE(read("bom.json", "\xEF\xBB\xBF" + good).has_value());
    // Not a legacy export at all.
    EXPECT_FALSE(read("export.jsonl", good));
    EXPECT_FALSE(read("empty.json", ""));
    EXPECT_FALSE(read("broken.json", "{"));
    EXPECT_FALSE(read("chat.json", R"({"messages": []})"));
    // A top-level array is not an export even when its element carries the schema.
    EXPECT_FALSE(read("list.json", R"([{"schema": "quenvarro.export.v1"}])"));
    EXPECT_FALSE(detail::legacy_export_from_json_file(dir / "missing.json"));
    // A legacy export damaged inside yields nothing, but is still one.
    const auto damaged = read("damaged.json", R"({"schema": "quenvarro.export.v1",
                                                  "conversations": [{"messages": "not a list"}]})");
    ASSERT_TRUE(damaged.has_value());
    EXPECT_TRUE(damaged->empty());
    // Where conversations_from_legacy_export throws for a non-list field, the file reader returns
    // an empty list instead, still marking the file as an export.
    const auto no_list =
        read("nolist.json", R"({"schema": "quenvarro.export.v1", "conversations": {}})");
    ASSERT_TRUE(no_list.has_value());
    EXPECT_TRUE(no_list->empty());
}

TEST(FileStatusTest, TimeAndSize) {
    const TempDir dir;
    const auto path = dir.write("f.txt", "12345");
    using namespace std::chrono;
    // A sub-second offset of 123456789 ns checks that mtime_ns keeps full nanosecond precision.
    const auto moment = sys_days{2025y / January / 2} + 123456789ns;
    stdfs::last_write_time(path, file_clock::from_sys(moment));
    const auto status = file_status(path);
    ASSERT_TRUE(status.has_value());
    // The size is the five bytes written.
    EXPECT_EQ(status->size, 5);
    EXPECT_EQ(status->mtime_ns, duration_cast<nanoseconds>(moment.time_since_epoch()).count());
    // A missing path gives an empty optional rather than a zero status.
    EXPECT_FALSE(file_status(dir / "missing").has_value());
}

}  // namespace
}  // namespace qv::discovery
