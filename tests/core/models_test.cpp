/*
 * Tests the record types of a round-trip document: each converts to a JSON dictionary with a fixed
 * key order and back, while from_dict fills defaults, coerces loose values and throws errors that
 * name a JSON path. A sample document built once feeds the round-trip, key-order and clone tests.
 * Helpers parse JSON text and turn a thrown exception into its message, so error texts are
 * compared exactly. Later tests cover a conversation's Markdown, preview, text-built and JSON
 * forms and the selection helper.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/errors.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/models/chat_message.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/models/roundtrip_document.h"
#include "core/models/selection.h"
#include "core/models/tool_definition.h"
#include "core/models/transfer_record.h"
#include "core/text/unicode.h"

namespace qv {
namespace {

// Parses in the default mode and records a test failure on bad input, returning a default Value so
// the test can go on.
json::Value j(std::string_view text) {
    auto r = json::parse(text);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value() : json::Value();
}

// Returns the message of any std::exception thrown by f, or the literal "no error" if f returns,
// so cases compare error text rather than exception types.
template <class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

// The sample fills nested metadata with several JSON value kinds and holds a conversation, a tool,
// a transfer and document extensions, so round trips reach each record type.
RoundTripDocument sample_document() {
    RoundTripDocument d;
    Conversation c;
    c.id = "c1";
    c.title = "Başlık";
    c.source_tool_id = "claude-code";
    c.source_tool_name = "Claude Code";
    c.started_at = "2025-01-01T00:00:00+00:00";
    c.workspace_path = "C:\\proj";
    c.metadata.set("format", ".jsonl");
    c.metadata.set("nested", json::Object{{"x", json::Array{1, 2.5, true, nullptr}}});
    c.selected = true;
    ChatMessage m;
    m.index = 0;
    m.role = "user";
    m.content = "merhaba";
    m.metadata.set("event_type", "user");
    c.messages.push_back(m);
    d.conversations.push_back(c);
    DetectedTool t;
    t.definition.id = "codex";
    t.definition.name = "Codex CLI";
    t.definition.path_hints = {"%USERPROFILE%\\.codex"};
    t.installed = true;
    t.confidence = 95;
    d.tools.push_back(t);
    TransferRecord r;
    r.id = "t1";
    r.conversation_count = 3;
    d.transfers.push_back(r);
    d.extensions.set("k", "v");
    return d;
}

TEST(Records, EveryRecordSurvivesItsDictionaryForm) {
    const RoundTripDocument d = sample_document();
    // Each record must equal itself after to_dict then from_dict, so every field, record_uid
    // included, has to pass through the dictionary.
    EXPECT_EQ(RoundTripDocument::from_dict(d.to_dict()), d);
    EXPECT_EQ(Conversation::from_dict(d.conversations[0].to_dict()), d.conversations[0]);
    EXPECT_EQ(ChatMessage::from_dict(d.conversations[0].messages[0].to_dict()),
              d.conversations[0].messages[0]);
    EXPECT_EQ(DetectedTool::from_dict(d.tools[0].to_dict()), d.tools[0]);
    EXPECT_EQ(ToolDefinition::from_dict(d.tools[0].definition.to_dict()), d.tools[0].definition);
    EXPECT_EQ(TransferRecord::from_dict(d.transfers[0].to_dict()), d.transfers[0]);
    // And through text, as every file holds them.
    const auto reread = json::parse(json::write_canonical(d.to_dict()), json::ParseMode::strict);
    ASSERT_TRUE(reread.ok());
    // Written canonically and re-read in strict mode, the text form must rebuild an equal document
    // too.
    EXPECT_EQ(RoundTripDocument::from_dict(reread.value()), d);
}

TEST(Records, DictionaryKeysComeInTheirFixedOrder) {
    // Joins an object's keys in iteration order, so the expected strings pin the insertion order,
    // not just which keys exist.
    const auto keys = [](const json::Value& v) {
        std::string out;
        for (const auto& [k, _] : v.as_object()) out += k + ",";
        return out;
    };
    const RoundTripDocument d = sample_document();
    EXPECT_EQ(
        keys(d.to_dict()),
        "schema,document_id,generated_at,redacted,lossy,extensions,conversations,tools,transfers,");
    EXPECT_EQ(keys(d.conversations[0].to_dict()),
              "schema,id,title,source_tool_id,source_tool_name,started_at,updated_at,workspace_"
              "path,source_path,model,"
              "metadata,selected,record_uid,messages,");
    EXPECT_EQ(keys(d.conversations[0].messages[0].to_dict()),
              "index,role,content,timestamp,model,tool_name,metadata,id,record_uid,");
    EXPECT_EQ(keys(d.tools[0].to_dict()),
              "definition,installed,executable_path,version,install_location,detection_method,"
              "status,confidence,"
              "selected,record_uid,");
    // as_export_dict flattens the definition's id, name, kind, vendor and adapter beside the
    // detection fields and leaves out selected and record_uid.
    EXPECT_EQ(keys(d.tools[0].as_export_dict()),
              "id,name,kind,vendor,installed,executable_path,version,install_location,detection_"
              "method,status,"
              "confidence,adapter,supports_local_history,");
    EXPECT_EQ(keys(d.transfers[0].to_dict()),
              "id,created_at,source_tool,target_tool,conversation_count,output_path,workspace_path,"
              "status,notes,"
              "record_uid,");
    EXPECT_EQ(d.conversations[0].to_dict().find("schema")->as_text(), "quenvarro.conversation.v1");
}

TEST(Records, ConversationDefaultsAndCoercions) {
    // A null title becomes the text "null", a null started_at an empty string, and a non-empty
    // string, even "false", counts as selected.
    Conversation c =
        Conversation::from_dict(j(R"({"title": null, "started_at": null, "selected": "false"})"));
    EXPECT_EQ(c.title, "null");
    EXPECT_EQ(c.started_at, "");
    EXPECT_TRUE(c.selected);
    // Missing source tool fields take the manual defaults, and a missing record_uid gets a fresh
    // 32-digit one.
    EXPECT_EQ(c.source_tool_id, "manual");
    EXPECT_EQ(c.source_tool_name, "Manuel");
    EXPECT_EQ(c.record_uid.size(), 32u);

    // Zero and the empty string are the falsy cases for selected.
    EXPECT_FALSE(Conversation::from_dict(j(R"({"selected": 0})")).selected);
    EXPECT_FALSE(Conversation::from_dict(j(R"({"selected": ""})")).selected);
    EXPECT_EQ(Conversation::from_dict(j("{}")).id, "e3b0c44298fc1c149afb");
    EXPECT_EQ(Conversation::from_dict(j("{}")).title, "Adsız sohbet");
    // Without an id, the id comes from stable_id over the source path and title; a null source
    // path drops out of the parts instead of adding an empty one.
    EXPECT_EQ(Conversation::from_dict(j(R"({"source_path":"p","title":"t"})")).id,
              stable_id({"p", "t"}));
    EXPECT_EQ(Conversation::from_dict(j(R"({"source_path":null,"title":"t"})")).id,
              stable_id({"t"}));
    // A numeric id is kept as its decimal text, and an empty record_uid is replaced as if it were
    // missing.
    EXPECT_EQ(Conversation::from_dict(j(R"({"id": 42})")).id, "42");
    EXPECT_EQ(Conversation::from_dict(j(R"({"record_uid": ""})")).record_uid.size(), 32u);
}

TEST(Records, MessageIndexAndMetadataRules) {
    // Messages without an index take their list position, so the fourth gets 3; a missing role
    // becomes unknown, 7.9 is cut to 7, a padded string is trimmed to -3, and true counts as 1.
    const Conversation c = Conversation::from_dict(j(
        R"({"messages": [{}, {}, {}, {"role": "user"}, {"index": 7.9}, {"index": " -3 "}, {"index": true}]})"));
    ASSERT_EQ(c.messages.size(), 7u);
    EXPECT_EQ(c.messages[3].index, 3);
    EXPECT_EQ(c.messages[0].role, "unknown");
    EXPECT_EQ(c.messages[4].index, 7);
    EXPECT_EQ(c.messages[5].index, -3);
    EXPECT_EQ(c.messages[6].index, 1);

    // An empty list, null and the empty string all mean no metadata, but a non-empty list is an
    // error naming the record's path.
    for (const char* empty :
         {R"({"metadata": []})", R"({"metadata": null})", R"({"metadata": ""})"}) {
        EXPECT_TRUE(ChatMessage::from_dict(j(empty)).metadata.empty()) << empty;
    }
    EXPECT_EQ(error_of([] { ChatMessage::from_dict(j(R"({"metadata": [1]})")); }),
              "Message metadata at $.message.metadata must be an object");
    EXPECT_EQ(error_of([] { Conversation::from_dict(j(R"({"metadata": "x"})")); }),
              "Conversation metadata at $.conversation.metadata must be an object");
    // Non-numeric text, null and lists are refused with TypeError.
    EXPECT_THROW(ChatMessage::from_dict(j(R"({"index": "seven"})")), TypeError);
    EXPECT_THROW(ChatMessage::from_dict(j(R"({"index": null})")), TypeError);
    EXPECT_THROW(ChatMessage::from_dict(j(R"({"index": [1]})")), TypeError);
}

// A whole number read from text has at most one sign; a whole number that
// does not fit a 64-bit field fails with that field's own error, while the
// same number elsewhere (metadata, a text field) is kept exactly.
TEST(Records, WholeNumberFieldsTakeOneSignAndRefuseWhatDoesNotFit) {
    // Accepted forms: one leading plus or minus, surrounding whitespace including a no-break space
    // and a tab, and both ends of the signed 64-bit range, from a string or a bare number.
    const struct {
        const char* index;
        std::int64_t expected;
    } accepted[] = {{R"("+5")", 5},
                    {R"(" -5 ")", -5},
                    {R"("\u00a05\t")", 5},
                    {"9223372036854775807", INT64_MAX},
                    {R"("-9223372036854775808")", INT64_MIN}};
    for (const auto& c : accepted) {
        EXPECT_EQ(ChatMessage::from_dict(j(std::string(R"({"index": )") + c.index + "}")).index,
                  c.expected)
            << c.index;
    }
    // Two signs, a lone sign, a trailing sign, hex, exponent notation and a space after the sign
    // all fail with the wrong-type message.
    for (const char* index : {R"("+-5")", R"("-+5")", R"("--5")", R"("++5")", R"("+")", R"("-")",
                              R"("5-")", R"("0x10")", R"("1e3")", R"("- 5")"}) {
        EXPECT_EQ(error_of([&] {
                      ChatMessage::from_dict(j(std::string(R"({"index": )") + index + "}"));
                  }),
                  "Expected a whole number at $.message.index, got str")
            << index;
    }
    // One past INT64_MAX, a 21-digit negative, a 20-digit string and 1e300 fail with the range
    // error instead of the type error.
    for (const char* index :
         {"9223372036854775808", "-123456789012345678901", R"("99999999999999999999")", "1e300"}) {
        EXPECT_EQ(error_of([&] {
                      ChatMessage::from_dict(j(std::string(R"({"index": )") + index + "}"));
                  }),
                  "Whole number at $.message.index is beyond the signed 64-bit range")
            << index;
    }
    // The range check covers other whole-number fields too; 2^64 as conversation_count names that
    // field's path.
    EXPECT_EQ(error_of([] {
                  TransferRecord::from_dict(j(R"({"conversation_count": 18446744073709551616})"));
              }),
              "Whole number at $.transfer.conversation_count is beyond the signed 64-bit range");

    // Elsewhere a wide integer is a value like any other: kept and written back.
    const ChatMessage m = ChatMessage::from_dict(
        j(R"({"id": 123456789012345678901, "metadata": {"n": -98765432109876543210}})"));
    // A wide integer in a text field becomes its exact digits, in metadata it is written back
    // digit for digit, and as selected it counts as true.
    EXPECT_EQ(m.id, "123456789012345678901");
    EXPECT_EQ(json::write_canonical(json::Value(m.metadata)), R"({"n":-98765432109876543210})");
    EXPECT_TRUE(Conversation::from_dict(j(R"({"selected": 123456789012345678901})")).selected);
}

TEST(Records, ShapeErrorsNameTheRecord) {
    // Each case pairs the expected message with the one error_of caught; a nested record reports
    // under its own root label, such as $.tool.definition inside a tool or $.message inside a
    // conversation, with no list index.
    const struct {
        std::string message;
        std::string got;
    } cases[] = {
        {"Tool definition at $.definition must be an object",
         error_of([] { ToolDefinition::from_dict(j("[]")); })},
        {"Detected tool at $.tool must be an object",
         error_of([] { DetectedTool::from_dict(j("1")); })},
        {"Tool definition at $.tool.definition must be an object",
         error_of([] { DetectedTool::from_dict(j(R"({"definition": []})")); })},
        {"Tool definition at $.tool.definition must be an object",
         error_of([] { DetectedTool::from_dict(j("{}")); })},
        {"Message at $.message must be an object",
         error_of([] { ChatMessage::from_dict(j("\"x\"")); })},
        {"Conversation at $.conversation must be an object",
         error_of([] { Conversation::from_dict(j("null")); })},
        {"Message at $.message must be an object",
         error_of([] { Conversation::from_dict(j(R"({"messages": [{}, 5]})")); })},
        {"Transfer at $.transfer must be an object",
         error_of([] { TransferRecord::from_dict(j("[]")); })},
        {"Round-trip document at $ must be an object",
         error_of([] { RoundTripDocument::from_dict(j("[]")); })},
        {"Document extensions at $.extensions must be an object",
         error_of([] { RoundTripDocument::from_dict(j(R"({"extensions": [1]})")); })},
        {"Detected tool at $.tool must be an object", error_of([] {
             RoundTripDocument::from_dict(
                 j(R"({"tools": [{"definition": {"id":"a","name":"b"}}, 2]})"));
         })},
        {"Tool definition field at $.definition.path_hints must be a list", error_of([] {
             RoundTripDocument::from_dict(
                 j(R"({"tools": [{"definition": {"id":"a","name":"b","path_hints":"x"}}]})"));
         })},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.message);
    // The nested tool's element error is the detected tool's own.
    EXPECT_EQ(error_of([] { RoundTripDocument::from_dict(j(R"({"tools": [2]})")); }),
              "Detected tool at $.tool must be an object");
}

TEST(Records, NonFiniteMetadataFailsWithItsPath) {
    ChatMessage m;
    // A NaN in metadata is caught only when to_dict writes it, and the error path follows the keys
    // down to the value.
    m.metadata.set("x", json::Value(NAN));
    EXPECT_EQ(error_of([&] { m.to_dict(); }),
              "Non-finite float at $.message.metadata.x is not JSON-compatible");
    Conversation c;
    c.messages.push_back(m);
    // A message inside a conversation reports its own root label.
    EXPECT_EQ(error_of([&] { c.to_dict(); }),
              "Non-finite float at $.message.metadata.x is not JSON-compatible");
    // Document extensions are checked the same way, with a list element's index added in brackets.
    RoundTripDocument d;
    d.extensions.set("bad", json::Array{json::Value(INFINITY)});
    EXPECT_EQ(error_of([&] { d.to_dict(); }),
              "Non-finite float at $.extensions.bad[0] is not JSON-compatible");
}

TEST(Records, ToolDefinitionDefaultsExtraKeysAndRequiredFields) {
    // Missing optional fields take defaults, unknown keys are dropped on output, and id and name
    // are both required.
    const ToolDefinition t =
        ToolDefinition::from_dict(j(R"({"id": "x", "name": "X", "extra": 1})"));
    EXPECT_EQ(t.kind, "ide");
    EXPECT_EQ(t.adapter, "generic");
    EXPECT_EQ(t.launch_args, std::vector<std::string>{"{workspace}"});
    EXPECT_FALSE(t.supports_local_history);
    EXPECT_FALSE(t.to_dict().as_object().contains("extra"));
    EXPECT_THROW(ToolDefinition::from_dict(j(R"({"id": "x"})")), TypeError);
    EXPECT_THROW(ToolDefinition::from_dict(j(R"({"name": "x"})")), TypeError);
    // A string path_hints raises ValueError rather than TypeError, while an explicit empty
    // launch_args stays empty instead of taking the default.
    EXPECT_THROW(ToolDefinition::from_dict(j(R"({"id": "x", "name": "X", "path_hints": "C:\\x"})")),
                 ValueError);
    EXPECT_TRUE(ToolDefinition::from_dict(j(R"({"id":"x","name":"X","launch_args":[]})"))
                    .launch_args.empty());
}

TEST(Records, DetectedToolDefaults) {
    // The id, name and adapter accessors read through to the definition, and a numeric string
    // confidence is parsed to 85.
    const DetectedTool t =
        DetectedTool::from_dict(j(R"({"definition": {"id": "a", "name": "A"}})"));
    EXPECT_EQ(t.status, "Bulunamadı");
    EXPECT_EQ(t.confidence, 0);
    EXPECT_FALSE(t.installed);
    EXPECT_EQ(t.id(), "a");
    EXPECT_EQ(t.name(), "A");
    EXPECT_EQ(t.adapter(), "generic");
    EXPECT_EQ(DetectedTool::from_dict(
                  j(R"({"definition": {"id": "a", "name": "A"}, "confidence": "85"})"))
                  .confidence,
              85);
}

TEST(Records, DocumentDefaults) {
    // An empty dictionary gets the default schema, a fresh 32-character document id and a
    // generation time; a given schema is kept even if unknown.
    const RoundTripDocument d = RoundTripDocument::from_dict(j("{}"));
    EXPECT_EQ(d.schema, "quenvarro.document.v1");
    EXPECT_EQ(d.document_id.size(), 32u);
    EXPECT_FALSE(d.generated_at.empty());
    EXPECT_FALSE(d.redacted);
    EXPECT_TRUE(d.conversations.empty());
    EXPECT_EQ(RoundTripDocument::from_dict(j(R"({"schema": "other"})")).schema, "other");
}

TEST(Records, CloneIsIndependentAndKeepsTheUid) {
    const RoundTripDocument d = sample_document();
    // clone must deep-copy nested metadata and messages, so changes to the copy leave d alone, yet
    // it keeps each record_uid instead of making new ones.
    RoundTripDocument copy = d.clone();
    EXPECT_EQ(copy, d);
    copy.conversations[0].metadata.find("nested")->as_object().set("x", 1);
    copy.conversations[0].messages[0].content = "changed";
    EXPECT_EQ(d.conversations[0].messages[0].content, "merhaba");
    EXPECT_TRUE(d.conversations[0].metadata.find("nested")->find("x")->is_array());
    EXPECT_EQ(copy.conversations[0].record_uid, d.conversations[0].record_uid);
}

TEST(Conversation, MarkdownForm) {
    Conversation c;
    c.id = "abc";
    c.title = "Bir başlık";
    c.source_tool_name = "Codex";
    // With no messages and no optional fields, the Markdown holds the title heading, the source
    // and id lines, a zero count and a rule.
    EXPECT_EQ(
        c.to_markdown(),
        "# Bir başlık\n\n- Kaynak: Codex\n- Sohbet kimliği: `abc`\n- Mesaj sayısı: 0\n\n---\n");

    c.workspace_path = "/p";
    c.started_at = "s";
    c.updated_at = "u";
    // Known roles are matched ignoring case, an unknown role is printed as given, and an empty
    // role gets a fallback label.
    const std::pair<const char*, const char*> roles[] = {
        {"USER", "Kullanıcı"}, {"assistant", "Asistan"}, {"System", "Sistem"},
        {"tool", "Araç"},      {"critic", "critic"},     {"", "Bilinmeyen"}};
    for (std::size_t i = 0; i < std::size(roles); ++i) {
        ChatMessage m;
        m.index = static_cast<std::int64_t>(i);
        m.role = roles[i].first;
        m.content = "  text " + std::to_string(i) + " secret\n";
        if (i == 0) m.timestamp = "t0";
        c.messages.push_back(m);
    }
    // The callback gets each message body and may rewrite it, here masking one word; bodies are
    // trimmed, headings number messages from 1, and a timestamp follows a middle dot when present.
    const std::string md = c.to_markdown([](std::string_view s) {
        std::string out(s);
        if (auto p = out.find("secret"); p != std::string::npos) out.replace(p, 6, "***");
        return out;
    });
    EXPECT_NE(
        md.find("- Mesaj sayısı: 6\n- Proje: `/p`\n- Başlangıç: s\n- Güncelleme: u\n\n---\n\n"),
        std::string::npos);
    EXPECT_NE(md.find("## 1. Kullanıcı · t0\n\ntext 0 ***\n\n## 2. Asistan\n"), std::string::npos);
    for (const auto& [role, label] : roles)
        EXPECT_NE(md.find(std::string(". ") + label), std::string::npos) << label;
    // The last 13 bytes show that the final body ends the document with a single newline.
    EXPECT_EQ(md.substr(md.size() - 13), "\n\ntext 5 ***\n");
}

TEST(Conversation, PreviewSkipsBlankMessagesAndCutsAt160CodePoints) {
    // The blank message is skipped and the long one trimmed, then cut at 160 code points, so the
    // two-byte first letter counts once.
    Conversation c;
    ChatMessage blank;
    blank.content = " \n\t ";
    ChatMessage long_one;
    long_one.content = "  ş" + std::string(200, 'x') + "  ";
    c.messages = {blank, long_one};
    const std::string p = c.preview();
    EXPECT_EQ(p.substr(0, 2), "ş");
    EXPECT_EQ(text::code_point_length(p), 160u);
    EXPECT_EQ(Conversation().preview(), "");
}

TEST(Conversation, FromTextIsStableByContentAndFreshByUid) {
    // The id depends only on tool id, workspace, title and text, so equal inputs give equal ids
    // while each call draws a new record_uid.
    const Conversation a = conversation_from_text("aynı metin", "Başlık");
    const Conversation b = conversation_from_text("aynı metin", "Başlık");
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a.record_uid, b.record_uid);
    EXPECT_EQ(a.id, stable_id({"manual", "", "Başlık", "aynı metin"}));
    EXPECT_EQ(a.source_tool_name, "Manuel");
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].role, "user");
    EXPECT_FALSE(a.updated_at.empty());
    // Only the first 256 characters of the text go into the id, so a 300-character text gives the
    // same id as its 256-character prefix.
    const std::string long_text(300, 'z');
    EXPECT_EQ(conversation_from_text(long_text, "t", "tool", "Tool", "/p").id,
              stable_id({"tool", "/p", "t", std::string(256, 'z')}));
}

TEST(Conversation, ToJsonIsIndentedDictionaryForm) {
    Conversation c;
    c.id = "x";
    c.title = "ç";
    // to_json indents by two spaces by default and keeps non-ASCII characters as they are; an
    // empty message list prints as [].
    const std::string text = c.to_json();
    EXPECT_EQ(text.rfind("{\n  \"schema\": \"quenvarro.conversation.v1\",\n  \"id\": \"x\",\n", 0),
              0u);
    EXPECT_NE(text.find("\"title\": \"ç\""), std::string::npos);
    EXPECT_NE(text.find("\"messages\": []\n}"), std::string::npos);
    // The argument sets the indent width.
    EXPECT_EQ(c.to_json(4).substr(0, 6), "{\n    ");
}

TEST(Selection, PicksSelectedRecordsInOrder) {
    // selected_items returns the selected records in input order, checked here by record_uid, and
    // nothing when none is selected.
    std::vector<Conversation> items(4);
    items[1].selected = true;
    items[3].selected = true;
    const auto picked = selected_items(items);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].record_uid, items[1].record_uid);
    EXPECT_TRUE(selected_items(std::vector<TransferRecord>(3)).empty());
}

}  // namespace
}  // namespace qv
