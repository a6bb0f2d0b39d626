/*
 * Builds the fixed sample document that the workbook tests write and read back. The message helper
 * fills in a message's index, role, content and id, then derives its timestamp from the index and
 * its record uid from the id. The document gets two conversations, two tools and one transfer with
 * explicit uids, so each read of the workbook can be compared with a fresh call.
 */
#include "roundtrip/workbook/sample_document.h"

namespace qv::test {

namespace {

ChatMessage message(std::int64_t index, std::string role, std::string content, std::string id) {
    ChatMessage m;
    m.index = index;
    m.role = std::move(role);
    m.content = std::move(content);
    m.id = std::move(id);
    // The index becomes the last digit of the minute, so indexes 0 to 9, which are all used here,
    // give well-formed times.
    m.timestamp = "2024-05-01T10:0" + std::to_string(index) + ":00+00:00";
    // The id is left-padded with zeros to 31 characters after "m": "m-1" gives "m", 28 zeros and
    // "m-1", 32 characters in all.
    m.record_uid = "m" + std::string(31 - m.id.size(), '0') + m.id;
    return m;
}

}  // namespace

RoundTripDocument sample_document() {
    RoundTripDocument d;
    d.document_id = "doc-0001";
    d.generated_at = "2024-05-01T10:00:00.123456+00:00";
    d.extensions = json::Object{{"origin", "tests"}, {"limits", json::Object{{"depth", 3}}}};

    Conversation a;
    a.record_uid = "c0000000000000000000000000000001";
    a.id = "conv-a";
    a.title = "=SUM(A1:A2) \xc3\xa7\xc4\x9f\xc4\xb1\xc5\x9f\xc3\xb6\xc3\xbc \xc4\xb0";
    a.source_tool_id = "claude-code";
    a.source_tool_name = "Claude Code";
    a.started_at = "2024-05-01T09:00:00+00:00";
    a.updated_at = "2024-05-01T10:00:00+00:00";
    a.workspace_path = "C:\\Users\\dev\\project";
    a.source_path = "/home/dev/.claude/projects/a.jsonl";
    a.model = "model-x";
    a.selected = true;
    a.metadata = json::Object{{"a/b", json::Object{{"c~d", 1}, {"e", json::Object{}}}},
                              {"f", json::Array{1, 2}},
                              {"big", std::int64_t{12345678901234567}}};
    a.messages.push_back(message(0, "user", "line one\r\nline two\ttabbed", "m-1"));
    a.messages.push_back(message(
        1, "assistant", std::string("nul\x01", 4) + "\x1f end \xee\x80\x80 FF _x0041_ ok", "m-2"));
    a.messages.push_back(message(2, "tool", "emoji \xf0\x9f\x98\x80 and \xef\xbf\xbe", "m-3"));
    a.messages[1].metadata = json::Object{{"tokens", 42}, {"note", nullptr}};

    Conversation b;
    b.record_uid = "c0000000000000000000000000000002";
    b.id = "conv-b";
    b.title = "Second";
    b.source_tool_id = "manual";
    b.source_tool_name = "Manuel";
    b.messages.push_back(message(0, "user", "hello", "m-4"));
    // An empty id yields "m" followed by 31 zeros, which the next line replaces with an explicit
    // uid.
    b.messages.push_back(message(1, "assistant", "0123", ""));
    b.messages.back().record_uid = "m0000000000000000000000000000005";
    d.conversations = {a, b};

    DetectedTool t;
    t.record_uid = "t0000000000000000000000000000001";
    t.definition.id = "claude-code";
    t.definition.name = "Claude Code";
    t.definition.kind = "cli";
    t.definition.executable_names = {"claude", "claude.exe"};
    t.definition.path_hints = {"%USERPROFILE%\\.claude"};
    t.definition.supports_local_history = true;
    t.installed = true;
    t.status = "installed";
    t.confidence = 90;
    // Apart from its uid, definition id and name, an empty launch list and its status, the second
    // tool keeps its default values.
    DetectedTool u;
    u.record_uid = "t0000000000000000000000000000002";
    u.definition.id = "cursor";
    u.definition.name = "Cursor";
    u.definition.launch_args = {};
    u.status = "not found";
    d.tools = {t, u};

    TransferRecord r;
    r.record_uid = "r0000000000000000000000000000001";
    r.id = "transfer-1";
    r.created_at = "2024-05-02T08:00:00+00:00";
    r.source_tool = "claude-code";
    r.target_tool = "cursor";
    r.conversation_count = 12345678901234567;
    r.output_path = "C:\\out";
    r.workspace_path = "C:\\ws";
    r.status = "completed";
    d.transfers = {r};
    return d;
}

}  // namespace qv::test
