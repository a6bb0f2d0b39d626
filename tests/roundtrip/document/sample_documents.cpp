/*
 * Builds the fixed sample data that the round-trip tests start from. uid turns a number into a
 * record uid, message builds a valid message, and valid_document assembles one document with every
 * kind of record. All values are fixed, so two calls give equal documents, and tests compare
 * against a fresh call.
 */
#include "roundtrip/document/sample_documents.h"

#include <cstdio>

namespace qv::roundtrip::samples {

std::string uid(int n) {
    char buffer[40];
    // "%032x" writes the number in lowercase hexadecimal, zero-padded to 32 digits; uid(1000) is
    // 29 zeros then "3e8". Forty bytes leave room for the terminator.
    std::snprintf(buffer, sizeof buffer, "%032x", n);
    return buffer;
}

ChatMessage message(std::int64_t index, const std::string& record_uid, const std::string& content) {
    ChatMessage m;
    m.index = index;
    // Roles alternate by index parity: even indices are user, odd ones assistant.
    m.role = index % 2 == 0 ? "user" : "assistant";
    m.content = content;
    // Only index % 10 fills the single seconds digit, so index 17 gives
    // "2025-01-01T10:00:07+00:00".
    m.timestamp = "2025-01-01T10:00:0" + std::to_string(index % 10) + "+00:00";
    m.record_uid = record_uid;
    return m;
}

RoundTripDocument valid_document() {
    RoundTripDocument d;
    // Differs from every record uid in the sample (1, 2, 3, 4, 11, 12, 21).
    d.document_id = uid(1000);
    d.generated_at = "2025-01-02T03:04:05.123456+00:00";
    d.extensions.set("kaynak", "test");

    Conversation a;
    a.id = "c1";
    a.title = "İlk sohbet";
    a.source_tool_id = "claude-code";
    a.source_tool_name = "Claude Code";
    a.started_at = "2025-01-01T10:00:00+00:00";
    // The update time uses "Z" and the start time "+00:00", so the sample carries both offset
    // forms.
    a.updated_at = "2025-01-01T11:00:00Z";
    a.workspace_path = "C:\\proje";
    a.metadata.set("format", ".jsonl");
    a.record_uid = uid(1);
    a.messages.push_back(message(0, uid(11), "merhaba"));
    a.messages.push_back(message(1, uid(12), "nasıl yardımcı olabilirim?"));
    // Only the first conversation's messages get ids.
    a.messages[0].id = "m1";
    a.messages[1].id = "m2";
    a.messages[1].metadata.set("tokens", 12);
    d.conversations.push_back(a);

    Conversation b;
    b.id = "c2";
    b.title = "İkinci";
    b.source_tool_id = "codex";
    b.source_tool_name = "Codex CLI";
    b.record_uid = uid(2);
    // Only the second conversation sets selected.
    b.selected = true;
    b.messages.push_back(message(0, uid(21), "tek mesaj"));
    d.conversations.push_back(b);

    DetectedTool t;
    t.definition.id = "codex";
    t.definition.name = "Codex CLI";
    t.definition.kind = "cli";
    t.definition.adapter = "codex";
    t.definition.command_names = {"codex"};
    t.installed = true;
    t.status = "Yüklü";
    t.confidence = 90;
    t.record_uid = uid(3);
    d.tools.push_back(t);

    TransferRecord r;
    r.id = "t1";
    r.created_at = "2025-01-03T00:00:00+00:00";
    r.source_tool = "Claude Code";
    r.target_tool = "Codex CLI";
    r.conversation_count = 1;
    r.output_path = "C:\\out\\aktarim.zip";
    r.workspace_path = "C:\\proje";
    r.status = "Hazır";
    r.record_uid = uid(4);
    d.transfers.push_back(r);
    return d;
}

}  // namespace qv::roundtrip::samples
