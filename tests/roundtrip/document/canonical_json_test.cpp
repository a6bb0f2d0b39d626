/*
 * Tests the canonical JSON byte form of a round-trip document and the readers and writer built on
 * it. canonical_json must equal json::write_canonical applied to to_dict, throw the same
 * ValueError for values JSON cannot hold, and agree with Python's json module when Python is
 * present. export_json validates the document, reports progress, writes the file, leaves nothing
 * else in the folder, and keeps the old target when it fails. read_canonical_json,
 * read_canonical_json_text and read_document_directly must either give back an equal document or
 * refuse the bytes with a coded error. The byte limit, the nesting budget and integers wider than
 * 64 bits are checked on both the writing and the reading side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "roundtrip/document/canonical_reader.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/direct_reader.h"
#include "roundtrip/document/errors.h"
#include "roundtrip/document/limits.h"
#include "roundtrip/document/sample_documents.h"
#include "support/test_support.h"

namespace qv::roundtrip {
namespace {

namespace stdfs = std::filesystem;

// A document whose texts and numbers exercise every rule of the byte form.
RoundTripDocument tricky_document() {
    // Starts from the valid sample so that validation still passes; only texts, metadata and
    // extensions are changed below.
    RoundTripDocument d = samples::valid_document();
    d.conversations[0].title = "ğüşİı \"tırnak\" \\ / \x7F \t satır\nsonu \x01 😀";
    // The keys are inserted out of code-point order, and the values cover exponent forms, negative
    // zero, the smallest subnormal double, a 30-digit integer, a nested object and the lowest
    // int64.
    d.conversations[0].metadata = json::Object{
        {"z", 1},
        {"Z", json::Array{1e-7, 1e16, 100.0, -0.0, 0.1, 5e-324, 123456789012345.0}},
        {"é", *json::Value::integer_from_digits("123456789012345678901234567890")},
        {"", json::Object{{"b", true}, {"a", nullptr}}},
        {"büyük", -9223372036854775807LL - 1},
    };
    // The explicit length 8 keeps the embedded NUL, which a plain C-string constructor would stop
    // at after "nul".
    d.conversations[1].messages[0].content = std::string("nul\0byte", 8);
    // A mixed array under extensions takes the same text, number and object rules through the
    // document's extension member.
    d.extensions.set("liste", json::Array{"ı", 2.5, json::Object{}});
    return d;
}

// A zero exit status from a trivial python3 run means the interpreter can be started; the test
// that needs it skips otherwise.
bool have_python() { return std::system("python3 -c pass >/dev/null 2>&1") == 0; }

// Runs a Python snippet with the file as sys.argv[1]; its standard output.
std::string python(const std::string& code, const stdfs::path& file) {
    // The script goes into a temporary folder, which lives until the function returns and so
    // outlasts the pipe.
    test::TempDir dir;
    const stdfs::path script = dir.write("script.py", code);
    // The paths go into the shell command unquoted, so they must not contain spaces or shell
    // characters.
    const std::string command = "python3 " + script.string() + " " + file.string();
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    // When the pipe cannot be opened the output stays empty, and the caller's byte comparison then
    // fails.
    if (pipe == nullptr) return out;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // A nonzero exit status is reported together with the command, but the output read so far is
    // still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

TEST(CanonicalJson, EmptyDocumentIsOneCompactLineWithSortedMembers) {
    // Only document_id and generated_at are set; every other member keeps its default value.
    RoundTripDocument d;
    d.document_id = "abc";
    d.generated_at = "2026-12-14T12:23:49.042889+00:00";
    // One line with no spaces and no trailing newline, with members sorted by key; the defaults
    // show as empty lists, empty extensions, false flags and the schema text.
    EXPECT_EQ(canonical_json(d),
              R"({"conversations":[],"document_id":"abc","extensions":{},)"
              R"("generated_at":"2026-12-14T12:23:49.042889+00:00","lossy":false,)"
              R"("redacted":false,"schema":"quenvarro.document.v1","tools":[],"transfers":[]})");
}

TEST(CanonicalJson, TextsAndNumbersAreWrittenByTheRules) {
    const std::string bytes = canonical_json(tricky_document());
    for (const char* piece : {
             R"("ğüşİı \"tırnak\" \\ / )"
             "\x7F"
             R"( \t satır\nsonu \u0001 😀")",
             R"("Z":[1e-07,1e+16,100.0,-0.0,0.1,5e-324,123456789012345.0])",
             R"("é":123456789012345678901234567890)",
             R"("büyük":-9223372036854775808)",
             R"("":{"a":null,"b":true})",
             R"("nul\u0000byte")",
         }) {
        EXPECT_NE(bytes.find(piece), std::string::npos) << piece;
    }
    // Keys sort by code point: "" < "Z" < "büyük" < "z" < "é".
    const std::size_t empty = bytes.find(R"("":{)");
    // Uppercase "Z" (0x5A) comes before any lowercase key, and "é" (U+00E9) comes after every
    // ASCII key; "" sorts first of all.
    EXPECT_LT(empty, bytes.find(R"("Z":)"));
    EXPECT_LT(bytes.find(R"("Z":)"), bytes.find(R"("büyük":)"));
    EXPECT_LT(bytes.find(R"("büyük":)"), bytes.find(R"("z":)"));
    EXPECT_LT(bytes.find(R"("z":)"), bytes.find(R"("é":)"));
    // The canonical bytes end with the closing brace, with no newline after it.
    EXPECT_NE(bytes.back(), '\n');
}

// The writer works from the records; the dictionary form through the
// generic canonical writer is the reference it must match byte for byte,
// including texts long enough to be scanned by the word and escapes at
// every offset of a word.
TEST(CanonicalJson, RecordsAreWrittenAsTheirDictionaryForm) {
    // Built on the tricky document so that the conversations, extensions and metadata already hold
    // hard cases.
    RoundTripDocument d = tricky_document();
    ChatMessage& m = d.conversations[0].messages[0];
    // Quote, backslash and a control byte sit at different offsets, and plain runs and whitespace
    // escapes follow. The text ends with DEL and a two-byte UTF-8 letter after 100 plain bytes, so
    // the last partial word is checked too.
    m.content = "abcdefg\"hijklmnopq\\rstuvwx\x1Fyz0123456789 çok uzun bir metin \n\t\r" +
                std::string(100, 'x') + "\x7F\xC3\xA7";
    m.model = "model \"x\"";
    m.tool_name = "Bash";
    m.id = "kimlik\\1";
    m.metadata = json::Object{{"event_type", "tool_use"}, {"b", json::Array{1, 2.5, nullptr}}};
    // One uid is 32 plain characters and another holds a quote and a control byte, so both the
    // plain and the escaped uid forms are covered.
    d.conversations[0].messages[1].record_uid = "ABCDEF0123456789ABCDEF0123456789";
    d.conversations[1].messages[0].record_uid = "uid with \"quote\" and \x02";
    d.conversations[1].selected = true;
    d.redacted = true;
    // Each pass appends k 'a's and a backslash for k = 0..8, so every backslash lands one step
    // further along; the title grows by 1+2+…+9 = 45 bytes.
    for (int offset = 0; offset < 9; ++offset)
        d.conversations[1].title += std::string(static_cast<std::size_t>(offset), 'a') + "\\";
    // The generic writer applied to the dictionary form is the reference, and the record writer
    // must match it byte for byte.
    EXPECT_EQ(canonical_json(d), json::write_canonical(d.to_dict()));
    // The unmodified sample must match as well, not only the edited document.
    EXPECT_EQ(canonical_json(samples::valid_document()),
              json::write_canonical(samples::valid_document().to_dict()));
}

TEST(CanonicalJson, ValuesJsonCannotHoldFailAsInTheDictionaryForm) {
    // Places 0, 1 and 2 put a NaN into the extensions, the conversation metadata and the message
    // metadata respectively.
    for (int place = 0; place < 3; ++place) {
        RoundTripDocument d = samples::valid_document();
        const json::Value nan = std::nan("");
        if (place == 0) d.extensions.set("x", nan);
        if (place == 1) d.conversations[0].metadata.set("x", nan);
        if (place == 2) d.conversations[0].messages[0].metadata.set("x", nan);
        std::string expected;
        // to_dict must throw for NaN; its message becomes the expected text, and the ASSERT makes
        // sure it actually threw.
        try {
            (void)d.to_dict();
        } catch (const ValueError& e) {
            expected = e.what();
        }
        ASSERT_FALSE(expected.empty()) << place;
        // canonical_json must throw the same ValueError with the same message; returning normally
        // counts as a failure.
        try {
            (void)canonical_json(d);
            ADD_FAILURE() << "no error at place " << place;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
}

// Python's json module is the reference for the byte form: it reads our
// bytes and writes them again unchanged, and it sorts an unsorted rendering
// of the same document into exactly our bytes.
TEST(CanonicalJson, BytesAgreeWithPythonsJsonModule) {
    if (!have_python()) GTEST_SKIP() << "python3 is not installed";
    const RoundTripDocument d = tricky_document();
    const std::string canonical = canonical_json(d);
    test::TempDir dir;
    // The sorted file holds our bytes. The unsorted one is an indented rendering of the dictionary
    // form, whose members come in another order.
    const stdfs::path sorted = dir.write("sorted.json", canonical);
    const stdfs::path unsorted = dir.write("unsorted.json", json::write_indented(d.to_dict(), 4));
    // The script loads argv[1] as UTF-8 and writes compact separators without ASCII escaping. It
    // sends raw UTF-8 bytes to standard output, and "%s" stands for the sort_keys argument.
    const std::string dump =
        "import json, sys\n"
        "with open(sys.argv[1], encoding='utf-8') as f:\n"
        "    value = json.load(f)\n"
        "sys.stdout.buffer.write(json.dumps(value, ensure_ascii=False, sort_keys=%s,\n"
        "                                   separators=(',', ':')).encode('utf-8'))\n";
    // Replaces the one "%s" placeholder with the given Python literal.
    auto with = [&](const char* sort_keys) {
        std::string code = dump;
        code.replace(code.find("%s"), 2, sort_keys);
        return code;
    };
    // Without sorting, Python writes our bytes back unchanged, so its escapes and number forms
    // match ours.
    EXPECT_EQ(python(with("False"), sorted), canonical);
    // With sorting, the indented rendering comes out as exactly our canonical bytes.
    EXPECT_EQ(python(with("True"), unsorted), canonical);
}

TEST(CanonicalJson, WrittenFileReadsBackEqual) {
    test::TempDir dir;
    const RoundTripDocument d = tricky_document();
    // Neither nested folder exists yet and one has a non-ASCII name, so export_json must create
    // the parent folders.
    const stdfs::path path = dir / "alt" / "klasör" / "belge.json";
    std::vector<std::pair<double, std::string>> progress;
    // export_json returns the path it wrote, and the callback records each fraction and label it
    // reports.
    EXPECT_EQ(export_json(path, d,
                          [&](double f, std::string_view label) {
                              progress.emplace_back(f, std::string(label));
                          }),
              path);
    EXPECT_EQ(test::read_bytes(path), canonical_json(d));
    // Exactly three progress steps are reported, at 0.1, 0.6 and 1.0, in this order.
    EXPECT_EQ(progress,
              (std::vector<std::pair<double, std::string>>{
                  {0.1, "Belge doğrulanıyor…"}, {0.6, "JSON yazılıyor…"}, {1.0, "JSON hazır"}}));
    EXPECT_EQ(read_canonical_json(path), d);
    // Indented, with members in another order, it still reads.
    const stdfs::path pretty = dir.write("pretty.json", json::write_indented(d.to_dict(), 3));
    // Strict reading does not require the canonical layout; indentation and member order are free.
    EXPECT_EQ(read_canonical_json(pretty), d);
    // Nothing but the target is left in its folder.
    EXPECT_EQ(
        std::distance(stdfs::directory_iterator(path.parent_path()), stdfs::directory_iterator()),
        1);
}

TEST(CanonicalJson, DocumentsWithErrorsAreNotWritten) {
    test::TempDir dir;
    RoundTripDocument d = samples::valid_document();
    // "robot" makes validation fail, so export_json must throw before touching the file.
    d.conversations[0].messages[0].role = "robot";
    // The target already exists with other bytes, and they must survive the refused export.
    const stdfs::path path = dir.write("belge.json", "önceki");
    EXPECT_THROW(export_json(path, d), RoundTripValidationError);
    EXPECT_EQ(test::read_bytes(path), "önceki");
}

TEST(CanonicalJson, AFailedWriteLeavesNoTemporaryFileAndTheTargetAsItWas) {
    test::TempDir dir;
    // The target is a folder: the rename over it fails.
    stdfs::create_directories(dir / "hedef.json" / "içerik");
    EXPECT_THROW(export_json(dir / "hedef.json", samples::valid_document()), stdfs::filesystem_error);
    // The folder and its content are untouched after the failure.
    EXPECT_TRUE(stdfs::is_directory(dir / "hedef.json" / "içerik"));
    // The only entry left in the temporary folder is the target, so no temporary file remains.
    for (const auto& entry : stdfs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "hedef.json");
    // A parent that is a file cannot be made a folder.
    dir.write("dosya", "x");
    // A parent path that is an existing file cannot be created as a folder, so the write fails.
    EXPECT_THROW(export_json(dir / "dosya" / "belge.json", samples::valid_document()),
                 stdfs::filesystem_error);
}

// A document exactly at the byte limit is written and read; one byte more is
// refused on both sides.
TEST(CanonicalJson, TheByteLimitHoldsOnBothSides) {
    test::TempDir dir;
    RoundTripDocument d = samples::valid_document();
    // Strings stay under the string limit, so four share the padding.
    for (int i = 0; i < 4; ++i) d.extensions.set("pad" + std::to_string(i), "");
    // The shortfall is split over the four strings, and the first missing % 4 of them get one byte
    // more. For example, a shortfall of 10 gives 3, 3, 2 and 2.
    const std::size_t missing = MAX_JSON_BYTES - canonical_json(d).size();
    for (int i = 0; i < 4; ++i)
        d.extensions.set("pad" + std::to_string(i),
                         std::string(missing / 4 + (i < int(missing % 4) ? 1 : 0), 'x'));
    // Plain 'x' needs no escaping, so each added character adds exactly one byte.
    ASSERT_EQ(canonical_json(d).size(), MAX_JSON_BYTES);
    const stdfs::path path = dir / "tam.json";
    export_json(path, d);
    EXPECT_EQ(stdfs::file_size(path), MAX_JSON_BYTES);
    EXPECT_EQ(read_canonical_json(path), d);

    // One more 'x' makes the document one byte over the limit.
    d.extensions.set("pad0", d.extensions.find("pad0")->as_text() + "x");
    try {
        export_json(dir / "fazla.json", d);
        FAIL() << "written";
    } catch (const RoundTripValidationError& e) {
        // The refusal is a validation error with a single issue, and no file is created.
        ASSERT_EQ(e.issues().size(), 1u);
        EXPECT_EQ(e.issues()[0].message, "Document exceeds the standalone JSON byte limit");
    }
    EXPECT_FALSE(stdfs::exists(dir / "fazla.json"));
    std::string bytes = test::read_bytes(path);
    // A trailing space is valid JSON white space, so size is the only reason left for the reader
    // to refuse.
    bytes += ' ';
    const stdfs::path over = dir.write("fazla.json", bytes);
    try {
        read_canonical_json(over);
        FAIL() << "read";
    } catch (const RoundTripImportError& e) {
        EXPECT_STREQ(e.what(), "JSON_FILE_TOO_LARGE: Canonical JSON exceeds the byte limit");
    }
}

// The canonical bytes of a valid document, changed as a parsed value and
// written again (on one line unless the text is given whole).
struct Refusal {
    // Names the case in failure messages.
    const char* name;
    // Applied to the parsed good value when text is empty.
    std::function<void(json::Value&)> change;
    std::string text;  // when not empty, the file's bytes
    // The error code the reader must report.
    const char* code;
};

TEST(CanonicalJson, StrictReadingRefusesAtTheFirstViolation) {
    // Every refusal is derived from these valid canonical bytes.
    const std::string good = canonical_json(samples::valid_document());
    // Returns a reference into the parsed value, so changes edit it in place; this one is the
    // first conversation.
    auto conversation = [](json::Value& v) -> json::Object& {
        return v.as_object().find("conversations")->as_array()[0].as_object();
    };
    // The first message of the first conversation.
    auto message = [&](json::Value& v) -> json::Object& {
        return conversation(v).find("messages")->as_array()[0].as_object();
    };
    // The good bytes with a member put first into the extensions.
    auto in_extensions = [&](std::string_view member) {
        std::string bytes = good;
        const std::size_t at = bytes.find(R"("extensions":{)");
        // 14 is the length of "extensions":{, so the member is inserted as the object's first
        // entry.
        bytes.insert(at + 14, member);
        return bytes;
    };
    // The good bytes with the first occurrence of `from` replaced.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string bytes = good;
        // Replaces only the first occurrence, and `from` must occur in the good bytes.
        bytes.replace(bytes.find(from), from.size(), to);
        return bytes;
    };
    auto with_index = [&](std::string_view digits) {
        return replaced(R"("index":0)", R"("index":)" + std::string(digits));
    };
    // Byte-level cases give the whole text and expect JSON_MALFORMED. A non-object top level or a
    // bad or missing schema expects JSON_SCHEMA_UNSUPPORTED. Wrong types, missing or extra members
    // and numbers out of range expect JSON_MODEL_INVALID.
    const std::vector<Refusal> refusals = {
        {"byte-order mark", {}, "\xEF\xBB\xBF" + good, "JSON_MALFORMED"},
        {"cut short", {}, good.substr(0, good.size() - 1), "JSON_MALFORMED"},
        {"content after", {}, good + " {}", "JSON_MALFORMED"},
        {"empty file", {}, " ", "JSON_MALFORMED"},
        {"invalid UTF-8", {}, good.substr(0, 20) + "\xC3(" + good.substr(20), "JSON_MALFORMED"},
        {"repeated schema, same value",
         {},
         "{\"schema\":\"quenvarro.document.v1\"," + good.substr(1),
         "JSON_MALFORMED"},
        {"NaN", {}, in_extensions(R"("x":NaN,)"), "JSON_MALFORMED"},
        {"lone surrogate", {}, in_extensions(R"("x":"\ud800",)"), "JSON_MALFORMED"},
        {"top-level array", {}, "[" + good + "]", "JSON_SCHEMA_UNSUPPORTED"},
        {"schema in other letter case",
         [](json::Value& v) { v.as_object().set("schema", "Quenvarro.document.v1"); }, "",
         "JSON_SCHEMA_UNSUPPORTED"},
        {"no schema", [](json::Value& v) { v.as_object().erase("schema"); }, "",
         "JSON_SCHEMA_UNSUPPORTED"},
        {"index as a float", [&](json::Value& v) { message(v).set("index", 0.0); }, "",
         "JSON_MODEL_INVALID"},
        {"flag as a number", [&](json::Value& v) { conversation(v).set("selected", 0); }, "",
         "JSON_MODEL_INVALID"},
        {"title as a number", [&](json::Value& v) { conversation(v).set("title", 5); }, "",
         "JSON_MODEL_INVALID"},
        {"record without uid", [&](json::Value& v) { message(v).erase("record_uid"); }, "",
         "JSON_MODEL_INVALID"},
        {"record with an empty uid", [&](json::Value& v) { message(v).set("record_uid", ""); }, "",
         "JSON_MODEL_INVALID"},
        {"conversation without schema", [&](json::Value& v) { conversation(v).erase("schema"); },
         "", "JSON_MODEL_INVALID"},
        {"extra member", [&](json::Value& v) { message(v).set("extra", 1); }, "",
         "JSON_MODEL_INVALID"},
        {"extra document member", [](json::Value& v) { v.as_object().set("extra", 1); }, "",
         "JSON_MODEL_INVALID"},
        {"records not a list", [](json::Value& v) { v.as_object().set("tools", nullptr); }, "",
         "JSON_MODEL_INVALID"},
        {"document flag as text", [](json::Value& v) { v.as_object().set("lossy", "false"); }, "",
         "JSON_MODEL_INVALID"},
        {"index beyond 64 bits",
         [&](json::Value& v) {
             // 2^64, one more than the largest uint64 value.
             message(v).set("index", *json::Value::integer_from_digits("18446744073709551616"));
         },
         "", "JSON_MODEL_INVALID"},
        {"float beyond a double", {}, in_extensions(R"("x":-1.5e999,)"), "JSON_MODEL_INVALID"},
        {"index with an exponent", {}, with_index("1e0"), "JSON_MODEL_INVALID"},
        {"repeated key in metadata", {}, in_extensions(R"("x":{"a":1,"a":1},)"), "JSON_MALFORMED"},
        {"repeated message member, one escaped",
         {},
         replaced(R"("content":)", R"("\u0063ontent":"x","content":)"),
         "JSON_MALFORMED"},
        {"escape of a lone low half",
         {},
         replaced(R"("content":")", R"("content":"\udc00)"),
         "JSON_MALFORMED"},
        {"high half before a plain escape",
         {},
         replaced(R"("content":")", R"("content":"\ud800\n)"),
         "JSON_MALFORMED"},
    };
    test::TempDir dir;
    for (const Refusal& r : refusals) {
        std::string bytes = r.text;
        // Cases without text parse the good bytes, apply the change and write the result on one
        // line.
        if (bytes.empty()) {
            json::Value value = json::parse(good).value();
            r.change(value);
            bytes = json::write_one_line(value);
        }
        // The direct reader gets a view of the bytes plus a capacity that includes Parser::PADDING
        // zero bytes. It must return no value for every refused case.
        std::string padded = bytes + std::string(json::Parser::PADDING, '\0');
        EXPECT_FALSE(
            read_document_directly(std::string_view(padded.data(), bytes.size()), padded.size()))
            << r.name;
        // The same file name is overwritten for each case.
        const stdfs::path path = dir.write("belge.json", bytes);
        try {
            read_canonical_json(path);
            ADD_FAILURE() << r.name << ": read";
        } catch (const RoundTripImportError& e) {
            // The cause is printed to show what the parser or model check reported.
            EXPECT_EQ(e.code(), r.code) << r.name << ": " << e.cause();
            // what() is always the code, ": " and the message.
            EXPECT_EQ(std::string(e.what()), e.code() + ": " + e.message()) << r.name;
        }
    }
    // What is refused says what went wrong underneath, and where.
    try {
        read_canonical_json_text(good.substr(0, 30));
    } catch (const RoundTripImportError& e) {
        EXPECT_NE(e.cause().find("at line 1"), std::string::npos) << e.cause();
    }
}

// What the direct reading takes, it reads as the value's records: member
// order, white space, escapes in texts and metadata of any shape are free.
TEST(CanonicalJson, TheDirectReadingTakesTheUsualTextsAsTheirRecords) {
    RoundTripDocument d = tricky_document();
    // Hex uid and plain metadata are added next to the escaped texts, so both simple and general
    // values pass through the direct reader.
    d.conversations[0].messages[0].record_uid = "ABCDEF0123456789ABCDEF0123456789";
    // The content needs quote, backslash and control escapes, and it holds a non-ASCII word and an
    // emoji.
    d.conversations[0].messages[0].content = "\"alıntı\" \\ \x01 😀 \n";
    d.conversations[0].messages[1].metadata = json::Object{{"event_type", "tool_use"}};
    const std::string canonical = canonical_json(d);
    json::Value value = json::parse(canonical).value();
    std::string escaped = canonical;
    escaped.replace(escaped.find("😀"), std::string("😀").size(), "\\ud83d\\ude00");
    escaped.replace(escaped.find("alıntı"), std::string("alıntı").size(), "al\\u0131nt\\u0131");
    for (const std::string& bytes :
         {canonical, json::write_indented(value, 2), json::write_one_line(value), escaped}) {
        std::string padded = bytes + std::string(json::Parser::PADDING, '\0');
        const auto direct =
            read_document_directly(std::string_view(padded.data(), bytes.size()), padded.size());
        ASSERT_TRUE(direct.has_value()) << bytes.substr(0, 80);
        // Each rendering reads as the same document and writes back to the same canonical bytes.
        EXPECT_EQ(*direct, d);
        EXPECT_EQ(canonical_json(*direct), canonical);
    }
}

TEST(CanonicalJson, MissingOrUnreadableFilesAndTheStructureBudget) {
    test::TempDir dir;
    // A missing file and a folder both fail with the same read error.
    for (const stdfs::path& path : {dir / "yok.json", dir.path()}) {
        try {
            read_canonical_json(path);
            ADD_FAILURE() << path;
        } catch (const RoundTripImportError& e) {
            EXPECT_STREQ(e.what(), "JSON_READ_FAILED: Canonical JSON could not be read safely");
        }
    }
    RoundTripDocument d = samples::valid_document();
    json::Value deep = "x";
    // Wraps "x" in 70 objects, and the extensions and the document add further levels beyond
    // those.
    for (int i = 0; i < 70; ++i) deep = json::Object{{"k", std::move(deep)}};
    d.extensions.set("derin", deep);
    // Written with the generic writer from the dictionary form; the reader refuses with one
    // validation issue instead of an import error.
    const stdfs::path path = dir.write("derin.json", json::write_canonical(d.to_dict()));
    try {
        read_canonical_json(path);
        FAIL() << "read";
    } catch (const RoundTripValidationError& e) {
        ASSERT_EQ(e.issues().size(), 1u);
        EXPECT_EQ(e.issues()[0].message, "Document exceeds the nesting-depth limit");
    }
}

// Integers of any width survive a round through the file byte for byte.
TEST(CanonicalJson, WideIntegersRoundTripExactly) {
    RoundTripDocument d = samples::valid_document();
    d.conversations[0].messages[0].metadata.set(
        "n", *json::Value::integer_from_digits("-340282366920938463463374607431768211456"));
    d.conversations[0].messages[0].metadata.set("u", std::numeric_limits<std::uint64_t>::max());
    const std::string bytes = canonical_json(d);
    EXPECT_NE(bytes.find(R"("n":-340282366920938463463374607431768211456)"), std::string::npos);
    EXPECT_NE(bytes.find(R"("u":18446744073709551615)"), std::string::npos);
    // Reading gives an equal document, and writing it again reproduces the same bytes.
    const RoundTripDocument back = read_canonical_json_text(bytes);
    EXPECT_EQ(back, d);
    EXPECT_EQ(canonical_json(back), bytes);
}

}  // namespace
}  // namespace qv::roundtrip
